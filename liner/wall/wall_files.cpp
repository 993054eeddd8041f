// The one room for the wall's files, all in the door's program directory:
//
//   TESKORN.CFG  the 44-byte configuration record, read once at start-up
//   TESKORN.DAT  the wall, one 3276-byte record: 21 lines of 156 bytes
//   TESKORN.USR  the writer list, one 64600-byte record: 1700 entries of 38
//   TESKORN.TIM  when each wall line was saved, one 168-byte record
//
// The room keeps what this run holds of them (its own record below): the
// configuration, the wall it shows, the writer list, the records as they
// were loaded, and the line this run saved. Every reader and writer of the
// three data files goes through the functions here.
//
// The wall and the writer list are loaded at start-up and written back only
// on Quit. Several nodes may run the door at once, so Quit locks both files
// (TESKORN.DAT first, always) and reads them again: a file that still holds
// what this run loaded is written from memory; a file that another node
// saved meanwhile gets this run's one line and one count replayed on what it
// holds now. Each file is replaced atomically while its lock is held.
//
// TESKORN.TIM is a side file that only the merges write, under the lock of
// TESKORN.DAT and right after it, so its times stay with their lines: the
// times on disk move exactly as the lines on disk do, and this run's line
// gets the moment of the merge. A missing or damaged one means "unknown"
// for every line; one that cannot be written is removed rather than left
// naming the wrong lines. The door never reads it otherwise.
//
// Every change of the three data files is first one unit of the wall's
// store (wall_store.cpp) and then the files' rewrites: the merges read the
// files under their locks, let the store's half bring them up to the
// store's last unit (a file left behind by a kill, one changed by hand),
// merge, commit the unit and only then replace the files. The readers here
// ask the store the same way. Without a store (none can be opened) all of
// it runs on the files alone, as it always did.
//
// The door is used for the program directory, the lock-wait that keeps
// watching the caller while a lock is waited for, and the log lines about
// a refused or an in-place save.
#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "door/door.h"
#include "liner/wall/wall.h"
#include "liner/wall/wall_internal.h"
#include "platform/platform.h"

namespace liner {
namespace {

using platform::DosFile;
using platform::OpenMode;

// What this run holds of the wall's files.
struct WallFiles {
  ConfigRecord config{};
  Wall wall;  // as the screens show it
  // The writer list: the record's entries up to the last one in use (the
  // rest of the record is zero), sorted.
  std::vector<uint8_t> writers;
  // The wall as this run loaded it, and the digest of the writer list's
  // record as loaded (none before it is). At Quit a file that still holds
  // that is written from memory; one that another node saved meanwhile gets
  // this run's line and count replayed on what it holds now.
  WallRecord loaded_wall = RecordOfWall(Wall{});
  std::string loaded_writers;
  // What this run saved, for that replay.
  std::optional<Line> saved;
  store::Kind saved_kind = store::Kind::kName;
  std::optional<Text> counted;
};
WallFiles files;

std::string in_program_dir(std::string_view name) {
  return door::state.ProgramDir + std::string(name);
}

std::string file_in(std::string_view dir, std::string_view name) {
  std::string path(dir);
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  return path + std::string(name);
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

// An empty data file is what a first save leaves when it is killed between
// creating the file to lock it and renaming the new record over it: the
// Quit merge reads it as the empty record, and so does the start-up.
bool empty_file(DosFile& file) { return platform::DosFileSize(file) == 0; }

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

// Writes the whole record over the locked file: a new file renamed over the
// old one (or, in a directory the door may not write, the file rewritten in
// place, which the log then tells the sysop is not crash-safe).
int replace_locked(DosFile& locked, std::span<const uint8_t> data,
                   platform::DirSync dir_sync = platform::DirSync::kNow) {
  bool in_place = false;
  int error = platform::ReplaceLockedFile(locked, data, &in_place, dir_sync);
  if (error == platform::kOk && in_place) door::NoteInPlaceSave(locked.path);
  return error;
}

void replace_record(DosFile& locked, std::span<const uint8_t> data, uint32_t site,
                    platform::DirSync dir_sync = platform::DirSync::kNow) {
  int error = replace_locked(locked, data, dir_sync);
  if (error != platform::kOk) platform::RunError(error, site);
}

void replace_times(const WallTimes& times, platform::DirSync dir_sync = platform::DirSync::kNow) {
  std::string path = in_program_dir("TESKORN.TIM");
  auto record = RecordOfTimes(times);
  if (platform::ReplaceFile(path, record, nullptr, dir_sync) != platform::kOk)
    platform::DosDelete(path);
}

int64_t seconds_now() {
  int64_t seconds = platform::ClockNow() / 1'000'000'000;
  return seconds >= 1 && seconds <= kLatestTime ? seconds : 0;
}

// A whole file's bytes, up to a size no data file of the wall exceeds; none
// (empty) when it is missing or cannot be read.
std::string raw_file(const std::string& path, OpenMode mode) {
  std::vector<uint8_t> data;
  if (platform::DosReadFile(path, data, mode, kWriterListSize + 1) != platform::kOk) return {};
  return std::string(data.begin(), data.end());
}

template <size_t N>
std::string bytes_of(const std::array<uint8_t, N>& record) {
  return std::string(record.begin(), record.end());
}

std::string bytes_of(std::span<const uint8_t> data) {
  return std::string(data.begin(), data.end());
}

// A record from an image of exactly its size; others leave it as it is.
template <size_t N>
void record_of(const std::string& image, std::array<uint8_t, N>& record) {
  if (image.size() == N) std::copy(image.begin(), image.end(), record.begin());
}

// ---------------------------------------------------------------------------
// The snapshot's reads.

// A shared lock that is not had within the platform's wait is waited for
// again this many times: a merge holds the lock only for a moment, but a
// run of them can keep it busy for longer than one wait.
constexpr int kSnapshotLockTries = 10;
constexpr int64_t kSnapshotLockWaitedNs = 1'000'000'000;

bool fail(std::string* message, const std::string& text) {
  *message = text;
  return false;
}

// Opens a file of one record with the shared lock and reads the record when
// the file is exactly its size; *size tells the file's size.
int read_one_record(const std::string& path, std::span<uint8_t> record, int64_t* size) {
  DosFile file;
  *size = 0;
  int error = platform::DosOpen(file, path, OpenMode::kRead);
  if (error != platform::kOk) return error;
  *size = platform::DosFileSize(file);
  if (*size != static_cast<int64_t>(record.size())) return platform::kOk;
  size_t got = 0;
  error = platform::DosRead(file, record.data(), record.size(), &got);
  return error == platform::kOk && got != record.size() ? platform::kDiskReadError : error;
}

size_t file_size(int64_t size) { return static_cast<size_t>(std::max<int64_t>(size, 0)); }

// A whole file of one record. Missing, or empty (a merge that created it and
// never got to write it), leaves the record as it is; another size is
// damage.
bool read_record_file(const std::string& path, std::span<uint8_t> record, std::string* message) {
  int64_t size = 0;
  int error = read_one_record(path, record, &size);
  if (error == platform::kFileNotFound) return true;
  if (error != platform::kOk) return fail(message, CannotReadText(path, error));
  if (size != 0 && size != static_cast<int64_t>(record.size()))
    return fail(message, DamagedText(path, file_size(size), record.size()));
  return true;
}

// Opens the wall with its shared lock, waiting through a busy spell of
// merges. A refusal that comes at once is a file the reader may not read.
int open_wall_shared(DosFile& file, const std::string& path) {
  for (int attempt = 1;; ++attempt) {
    int64_t started = platform::ClockNow();
    int error = platform::DosOpen(file, path, OpenMode::kRead);
    if (error != platform::kAccessDenied || attempt == kSnapshotLockTries) return error;
    if (platform::ClockNow() - started < kSnapshotLockWaitedNs) return error;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The configuration.

bool LoadConfig() {
  DosFile file;
  if (platform::DosOpen(file, in_program_dir(kFileName), OpenMode::kRead) != platform::kOk)
    return false;
  read_record(file, files.config.data(), kConfigSize, PLATFORM_SITE);
  platform::DosClose(file);
  return true;
}

void UseConfig(const ConfigRecord& record) { files.config = record; }

uint8_t Cfg(size_t at) { return files.config[at]; }

// ---------------------------------------------------------------------------
// Loading, and what this run holds.

void ResetWallFiles() {
  files = WallFiles{};
  ResetWallStore();
}

void LoadWall() {
  DosFile file;
  if (platform::DosOpen(file, in_program_dir("TESKORN.DAT"), OpenMode::kRead) == platform::kOk) {
    wallstore::Images images;
    if (!empty_file(file)) {
      WallRecord record{};
      read_record(file, record.data(), kWallSize, PLATFORM_SITE);
      images.dat = bytes_of(record);
    }
    // A wall left behind the store by a kill is read as the store has it.
    constexpr bool kWallOnly[3] = {true, false, false};
    wallstore::CorrectForReader(door::state.ProgramDir, images, kWallOnly);
    if (images.dat.size() == kWallSize) {
      WallRecord record{};
      record_of(images.dat, record);
      files.wall = WallOfRecord(record);
    }
    platform::DosClose(file);
  }
  files.loaded_wall = RecordOfWall(files.wall);
}

bool LoadWriterList() {
  if (largest_free_block() < kWriterListSize) return false;
  // The record is read whole into a block that lives only as long as the
  // load: the run keeps its entries in use.
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[kWriterListSize]);
  if (!block) return false;
  std::span<uint8_t, kWriterListSize> record(block.get(), kWriterListSize);
  std::fill(record.begin(), record.end(), uint8_t{0});
  DosFile file;
  if (platform::DosOpen(file, in_program_dir("TESKORN.USR"), OpenMode::kRead) == platform::kOk) {
    wallstore::Images images;
    if (!empty_file(file)) {
      read_record(file, record.data(), kWriterListSize, PLATFORM_SITE);
      images.usr = bytes_of(record);
    }
    // The wall is read for the check only; the writer list is what counts.
    images.dat = raw_file(in_program_dir("TESKORN.DAT"), OpenMode::kReadShared);
    constexpr bool kWritersOnly[3] = {false, false, true};
    wallstore::CorrectForReader(door::state.ProgramDir, images, kWritersOnly);
    if (images.usr.size() == kWriterListSize)
      std::copy(images.usr.begin(), images.usr.end(), record.begin());
    platform::DosClose(file);
  }
  files.loaded_writers = wallstore::Digest(bytes_of(record));
  files.writers = WritersInUse(record);
  SortWriterList(files.writers);
  return true;
}

const Wall& ShownWall() { return files.wall; }

int LinesInUse() { return LinesInUse(files.wall, WallMaxLines()); }

void ShowWall(const Wall& wall) { files.wall = wall; }

std::span<const uint8_t> WriterList() { return files.writers; }

std::vector<uint8_t> WriterListRecord() { return WriterRecord(files.writers); }

void CountLineFor(std::string_view name) {
  CountWriter(files.writers, name);
  files.counted = Text(name);
}

void KeepSavedLine(const Line& line, store::Kind kind) {
  files.saved = line;
  files.saved_kind = kind;
}

const Line* SavedLine() { return files.saved ? &*files.saved : nullptr; }

bool (*CheckSavedLine)(store::Store& db, const store::Line& line, std::string* why) = nullptr;
bool ReviewSavedLine = false;

// ---------------------------------------------------------------------------
// Saving on Quit.

void SaveWallAndWriters() {
  DosFile dat;
  DosFile usr;
  lock_data_file(dat, "TESKORN.DAT", PLATFORM_SITE);
  lock_data_file(usr, "TESKORN.USR", PLATFORM_SITE);
  int max = WallMaxLines();

  // The files as they are now, under their locks, and the store's unit:
  // a file behind the store is taken as the store has it, one changed by
  // another program enters the store as it stands.
  WallRecord disk = RecordOfWall(Wall{});
  bool wall_on_disk = platform::DosFileSize(dat) != 0;
  reread_record(dat, disk.data(), kWallSize, PLATFORM_SITE);
  std::vector<uint8_t> list(kWriterListSize, 0);
  bool list_on_disk = platform::DosFileSize(usr) != 0;
  reread_record(usr, list.data(), kWriterListSize, PLATFORM_SITE);
  wallstore::Images replaced;
  if (wall_on_disk) replaced.dat = bytes_of(disk);
  replaced.tim = raw_file(in_program_dir("TESKORN.TIM"), OpenMode::kReadShared);
  if (list_on_disk) replaced.usr = bytes_of(list);
  wallstore::Unit unit;
  bool stored = wallstore::BeginWallUnit(unit, door::state.ProgramDir);
  wallstore::Images now = replaced;
  if (stored) stored = wallstore::CatchUp(unit, now, max);
  if (now.dat != replaced.dat) {
    disk = RecordOfWall(Wall{});
    record_of(now.dat, disk);
    wall_on_disk = !now.dat.empty();
  }
  if (now.usr != replaced.usr) {
    std::fill(list.begin(), list.end(), 0);
    if (now.usr.size() == kWriterListSize) std::copy(now.usr.begin(), now.usr.end(), list.begin());
  }

  // The wall on disk now, with its times, and this run's line added to it
  // the way the line entry added it in memory. When the file still holds
  // what this run loaded, the wall in memory is written as it stands (the
  // same lines, and every byte the entry left), with those times.
  Wall merged = WallOfRecord(
      disk, wall_on_disk ? TimesOfRecord(std::span<const uint8_t>(
                               reinterpret_cast<const uint8_t*>(now.tim.data()), now.tim.size()))
                         : WallTimes{});
  bool refused = false;
  if (files.saved) {
    // The one moment of this line: its place in TESKORN.TIM and whatever
    // else tells of it (the network's packet) read it from here.
    files.saved->time = seconds_now();
    // The limits on lines are checked again inside the unit, where no
    // other node's save runs: a line refused here is not saved at all.
    std::string why;
    if (stored && CheckSavedLine &&
        !CheckSavedLine(
            unit.db, StoreLineOf(*files.saved, files.saved_kind, door::state.NodeNumber), &why)) {
      door::WriteLog("LINER: the line of this call was not saved: " + why);
      files.saved.reset();
      files.counted.reset();
      refused = true;
    } else {
      PlaceLine(merged, max, *files.saved);
    }
  }
  if (disk != files.loaded_wall || refused) files.wall = merged;

  // The writer list likewise, with this run's count. The record on disk is
  // told from the one loaded by its digest; a refused line's count is
  // dropped by replaying the list from disk.
  if (wallstore::Digest(bytes_of(list)) != files.loaded_writers || refused) {
    files.writers = WritersInUse(list);
    SortWriterList(files.writers);
    if (files.counted) CountWriter(files.writers, *files.counted);
  }
  list = WriterRecord(files.writers);

  // The store first, then the files it says are written.
  wallstore::Images written;
  written.dat = bytes_of(RecordOfWall(files.wall));
  written.tim = bytes_of(RecordOfTimes(TimesOfWall(merged)));
  written.usr = bytes_of(list);
  if (stored) {
    std::vector<store::Line> added;
    if (files.saved) {
      added.push_back(StoreLineOf(*files.saved, files.saved_kind, door::state.NodeNumber));
      if (ReviewSavedLine) added.back().review = store::Review::kPending;
    }
    if (added.empty() && unit.has_state && written.dat == now.dat && written.tim == now.tim &&
        written.usr == now.usr && now.dat == replaced.dat && now.usr == replaced.usr) {
      // Nothing changed: no unit; the files are written as always.
      store::RollbackUnit(unit.db);
    } else {
      wallstore::CommitWallUnit(unit, replaced, written, added, nullptr);
    }
  }
  store::CloseStore(unit.db);

  // Each file is flushed before its rename; the directory once, after the
  // three: a crash before that leaves files behind the store, which the
  // next merge and every reader bring up to it.
  constexpr auto kLater = platform::DirSync::kLater;
  replace_record(dat,
                 std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(written.dat.data()),
                                          written.dat.size()),
                 PLATFORM_SITE, kLater);
  replace_times(TimesOfWall(merged), kLater);
  replace_record(usr, list, PLATFORM_SITE, kLater);
  platform::SyncDirectoryOf(dat.path);
  platform::DosClose(usr);
  platform::DosClose(dat);
}

// ---------------------------------------------------------------------------
// Lines from other boards, merged as the Quit merge merges: under the lock
// of TESKORN.DAT, what is on disk read again, the new lines added as the
// newest, the wall and its times replaced. The writer list is not touched:
// such lines count for nobody's top ten.

int LockWallFile(DosFile& dat) { return try_lock_data_file(dat, "TESKORN.DAT"); }

int ReadLockedWall(const DosFile& dat, WallRecord& disk) {
  MakeWallEmpty(disk);
  return reread_exact(dat, disk.data(), kWallSize);
}

namespace {

// The network's lines on the locked wall: the store's unit first (when
// there is a store), then TESKORN.DAT and TESKORN.TIM, and TESKORN.USR when
// the store had it ahead of the file. The writer list's own lock is not
// taken: every writer of it holds the wall's lock first.
int add_network(DosFile& dat, WallRecord& disk, const NetworkTake& take, bool need_store,
                bool* no_store, size_t* placed) {
  if (no_store) *no_store = false;
  if (placed) *placed = 0;
  int max = WallMaxLines();
  wallstore::Images replaced;
  if (platform::DosFileSize(dat) != 0) replaced.dat = bytes_of(disk);
  replaced.tim = raw_file(in_program_dir("TESKORN.TIM"), OpenMode::kReadShared);
  replaced.usr = raw_file(in_program_dir("TESKORN.USR"), OpenMode::kReadShared);
  wallstore::Unit unit;
  bool stored = wallstore::BeginWallUnit(unit, door::state.ProgramDir);
  wallstore::Images now = replaced;
  if (stored) stored = wallstore::CatchUp(unit, now, max);
  auto refused = [&] {
    store::CloseStore(unit.db);
    if (no_store) *no_store = true;
    return platform::kAccessDenied;
  };
  if (!stored && need_store) return refused();
  WallRecord record = RecordOfWall(Wall{});
  record_of(now.dat, record);
  Wall wall = WallOfRecord(
      record, now.dat.empty()
                  ? WallTimes{}
                  : TimesOfRecord(std::span<const uint8_t>(
                        reinterpret_cast<const uint8_t*>(now.tim.data()), now.tim.size())));
  // A post taken before (the same message, however often a source offers
  // it) is left out here, inside the unit that remembers the new ones.
  std::vector<store::Line> added;
  wallstore::NetworkValues values;
  values.meta = &take.meta;
  bool failed = false;
  for (const NetworkPost& post : take.posts) {
    auto same = [&post](const store::Taken& t) {
      return t.msgid == post.taken.msgid && t.author == post.taken.author &&
             t.text == post.taken.text && t.network == post.taken.network;
    };
    if (!post.taken.msgid.empty() &&
        (std::any_of(values.taken.begin(), values.taken.end(), same) ||
         (stored && wallstore::TakenBefore(unit, post.taken, &failed))))
      continue;
    if (failed) break;
    for (const LineRecord& row : post.rows) PlaceLine(wall, max, LineOfRecord(row, post.time));
    if (post.rows.empty()) continue;
    // One archive entry for the whole post, whatever rows it takes.
    store::Line l;
    l.cells = post.text;
    l.author = post.signature;
    l.kind = store::Kind::kNetwork;
    l.node = door::state.NodeNumber;
    if (post.time) l.time = post.time;
    if (!post.board.empty()) l.board = post.board;
    if (!post.msgid.empty()) l.msgid = post.msgid;
    if (!take.network.empty()) l.network = take.network;
    added.push_back(std::move(l));
    if (!post.taken.msgid.empty()) values.taken.push_back(post.taken);
    if (placed) ++*placed;
  }
  if (failed) return need_store ? refused() : platform::kAccessDenied;
  if (stored && added.empty() && now.dat == replaced.dat && now.tim == replaced.tim &&
      now.usr == replaced.usr && unit.has_state &&
      !wallstore::ValuesDiffer(unit, take.meta, &failed)) {
    // Nothing new and the files in step: nothing to commit or rewrite.
    if (failed) return need_store ? refused() : platform::kAccessDenied;
    store::RollbackUnit(unit.db);
    store::CloseStore(unit.db);
    return platform::kOk;
  }
  wallstore::Images written;
  written.dat = bytes_of(RecordOfWall(wall));
  written.tim = bytes_of(RecordOfTimes(TimesOfWall(wall)));
  written.usr = now.usr;
  if (stored && !wallstore::CommitWallUnit(unit, replaced, written, added, &values) && need_store)
    return refused();
  store::CloseStore(unit.db);
  disk = RecordOfWall(wall);
  int error = replace_locked(dat, disk);
  if (error != platform::kOk) return error;
  replace_times(TimesOfWall(wall));
  if (now.usr != replaced.usr && now.usr.size() == kWriterListSize)
    platform::ReplaceFile(
        in_program_dir("TESKORN.USR"),
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(now.usr.data()), now.usr.size()));
  return platform::kOk;
}

}  // namespace

int AddLinesToLockedWall(DosFile& dat, WallRecord& disk, std::span<const LineRecord> lines,
                         std::span<const int64_t> times) {
  NetworkTake take;
  for (size_t n = 0; n < lines.size(); ++n) {
    NetworkPost post;
    post.rows.push_back(lines[n]);
    post.time = n < times.size() ? times[n] : 0;
    Line line = LineOfRecord(lines[n]);
    post.signature = Signature(line);
    for (const Cell& c : line.cells) {
      if (c.ch == kEmptyCell) break;
      post.text.push_back({c.ch, c.colour});
    }
    take.posts.push_back(std::move(post));
  }
  return add_network(dat, disk, take, false, nullptr, nullptr);
}

int AddNetworkTake(DosFile& dat, WallRecord& disk, const NetworkTake& take, bool* no_store,
                   size_t* placed) {
  return add_network(dat, disk, take, true, no_store, placed);
}

// ---------------------------------------------------------------------------
// The snapshot for readers outside a call.

std::string CannotReadText(const std::string& path, int error) {
  return "cannot read " + path + " (DOS error " + std::to_string(error) + ")";
}

std::string DamagedText(const std::string& path, size_t size, size_t wanted) {
  return path + " is damaged: " + std::to_string(size) + " bytes, not " + std::to_string(wanted);
}

bool ReadWallSnapshot(std::string_view dir, WallSnapshot& snap, std::string* message) {
  snap = WallSnapshot{};
  std::string dat = file_in(dir, "TESKORN.DAT");
  std::string usr = file_in(dir, "TESKORN.USR");
  std::string tim = file_in(dir, "TESKORN.TIM");
  DosFile wall;
  wallstore::Images images;
  int error = open_wall_shared(wall, dat);
  if (error != platform::kOk && error != platform::kFileNotFound)
    return fail(message, CannotReadText(dat, error));
  if (error == platform::kOk) {
    int64_t size = platform::DosFileSize(wall);
    if (size != 0 && size != static_cast<int64_t>(kWallSize))
      return fail(message, DamagedText(dat, file_size(size), kWallSize));
    if (size != 0) {
      WallRecord record{};
      size_t got = 0;
      error = platform::DosRead(wall, record.data(), kWallSize, &got);
      if (error == platform::kOk && got != kWallSize) error = platform::kDiskReadError;
      if (error != platform::kOk) return fail(message, CannotReadText(dat, error));
      images.dat = bytes_of(record);
      // A TESKORN.TIM that cannot be read is as good as none: every time
      // unknown. Without the wall it names nobody's lines.
      images.tim = raw_file(tim, OpenMode::kRead);
    }
  }

  // While the wall's lock is held no merge runs: its times and the writer
  // list are those of the same save, and what the store says of them too.
  if (!read_record_file(usr, snap.writers, message)) return false;
  int64_t usr_size = 0;
  {
    DosFile file;
    if (platform::DosOpen(file, usr, OpenMode::kRead) == platform::kOk)
      usr_size = platform::DosFileSize(file);
  }
  if (usr_size != 0) images.usr = bytes_of(snap.writers);
  constexpr bool kAll[3] = {true, true, true};
  wallstore::CorrectForReader(dir, images, kAll);
  if (images.usr.size() == kWriterListSize)
    std::copy(images.usr.begin(), images.usr.end(), snap.writers.begin());
  if (images.dat.size() == kWallSize) {
    WallRecord record{};
    record_of(images.dat, record);
    snap.wall = WallOfRecord(
        record, TimesOfRecord(std::span<const uint8_t>(
                    reinterpret_cast<const uint8_t*>(images.tim.data()), images.tim.size())));
  }
  return true;
}

}  // namespace liner
