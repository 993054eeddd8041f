// The liner's files and the records they hold, all in the door's ProgramDir:
//
//   TESKORN.CFG  the 44-byte configuration record, read once at start-up
//   TESKORN.DAT  the wall, one 3276-byte record: 21 lines of 156 bytes
//   TESKORN.USR  the writer list, one 64600-byte record: 1700 entries of 38
//   TESKORN.TIM  when each wall line was saved, one 168-byte record
//   TWIT.LST     caller names that are not let in, one per text line
//   LINER.ANS    the backdrop of the main screen, shown as a display file
//
// The wall and the writer list are loaded at start-up and written back only
// on Quit. Several nodes may run the door at once, so Quit locks both files
// (TESKORN.DAT first, always) and reads them again: a file that still holds
// what this run loaded is written from memory; a file that another node
// saved meanwhile gets this run's one line and one count replayed on what it
// holds now. Each file is replaced atomically while its lock is held.
//
// TESKORN.TIM is a side file that only the merge writes, under the lock of
// TESKORN.DAT and right after it, so its times stay with their lines: the
// times on disk move exactly as the lines on disk do, and this run's line
// gets the moment of the merge. A missing or damaged one means "unknown"
// for every line; one that cannot be written is removed rather than left
// naming the wrong lines. The door never reads it otherwise.
#include <algorithm>
#include <cstring>
#include <new>

#include "door/door.h"
#include "liner/liner.h"
#include "platform/platform.h"

namespace liner {

State state;

void ResetLinerState() { state = State{}; }

namespace {

using platform::DosFile;
using platform::OpenMode;

std::string in_program_dir(std::string_view name) {
  return door::state.ProgramDir + std::string(name);
}

// Reads exactly size bytes: a file that opened but holds less than its one
// record is a read error.
int read_exact(DosFile& file, uint8_t* data, size_t size) {
  size_t got = 0;
  int error = platform::DosRead(file, data, size, &got);
  if (error == platform::kOk && got < size) error = platform::kDiskReadError;
  return error;
}

// The same, ending the door with a run-time error when it fails.
void read_record(DosFile& file, uint8_t* data, size_t size, uint32_t site) {
  int error = read_exact(file, data, size);
  if (error != platform::kOk) platform::RunError(error, site);
}

// The size of the largest block the heap can hand out. Linux gives memory on
// demand, so the answer is "whatever the allocation gets"; the test seam
// LINER_TEST_FREE_HEAP (a number of bytes) stands in for a small heap.
size_t largest_free_block() {
  std::string limit = platform::GetEnv("LINER_TEST_FREE_HEAP");
  if (limit.empty()) return SIZE_MAX;
  size_t value = 0;
  for (char c : limit) {
    if (c < '0' || c > '9') return SIZE_MAX;
    value = value * 10 + static_cast<size_t>(c - '0');
    if (value > (SIZE_MAX >> 4)) return SIZE_MAX;
  }
  return value;
}

size_t entry_at(int i) { return static_cast<size_t>(i - 1) * kEntrySize; }

bool entry_free(std::span<const uint8_t, kWriterListSize> list, int i) {
  return list[entry_at(i) + kEntryName] == 0;
}

uint16_t entry_lines(std::span<const uint8_t, kWriterListSize> list, int i) {
  return textutil::GetWord(list, entry_at(i) + kEntryLines);
}

int entries_in_use(std::span<const uint8_t, kWriterListSize> list) {
  int n = 0;
  for (int i = 1; i <= kWriterEntries; ++i)
    if (!entry_free(list, i)) ++n;
  return n;
}

// Opens a data file for the Quit merge: created when missing (never
// truncated), exclusively locked. Other nodes hold the lock only while they
// merge, so a lock that is not had within the platform's wait is waited for
// again; the door's lock-wait poll keeps watching the caller, the signals
// and the sysop's keys meanwhile and may end the door there. A refusal that
// comes at once (no permission, or a name that is a link or no plain file,
// which the log then names) is returned.
int try_lock_data_file(DosFile& file, std::string_view name) {
  constexpr int kTries = 15;
  constexpr int64_t kLockWaitedNs = 1'000'000'000;
  for (int attempt = 1;; ++attempt) {
    int64_t started = platform::ClockNow();
    int error = platform::DosOpen(file, in_program_dir(name), OpenMode::kAppend);
    if (error == platform::kOk) return error;
    bool waited = platform::ClockNow() - started >= kLockWaitedNs;
    if (error == platform::kAccessDenied && !waited) door::NoteRefusedSave(in_program_dir(name));
    if (error != platform::kAccessDenied || !waited || attempt == kTries) return error;
  }
}

// The same for the Quit merge, which ends the door when the lock is refused.
void lock_data_file(DosFile& file, std::string_view name, uint32_t site) {
  int error = try_lock_data_file(file, name);
  if (error != platform::kOk) platform::RunError(error, site);
}

// Reads the record of a locked data file into data. An empty file is one this
// merge just created and leaves data as it is (the empty record).
int reread_exact(const DosFile& locked, uint8_t* data, size_t size) {
  DosFile file;
  int error = platform::DosOpen(file, locked.path, OpenMode::kReadShared);
  if (error != platform::kOk) return error;
  return platform::DosFileSize(file) != 0 ? read_exact(file, data, size) : platform::kOk;
}

void reread_record(const DosFile& locked, uint8_t* data, size_t size, uint32_t site) {
  int error = reread_exact(locked, data, size);
  if (error != platform::kOk) platform::RunError(error, site);
}

// Puts line on the wall as its newest line: below the lines in use, or at
// the bottom of a full wall after the others scrolled up by one.
void add_newest_line(std::span<uint8_t, kWallSize> wall, int max,
                     std::span<const uint8_t, kLineSize> line) {
  int k = LinesInUse(wall, max);
  int at = k + 1;
  if (k >= max) {
    ScrollWallUp(wall, max);
    at = max;
  }
  std::copy(line.begin(), line.end(), WallLine(wall, at).begin());
}

// Writes the whole record over the locked file: a new file renamed over the
// old one (or, in a directory the door may not write, the file rewritten in
// place, which the log then tells the sysop is not crash-safe).
void replace_record(DosFile& locked, std::span<const uint8_t> data, uint32_t site) {
  bool in_place = false;
  int error = platform::ReplaceLockedFile(locked, data, &in_place);
  if (error != platform::kOk) platform::RunError(error, site);
  if (in_place) door::NoteInPlaceSave(locked.path);
}

// The times on disk for the wall on disk: none when the wall was missing
// (a TESKORN.TIM without its wall names nobody's lines). The merge holds
// the wall's lock, so the file is read without one of its own.
WallTimes reread_times(bool wall_on_disk) {
  if (!wall_on_disk) return WallTimes{};
  return ReadTimes(in_program_dir("TESKORN.TIM"), OpenMode::kReadShared);
}

void replace_times(const WallTimes& times) {
  std::string path = in_program_dir("TESKORN.TIM");
  auto record = RecordOfTimes(times);
  if (platform::ReplaceFile(path, record) != platform::kOk) platform::DosDelete(path);
}

int64_t seconds_now() {
  int64_t seconds = platform::ClockNow() / 1'000'000'000;
  return seconds >= 1 && seconds <= kLatestTime ? seconds : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// The wall in memory.

std::span<uint8_t, kLineSize> WallLine(std::span<uint8_t, kWallSize> wall, int i) {
  return wall.subspan(static_cast<size_t>(i - 1) * kLineSize).first<kLineSize>();
}

std::span<uint8_t, kLineSize> WallLine(int i) { return WallLine(state.Wall, i); }

uint8_t CellChar(std::span<const uint8_t, kLineSize> line, int j) {
  return line[kCells + static_cast<size_t>(j - 1) * 2 + kCellChar];
}

uint8_t CellColor(std::span<const uint8_t, kLineSize> line, int j) {
  return line[kCells + static_cast<size_t>(j - 1) * 2 + kCellColor];
}

void SetCell(std::span<uint8_t, kLineSize> line, int j, uint8_t ch, uint8_t colour) {
  line[kCells + static_cast<size_t>(j - 1) * 2 + kCellChar] = ch;
  line[kCells + static_cast<size_t>(j - 1) * 2 + kCellColor] = colour;
}

bool LineInUse(std::span<const uint8_t, kLineSize> line) { return CellChar(line, 1) != kEmptyCell; }

int LinesInUse(std::span<const uint8_t, kWallSize> wall, int max) {
  max = std::clamp(max, 1, kWallLines);
  int k = 0;
  while (k < max && LineInUse(wall.subspan(static_cast<size_t>(k) * kLineSize).first<kLineSize>()))
    ++k;
  return k;
}

int LinesInUse() { return LinesInUse(state.Wall, WallMaxLines()); }

void MakeWallEmpty(std::span<uint8_t, kWallSize> wall) {
  std::fill(wall.begin(), wall.end(), 0);
  for (int i = 1; i <= kWallLines; ++i)
    for (int j = 1; j <= kCellsPerLine; ++j) SetCell(WallLine(wall, i), j, kEmptyCell, 0);
}

void MakeWallEmpty() { MakeWallEmpty(state.Wall); }

void ScrollWallUp(std::span<uint8_t, kWallSize> wall, int max) {
  max = std::clamp(max, 1, kWallLines);
  for (int i = 1; i < max; ++i) {
    auto from = WallLine(wall, i + 1);
    std::copy(from.begin(), from.end(), WallLine(wall, i).begin());
  }
  for (int j = 1; j <= kCellsPerLine; ++j) SetCell(WallLine(wall, max), j, kEmptyCell, 0);
}

WallTimes TimesOfRecord(std::span<const uint8_t> bytes) {
  WallTimes times{};
  if (bytes.size() != kTimesSize) return times;
  for (int i = 0; i < kWallLines; ++i) {
    size_t at = static_cast<size_t>(i) * kTimeSize;
    uint64_t low = textutil::GetLong(bytes, at);
    uint64_t high = textutil::GetLong(bytes, at + 4);
    auto t = static_cast<int64_t>(low | (high << 32));
    times[static_cast<size_t>(i)] = t >= 1 && t <= kLatestTime ? t : 0;
  }
  return times;
}

std::array<uint8_t, kTimesSize> RecordOfTimes(const WallTimes& times) {
  std::array<uint8_t, kTimesSize> record{};
  for (int i = 0; i < kWallLines; ++i) {
    auto t = static_cast<uint64_t>(times[static_cast<size_t>(i)]);
    size_t at = static_cast<size_t>(i) * kTimeSize;
    textutil::SetLong(record, at, static_cast<uint32_t>(t));
    textutil::SetLong(record, at + 4, static_cast<uint32_t>(t >> 32));
  }
  return record;
}

WallTimes ReadTimes(std::string_view path, OpenMode mode) {
  DosFile file;
  if (platform::DosOpen(file, path, mode) != platform::kOk) return WallTimes{};
  std::array<uint8_t, kTimesSize> record{};
  size_t got = 0;
  bool whole = platform::DosFileSize(file) == static_cast<int64_t>(kTimesSize) &&
               platform::DosRead(file, record.data(), kTimesSize, &got) == platform::kOk &&
               got == kTimesSize;
  platform::DosClose(file);
  return whole ? TimesOfRecord(record) : WallTimes{};
}

void AddLineTime(WallTimes& times, int in_use, int max, int64_t seconds) {
  max = std::clamp(max, 1, kWallLines);
  if (in_use >= max) {
    std::copy(times.begin() + 1, times.begin() + max, times.begin());
    times[static_cast<size_t>(max - 1)] = seconds;
  } else {
    times[static_cast<size_t>(std::max(in_use, 0))] = seconds;
  }
}

// ---------------------------------------------------------------------------
// The writer list in memory.

std::span<uint8_t, kWriterListSize> WriterList() {
  return std::span<uint8_t, kWriterListSize>(state.WriterList.get(), kWriterListSize);
}

// A plain bubble sort, stable, the largest count first, over the entries in
// use; a list whose first entry is free is left alone.
void SortWriterList(std::span<uint8_t, kWriterListSize> list) {
  if (entry_free(list, 1)) return;
  int n = entries_in_use(list);
  for (int pass = 0; pass < n; ++pass) {
    bool moved = false;
    for (int j = 1; j < n; ++j) {
      if (entry_lines(list, j) < entry_lines(list, j + 1)) {
        uint8_t* a = list.data() + entry_at(j);
        uint8_t* b = list.data() + entry_at(j + 1);
        std::swap_ranges(a, a + kEntrySize, b);
        moved = true;
      }
    }
    // A pass without a swap leaves the list as every later pass would.
    if (!moved) break;
  }
}

// One more line for name: its first entry counts up (to 65535 at most), or a
// new entry goes right after the last one in use. A full list gets no new
// name. An empty name (a caller without a handle) is not a writer.
void CountWriter(std::span<uint8_t, kWriterListSize> list, std::string_view name) {
  if (name.empty()) return;
  for (int i = 1; i <= kWriterEntries; ++i) {
    if (textutil::GetText(list, entry_at(i) + kEntryName, kEntryNameMax) == name) {
      uint16_t lines = entry_lines(list, i);
      if (lines < 0xFFFF) textutil::SetWord(list, entry_at(i) + kEntryLines, lines + 1);
      SortWriterList(list);
      return;
    }
  }
  int n = entries_in_use(list);
  if (n < kWriterEntries) {
    textutil::SetText(list, entry_at(n + 1) + kEntryName, kEntryNameMax, name);
    textutil::SetWord(list, entry_at(n + 1) + kEntryLines, 1);
  }
  SortWriterList(list);
}

void CountLineFor(std::string_view name) {
  CountWriter(WriterList(), name);
  state.CountedName = Text(name);
  state.NameCounted = true;
}

// ---------------------------------------------------------------------------
// Loading.

bool LoadConfig() {
  DosFile file;
  if (platform::DosOpen(file, in_program_dir(kFileName), OpenMode::kRead) != platform::kOk)
    return false;
  read_record(file, state.Config.data(), kConfigSize, PLATFORM_SITE);
  platform::DosClose(file);
  return true;
}

// An empty data file is what a first save leaves when it is killed between
// creating the file to lock it and renaming the new record over it: the
// Quit merge reads it as the empty record, and so does the start-up.
bool empty_file(DosFile& file) { return platform::DosFileSize(file) == 0; }

void LoadWall() {
  DosFile file;
  if (platform::DosOpen(file, in_program_dir("TESKORN.DAT"), OpenMode::kRead) == platform::kOk) {
    if (!empty_file(file)) read_record(file, state.Wall.data(), kWallSize, PLATFORM_SITE);
    platform::DosClose(file);
  }
  state.LoadedWall = state.Wall;
}

bool LoadWriterList() {
  if (largest_free_block() < kWriterListSize) return false;
  DosFile file;
  bool opened =
      platform::DosOpen(file, in_program_dir("TESKORN.USR"), OpenMode::kRead) == platform::kOk;
  state.WriterList.reset(new (std::nothrow) uint8_t[kWriterListSize]);
  if (!state.WriterList) {
    platform::DosClose(file);
    return false;
  }
  std::memset(state.WriterList.get(), 0, kWriterListSize);
  if (opened) {
    if (!empty_file(file))
      read_record(file, state.WriterList.get(), kWriterListSize, PLATFORM_SITE);
    platform::DosClose(file);
  }
  state.LoadedWriters.assign(state.WriterList.get(), state.WriterList.get() + kWriterListSize);
  SortWriterList(WriterList());
  return true;
}

namespace {

// One line of TWIT.LST against the caller's name in upper case: a ";" line
// is a comment; a CR before the line end belongs to the line end.
bool twit_line_matches(std::string_view line, const Text& wanted) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!line.empty() && line.front() == ';') return false;
  return textutil::UpperText(textutil::Fit(line)) == wanted;
}

}  // namespace

// The caller is a twit when a line of TWIT.LST, not a ";" comment, equals the
// caller's name with both in upper case. Lines end at LF and are cut to 255
// characters; ^Z ends the text, and so does the platform's cap on text
// files. The file is read as a stream, a chunk at a time.
bool IsTwit(std::string_view caller_name) {
  DosFile file;
  if (platform::DosOpen(file, in_program_dir("TWIT.LST"), OpenMode::kRead) != platform::kOk)
    return false;
  Text wanted = textutil::UpperText(caller_name);
  // The current line, one byte longer than what is compared: a CR belongs
  // to the line end only when it is the line's last byte.
  std::string line;
  constexpr size_t kKept = textutil::kMaxText + 1;
  bool twit = false;
  bool ended = false;
  size_t total = 0;
  char chunk[4096];
  while (!twit && !ended && total < platform::kTextReadCap) {
    size_t got = 0;
    int error = platform::DosRead(file, chunk,
                                  std::min(sizeof chunk, platform::kTextReadCap - total), &got);
    if (error != platform::kOk) platform::RunError(error, PLATFORM_SITE);
    if (got == 0) break;
    total += got;
    for (size_t i = 0; i < got && !twit; ++i) {
      char c = chunk[i];
      if (c == '\x1A') {
        ended = true;
        break;
      }
      if (c == '\n') {
        twit = twit_line_matches(line, wanted);
        line.clear();
      } else if (line.size() < kKept) {
        line.push_back(c);
      }
    }
  }
  platform::DosClose(file);
  return twit || (!line.empty() && twit_line_matches(line, wanted));
}

bool ShowBackdrop() {
  return door::ShowDisplayFile(in_program_dir("LINER.ANS"), "", false).end !=
         door::DisplayEnd::kNotFound;
}

// ---------------------------------------------------------------------------
// Saving on Quit.

void SaveWallAndWriters() {
  DosFile dat;
  DosFile usr;
  lock_data_file(dat, "TESKORN.DAT", PLATFORM_SITE);
  lock_data_file(usr, "TESKORN.USR", PLATFORM_SITE);

  // The wall: as this run holds it when the file still holds what the run
  // loaded; else what is on disk now with this run's line added the way the
  // line entry added it in memory.
  std::array<uint8_t, kWallSize> disk;
  MakeWallEmpty(disk);
  bool wall_on_disk = platform::DosFileSize(dat) != 0;
  reread_record(dat, disk.data(), kWallSize, PLATFORM_SITE);
  // The times of the lines on disk, and this run's line added to them the
  // way it is added to those lines (either way below it goes on the wall on
  // disk as it stands: unchanged since the load, or with other nodes' lines).
  WallTimes times = reread_times(wall_on_disk);
  if (state.LineSaved)
    AddLineTime(times, LinesInUse(disk, WallMaxLines()), WallMaxLines(), seconds_now());
  if (disk != state.LoadedWall) {
    state.Wall = disk;
    if (state.LineSaved) add_newest_line(state.Wall, WallMaxLines(), state.SavedLine);
  }

  // The writer list likewise, with this run's count.
  if (!state.WriterList) {
    state.WriterList.reset(new uint8_t[kWriterListSize]);
    std::memset(state.WriterList.get(), 0, kWriterListSize);
  }
  std::vector<uint8_t> list(kWriterListSize, 0);
  reread_record(usr, list.data(), kWriterListSize, PLATFORM_SITE);
  if (list != state.LoadedWriters) {
    std::copy(list.begin(), list.end(), state.WriterList.get());
    SortWriterList(WriterList());
    if (state.NameCounted) CountWriter(WriterList(), state.CountedName);
  }

  replace_record(dat, state.Wall, PLATFORM_SITE);
  replace_times(times);
  replace_record(usr, WriterList(), PLATFORM_SITE);
  platform::DosClose(usr);
  platform::DosClose(dat);
}

// ---------------------------------------------------------------------------
// Lines from other boards, merged as the Quit merge merges: under the lock
// of TESKORN.DAT, what is on disk read again, the new lines added as the
// newest, the wall and its times replaced. The writer list is not touched:
// such lines count for nobody's top ten.

int LockWallFile(DosFile& dat) { return try_lock_data_file(dat, "TESKORN.DAT"); }

int ReadLockedWall(const DosFile& dat, std::array<uint8_t, kWallSize>& disk) {
  MakeWallEmpty(disk);
  return reread_exact(dat, disk.data(), kWallSize);
}

int AddLinesToLockedWall(DosFile& dat, std::array<uint8_t, kWallSize>& disk,
                         std::span<const std::array<uint8_t, kLineSize>> lines,
                         std::span<const int64_t> times) {
  WallTimes wall_times = reread_times(platform::DosFileSize(dat) != 0);
  int max = WallMaxLines();
  for (size_t n = 0; n < lines.size(); ++n) {
    AddLineTime(wall_times, LinesInUse(disk, max), max, n < times.size() ? times[n] : 0);
    add_newest_line(disk, max, lines[n]);
  }
  bool in_place = false;
  int error = platform::ReplaceLockedFile(dat, disk, &in_place);
  if (error != platform::kOk) return error;
  if (in_place) door::NoteInPlaceSave(dat.path);
  replace_times(wall_times);
  return platform::kOk;
}

}  // namespace liner
