// The wall's store as the wall's files use it: where it is (LINER.INI's
// [wall] section), opening it for a unit with the one log line when it
// cannot be had, and keeping it and the three data files in step.
//
// The store is the one commit point. A change of the wall (a Quit save, the
// network's lines) is one store unit that holds, beside the new lines and
// the writer list, the images of TESKORN.DAT, TESKORN.TIM and TESKORN.USR
// the files are then rewritten with, the digests of those images and the
// digests of the images they replace with the identities of the files that
// held them ("wall.files"). Whoever takes the wall's lock next compares
// each file with them:
//
//   the digest of the written image   the file is in step
//   the replaced one's digest, and    the file is behind (a kill between
//   the same file, never written      the commit and its rename): the
//   since                             store's image stands for it
//   neither                           changed by another program or by
//                                     hand: adopted, its lines enter the
//                                     store as they stand, times unknown
//
// Readers (the door's start-up, the export) do the same comparison under
// the wall's shared lock, opening the store read-only and briefly, and use
// the store's image for a file that is behind; so every reader sees a state
// that was committed, whatever instant a writer was killed at.
//
//   [wall]
//   store = LINER.DB     the store's file (relative: in the door directory)
//
// The moderation keys (moderator, min_interval, daily, no_repeat, words)
// are read by the liner's limits (liner/limits.cpp); any other key, a key given twice or a bad
// value is one log line naming the file, the key and the value, and the
// wall goes on without its store.
#include <algorithm>
#include <cstdio>

#include "door/door.h"
#include "liner/wall/wall.h"
#include "liner/wall/wall_internal.h"
#include "platform/platform.h"
#include "textutil/ini_section.h"

namespace liner {

namespace {
void log_store_line(std::string_view line) { door::WriteLog(line); }
}  // namespace
void (*NoteStore)(std::string_view line) = log_store_line;

namespace {

using wallstore::Images;
using wallstore::Unit;

constexpr std::string_view kIni = linerconfig::kIniFileName;
constexpr std::string_view kFilesKey = "wall.files";
constexpr const char* kImageKeys[3] = {"wall.dat", "wall.tim", "wall.usr"};
constexpr const char* kFileNames[3] = {"TESKORN.DAT", "TESKORN.TIM", "TESKORN.USR"};
constexpr const char* kReservedKeys[] = {"moderator", "min_interval", "daily", "no_repeat",
                                         "words"};

// What this run knows of the store: its place once read, and whether the
// reason it cannot be had was logged.
// What a reader found the store to say of the files.
struct ReaderState {
  bool loaded = false;
  bool has = false;  // the store has written the files
  std::string after[3], before[3], before_id[3];
};

struct StoreRoom {
  std::string dir;  // the door directory the place was read for
  StorePlace place;
  bool noted = false;
  ReaderState seen;  // the last read of this run, until a unit of its own
};
StoreRoom room;

void note_once(const std::string& line) {
  if (room.noted) return;
  room.noted = true;
  NoteStore(line);
}

std::string with_separator(std::string_view dir) {
  std::string path(dir);
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  return path;
}

std::string shown(std::string_view text) { return textutil::PrintableText(text, 80); }

// FNV-1a over an image, as 16 hex digits: a file's identity in the state.
std::string digest(std::string_view bytes) {
  uint64_t h = 14695981039346656037ull;
  for (char c : bytes) {
    h ^= static_cast<uint8_t>(c);
    h *= 1099511628211ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

// "wall.files": the digests of the images written, of those replaced, and
// the identities of the files replaced ("-" for none), nine words.
bool parse_state(const std::string& value, std::string after[3], std::string before[3],
                 std::string before_id[3]) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < value.size()) {
    size_t end = value.find(' ', at);
    if (end == std::string::npos) end = value.size();
    words.push_back(value.substr(at, end - at));
    at = end + 1;
  }
  if (words.size() != 9) return false;
  for (int i = 0; i < 3; ++i) {
    after[i] = words[static_cast<size_t>(i)];
    before[i] = words[static_cast<size_t>(i + 3)];
    before_id[i] = words[static_cast<size_t>(i + 6)];
  }
  return true;
}

bool read_state(store::Store& db, std::string after[3], std::string before[3],
                std::string before_id[3], bool* has) {
  std::optional<std::string> value;
  *has = false;
  if (!store::GetMeta(db, kFilesKey, &value).ok()) return false;
  if (value) *has = parse_state(*value, after, before, before_id);
  return true;
}

// The identities of the three files in dir, "-" for one that is not there.
void identities(const std::string& dir, std::string id[3]) {
  for (int i = 0; i < 3; ++i) {
    id[i] = platform::DosFileIdentity(dir + kFileNames[i]);
    if (id[i].empty()) id[i] = "-";
  }
}

std::string& image_of(Images& images, int i) {
  return i == 0 ? images.dat : i == 1 ? images.tim : images.usr;
}
const std::string& image_of(const Images& images, int i) {
  return i == 0 ? images.dat : i == 1 ? images.tim : images.usr;
}

std::string as_bytes(std::span<const uint8_t> data) {
  return std::string(reinterpret_cast<const char*>(data.data()), data.size());
}

std::span<const uint8_t> as_span(const std::string& bytes) {
  return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

// The wall an image holds (the empty wall for none), with times.
Wall wall_of(const std::string& dat, const WallTimes& times) {
  if (dat.size() != kWallSize) return Wall{};
  return WallOfRecord(std::span<const uint8_t, kWallSize>(as_span(dat).first<kWallSize>()), times);
}

WallTimes times_of(const std::string& tim) { return TimesOfRecord(as_span(tim)); }

store::Kind kind_of_signature(const Line& line) {
  return Signature(line) == kAnonymousName ? store::Kind::kAnonymous : store::Kind::kName;
}

bool same_line(const store::Line& a, const store::Line& b) {
  if (a.author != b.author || a.cells.size() != b.cells.size()) return false;
  for (size_t i = 0; i < a.cells.size(); ++i)
    if (a.cells[i].ch != b.cells[i].ch || a.cells[i].colour != b.cells[i].colour) return false;
  return true;
}

// The writer list of a TESKORN.USR image, entry by entry up to the last one
// in use.
std::vector<store::Writer> writers_of(const std::string& usr) {
  std::vector<store::Writer> out;
  if (usr.size() != kWriterListSize) return out;
  auto list = as_span(usr);
  size_t used = 0;
  for (size_t i = 0; i < static_cast<size_t>(kWriterEntries); ++i) {
    size_t at = i * kEntrySize;
    uint8_t length = std::min<uint8_t>(list[at + kEntryName], kEntryNameMax);
    store::Writer w;
    w.name = as_bytes(list.subspan(at + kEntryName + 1, length));
    w.lines = static_cast<uint16_t>(list[at + kEntryLines] | list[at + kEntryLines + 1] << 8);
    out.push_back(std::move(w));
    if (length) used = i + 1;
  }
  out.resize(used);
  return out;
}

// The lines of a wall image taken into the store: each line in use that is
// not one of the store's newest shown lines already (the same characters,
// colours and signature) enters with the time given (times[i], 0 unknown).
// The times the wall's lines have in the store afterwards go to *kept.
bool take_wall(Unit& unit, const std::string& dat, const WallTimes& times, int max_lines,
               WallTimes* kept) {
  Wall wall = wall_of(dat, times);
  *kept = WallTimes{};
  std::vector<store::Line> shown;
  if (!store::NewestShown(unit.db, kWallLines, shown).ok()) return false;
  std::vector<bool> matched(shown.size(), false);
  int in_use = LinesInUse(wall, max_lines);
  for (int i = 0; i < in_use; ++i) {
    const Line& line = wall.lines[static_cast<size_t>(i)];
    store::Line l = StoreLineOf(line, kind_of_signature(line), 0);
    bool found = false;
    for (size_t k = 0; k < shown.size() && !found; ++k) {
      if (matched[k] || !same_line(shown[k], l)) continue;
      matched[k] = found = true;
      (*kept)[static_cast<size_t>(i)] = shown[k].time.value_or(0);
    }
    if (found) continue;
    if (line.time) l.time = line.time;
    if (!store::AddLine(unit.db, l).ok()) return false;
    (*kept)[static_cast<size_t>(i)] = line.time;
  }
  return true;
}

// The reader's files with those that are behind the store (as state says
// of them, id being the files' identities) taken from db. Without db,
// false when one would need it; nothing is changed then.
bool correct_with(const ReaderState& state, Images& disk, const bool wanted[3],
                  const std::string id[3], store::Store* db) {
  if (!state.has) return true;
  std::string d[3];
  bool behind[3];
  for (int i = 0; i < 3; ++i) {
    d[i] = digest(image_of(disk, i));
    behind[i] = d[i] == state.before[i] && id[i] == state.before_id[i];
  }
  // A wall that is neither written nor replaced by the store is someone
  // else's: its times are unknown.
  bool foreign_dat = d[0] != state.after[0] && !behind[0];
  for (int i = 0; i < 3; ++i) {
    bool needed =
        wanted[i] && d[i] != state.after[i] && !(i == 1 && foreign_dat) && (behind[i] || i == 1);
    if (needed && !db) return false;
  }
  for (int i = 0; i < 3; ++i) {
    if (!wanted[i] || d[i] == state.after[i]) continue;
    if (i == 1 && foreign_dat) {
      disk.tim.clear();
      continue;
    }
    if (!behind[i] && i != 1) continue;
    std::optional<std::string> stored;
    if (store::GetMeta(*db, kImageKeys[i], &stored).ok() && stored &&
        digest(*stored) == state.after[i])
      image_of(disk, i) = *stored;
  }
  return true;
}

bool fail_unit(Unit& unit, const store::StoreResult& r) {
  unit.message = r.message;
  note_once("LINER: the wall's store " + unit.db.path + " failed (" +
            std::string(store::StoreErrorName(r.error)) + ": " + r.message + ")");
  store::RollbackUnit(unit.db);
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// LINER.INI's [wall] section.

StorePlace ParseWallSection(std::string_view text, std::string_view file, std::string_view dir) {
  StorePlace place;
  place.path = with_separator(dir) + std::string(store::kStoreName);
  if (textutil::LowerAscii(text).find("[wall]") == std::string::npos) return place;
  auto bad = [&](const std::string& what) {
    place.path.clear();
    place.message = std::string(file) + ": " + what + "; the wall goes on without its store";
    return place;
  };
  textutil::IniSection section = textutil::ReadIniSection(text, "wall");
  if (section.error_line != 0)
    return bad("line " + std::to_string(section.error_line) + " cannot be read");
  std::vector<std::string> seen;
  for (const auto& [key, value] : section.keys) {
    if (std::find(seen.begin(), seen.end(), key) != seen.end())
      return bad("key '" + shown(key) + "' value '" + shown(value) + "': given twice");
    seen.push_back(key);
    if (key == "store") {
      bool control = std::any_of(value.begin(), value.end(), [](char c) {
        return static_cast<uint8_t>(c) < 0x20 || c == 0x7F;
      });
      if (value.empty() || control)
        return bad("key 'store' value '" + shown(value) + "': no usable file named");
      place.path = value.front() == '/' ? value : with_separator(dir) + value;
      continue;
    }
    if (std::find(std::begin(kReservedKeys), std::end(kReservedKeys), key) !=
        std::end(kReservedKeys))
      continue;
    return bad("unknown key '" + shown(key) + "' (value '" + shown(value) + "')");
  }
  return place;
}

const StorePlace& WallStorePlace(std::string_view dir) {
  std::string d = with_separator(dir);
  if (room.dir == d && (!room.place.path.empty() || !room.place.message.empty())) return room.place;
  room.dir = d;
  room.seen = ReaderState{};
  std::vector<uint8_t> data;
  std::string ini = d + std::string(kIni);
  if (platform::DosReadFile(ini, data, platform::OpenMode::kReadShared, 1 << 20) != platform::kOk)
    data.clear();
  room.place = ParseWallSection(as_bytes(data), ini, d);
  return room.place;
}

void ResetWallStore() { room = StoreRoom{}; }

bool ReadNetworkValue(std::string_view dir, std::string_view key, std::optional<std::string>* value,
                      std::string* message) {
  value->reset();
  const StorePlace& place = WallStorePlace(dir);
  if (place.path.empty()) {
    *message = place.message;
    room.noted = true;  // the caller's line is the run's one about the store
    return false;
  }
  store::Store db;
  store::StoreResult r = store::OpenStore(db, place.path);
  if (r.ok()) r = store::GetMeta(db, key, value);
  if (!r.ok()) {
    *message = "the wall's store " + platform::ResolvePath(place.path) + " cannot be used (" +
               std::string(store::StoreErrorName(r.error)) + ": " + r.message + ")";
    room.noted = true;
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// A wall line and the store's lines.

store::Line StoreLineOf(const Line& line, store::Kind kind, int node) {
  store::Line l;
  for (const Cell& c : line.cells) {
    if (c.ch == kEmptyCell) break;
    l.cells.push_back({c.ch, c.colour});
  }
  l.author = Signature(line);
  l.kind = kind;
  l.node = node;
  if (line.time) l.time = line.time;
  return l;
}

Line WallLineOf(const store::Line& l) {
  Line line;
  Sign(line, l.author);
  for (size_t i = 0; i < l.cells.size() && i < line.cells.size(); ++i)
    line.cells[i] = {l.cells[i].ch, l.cells[i].colour};
  line.time = l.time.value_or(0);
  return line;
}

bool SameLine(const Line& line, const store::Line& l) {
  if (Signature(line) != l.author) return false;
  size_t n = 0;
  while (n < line.cells.size() && line.cells[n].ch != kEmptyCell) ++n;
  if (n != l.cells.size()) return false;
  for (size_t i = 0; i < n; ++i)
    if (line.cells[i].ch != l.cells[i].ch || line.cells[i].colour != l.cells[i].colour)
      return false;
  return true;
}

// ---------------------------------------------------------------------------
// The units.

namespace wallstore {

std::string Digest(std::string_view bytes) { return digest(bytes); }

std::string FileIn(std::string_view dir, std::string_view name) {
  std::string path(dir);
  if (!path.empty() && path.back() != '/') path += '/';
  return path + std::string(name);
}

std::string RawFile(const std::string& path) {
  std::vector<uint8_t> data;
  if (platform::DosReadFile(path, data, platform::OpenMode::kReadShared, kWriterListSize + 1) !=
      platform::kOk)
    return {};
  return std::string(data.begin(), data.end());
}

bool BeginWallUnit(Unit& unit, std::string_view dir) {
  const StorePlace& place = WallStorePlace(dir);
  if (place.path.empty()) {
    unit.message = place.message;
    note_once("LINER: " + place.message);
    return false;
  }
  unit.dir = with_separator(dir);
  store::StoreResult r = store::OpenStore(unit.db, place.path);
  if (r.ok()) r = store::BeginUnit(unit.db);
  if (r.ok() && !read_state(unit.db, unit.after, unit.before, unit.before_id, &unit.has_state))
    r = {store::StoreError::kDamaged, "its state cannot be read"};
  if (r.ok()) return true;
  unit.message = r.message;
  note_once("LINER: the wall's store " + platform::ResolvePath(place.path) + " cannot be used (" +
            std::string(store::StoreErrorName(r.error)) + ": " + r.message +
            "); the wall goes on with its files alone");
  store::CloseStore(unit.db);
  return false;
}

bool CatchUp(Unit& unit, Images& disk, int max_lines) {
  WallTimes kept{};
  identities(unit.dir, unit.id);
  if (!unit.has_state) {
    // The store's first unit: the wall as it stands, with the times its
    // TESKORN.TIM holds (none without the wall), and the writer list.
    WallTimes times = disk.dat.empty() ? WallTimes{} : times_of(disk.tim);
    if (!take_wall(unit, disk.dat, times, max_lines, &kept))
      return fail_unit(unit, {store::StoreError::kFailed, "taking the wall in"});
    if (store::StoreResult r = store::SetWriters(unit.db, writers_of(disk.usr)); !r.ok())
      return fail_unit(unit, r);
    return true;
  }
  std::string image[3];
  bool adopted_dat = false;
  for (int i = 0; i < 3; ++i) {
    std::string d = digest(image_of(disk, i));
    if (d == unit.after[i]) continue;
    std::optional<std::string> stored;
    if (store::StoreResult r = store::GetMeta(unit.db, kImageKeys[i], &stored); !r.ok())
      return fail_unit(unit, r);
    bool behind = d == unit.before[i] && unit.id[i] == unit.before_id[i] && stored &&
                  digest(*stored) == unit.after[i];
    if (i == 1 && !adopted_dat) behind = stored && digest(*stored) == unit.after[i];
    if (behind) {
      image_of(disk, i) = *stored;
      continue;
    }
    if (i == 0) {
      // A wall another program or the sysop wrote: its lines as they stand.
      adopted_dat = true;
      if (!take_wall(unit, disk.dat, WallTimes{}, max_lines, &kept))
        return fail_unit(unit, {store::StoreError::kFailed, "taking the wall in"});
    } else if (i == 2) {
      if (store::StoreResult r = store::SetWriters(unit.db, writers_of(disk.usr)); !r.ok())
        return fail_unit(unit, r);
    }
  }
  // An adopted wall's times are those its lines have in the store.
  if (adopted_dat) disk.tim = as_bytes(RecordOfTimes(kept));
  return true;
}

bool CommitWallUnit(Unit& unit, const Images& replaced, const Images& written,
                    std::vector<store::Line>& added, const NetworkValues* network) {
  store::StoreResult r;
  for (store::Line& l : added)
    if (r = store::AddLine(unit.db, l); !r.ok()) return fail_unit(unit, r);
  int64_t now = platform::ClockNow() / 1'000'000'000;
  if (network) {
    for (const store::Taken& t : network->taken)
      if (r = store::AddTaken(unit.db, t, now); !r.ok()) return fail_unit(unit, r);
    if (network->meta)
      for (const auto& [key, value] : *network->meta)
        if (r = store::SetMeta(unit.db, key, value); !r.ok()) return fail_unit(unit, r);
  }
  if (r = store::SetWriters(unit.db, writers_of(written.usr)); !r.ok()) return fail_unit(unit, r);
  std::string state;
  for (int i = 0; i < 3; ++i) {
    const std::string& image = image_of(written, i);
    std::string d = digest(image);
    state += d + " ";
    // Only an image that changed is written again.
    if (unit.has_state && d == unit.after[i]) continue;
    if (r = store::SetMeta(unit.db, kImageKeys[i], image); !r.ok()) return fail_unit(unit, r);
  }
  for (int i = 0; i < 3; ++i) state += digest(image_of(replaced, i)) + " ";
  for (int i = 0; i < 3; ++i) state += unit.id[i] + (i < 2 ? " " : "");
  if (r = store::SetMeta(unit.db, kFilesKey, state); !r.ok()) return fail_unit(unit, r);
  if (r = store::BumpGeneration(unit.db, nullptr); !r.ok()) return fail_unit(unit, r);
  if (r = store::CommitUnit(unit.db); !r.ok()) return fail_unit(unit, r);
  room.seen = ReaderState{};
  store::CloseStore(unit.db);
  return true;
}

bool TakenBefore(Unit& unit, const store::Taken& taken, bool* failed) {
  bool before = false;
  if (store::StoreResult r = store::IsTaken(unit.db, taken, &before); !r.ok()) {
    *failed = true;
    fail_unit(unit, r);
    return false;
  }
  return before;
}

bool ValuesDiffer(Unit& unit, const std::vector<std::pair<std::string, std::string>>& meta,
                  bool* failed) {
  for (const auto& [key, value] : meta) {
    std::optional<std::string> stored;
    if (store::StoreResult r = store::GetMeta(unit.db, key, &stored); !r.ok()) {
      *failed = true;
      fail_unit(unit, r);
      return false;
    }
    if (stored != value) return true;
  }
  return false;
}

void CorrectForReader(std::string_view dir, Images& disk, const bool wanted[3]) {
  const StorePlace& place = WallStorePlace(dir);
  if (place.path.empty()) return;
  std::string id[3];
  identities(with_separator(dir), id);
  // What an earlier read of this run found serves as long as every file
  // is as it says: only a file it finds behind needs the store itself.
  if (room.seen.loaded && correct_with(room.seen, disk, wanted, id, nullptr)) return;
  // No store yet: nothing to look at, and nothing is created for a reader.
  platform::FileKind kind = platform::FileKind::kMissing;
  if (platform::DosFileKind(place.path, kind) != platform::kOk ||
      kind == platform::FileKind::kMissing)
    return;
  store::Store db;
  store::StoreResult r = store::OpenStoreReadOnly(db, place.path);
  ReaderState state;
  if (r.ok() && !read_state(db, state.after, state.before, state.before_id, &state.has))
    r = {store::StoreError::kDamaged, "its state cannot be read"};
  if (!r.ok()) {
    note_once("LINER: the wall's store " + db.path + " cannot be read (" +
              std::string(store::StoreErrorName(r.error)) + ": " + r.message +
              "); the wall's files are read alone");
    return;
  }
  state.loaded = true;
  room.seen = state;
  correct_with(state, disk, wanted, id, &db);
}

}  // namespace wallstore
}  // namespace liner
