// The archive for the commands without a call: the lines looked through
// with filters (the store opened read-only, so it works where nothing may
// be written), the store's thorough check together with whether the
// wall's files are in step with it, and a new store made from the wall's
// files with the old one kept aside.
#include <filesystem>
#include <system_error>

#include "door/door.h"
#include "liner/wall/wall.h"
#include "liner/wall/wall_internal.h"
#include "platform/platform.h"

namespace liner {
namespace {

using wallstore::FileIn, wallstore::RawFile;

bool exists(const std::string& path) {
  platform::FileKind kind = platform::FileKind::kMissing;
  return platform::DosFileKind(path, kind) == platform::kOk && kind != platform::FileKind::kMissing;
}

// "20270104T061500Z": now in UTC, for the name of a store kept aside.
std::string utc_stamp() {
  std::string iso = store::UtcIso(platform::ClockNow() / 1'000'000'000);
  std::string out;
  for (char c : iso)
    if (c != '-' && c != ':') out += c;
  return out;
}

}  // namespace

bool ReadHistory(std::string_view dir, const store::HistoryFilter& filter,
                 std::vector<store::Line>& lines, std::string* message) {
  const StorePlace& place = WallStorePlace(dir);
  if (place.path.empty()) {
    *message = place.message;
    return false;
  }
  store::Store db;
  store::StoreResult r = store::OpenStoreReadOnly(db, place.path);
  if (r.ok()) r = store::History(db, filter, lines);
  if (r.ok()) return true;
  if (r.error == store::StoreError::kCannotCreate) {
    *message = "no wall's store " + platform::ResolvePath(place.path) +
               " to read (the first save makes it)";
    return false;
  }
  *message = "the wall's store " + platform::ResolvePath(place.path) + " cannot be read (" +
             std::string(store::StoreErrorName(r.error)) + ": " + r.message + ")";
  return false;
}

bool CheckWallStore(std::string_view dir, std::vector<std::string>& problems, std::string* path) {
  const StorePlace& place = WallStorePlace(dir);
  if (place.path.empty()) {
    problems.push_back(place.message);
    return false;
  }
  *path = platform::ResolvePath(place.path);
  std::vector<std::string> found;
  if (!store::StoreCheck(place.path, &found).ok()) {
    if (found.empty()) found.push_back("damaged");
    for (const std::string& f : found)
      problems.push_back(f.starts_with(*path) ? f : *path + ": " + f);
    return false;
  }
  // The files as the store last wrote them: each one in step, behind (the
  // next change rewrites it) or changed since (the next change adopts it).
  wallstore::Images disk{RawFile(FileIn(dir, "TESKORN.DAT")), RawFile(FileIn(dir, "TESKORN.TIM")),
                         RawFile(FileIn(dir, "TESKORN.USR"))};
  wallstore::Images corrected = disk;
  constexpr bool kAll[3] = {true, true, true};
  wallstore::CorrectForReader(dir, corrected, kAll);
  const char* names[3] = {"TESKORN.DAT", "TESKORN.TIM", "TESKORN.USR"};
  const std::string* was[3] = {&disk.dat, &disk.tim, &disk.usr};
  const std::string* is[3] = {&corrected.dat, &corrected.tim, &corrected.usr};
  for (int i = 0; i < 3; ++i)
    if (*was[i] != *is[i])
      problems.push_back(FileIn(dir, names[i]) +
                         " is behind the store (the next save or import rewrites it)");
  return problems.empty();
}

bool RebuildWallStore(std::string_view dir, std::string* aside, std::string* message) {
  const StorePlace& place = WallStorePlace(dir);
  if (place.path.empty()) {
    *message = place.message;
    return false;
  }
  // The wall's lock keeps every node's save and import out meanwhile.
  platform::DosFile dat;
  int error = LockWallFile(dat);
  if (error != platform::kOk) {
    *message =
        FileIn(dir, "TESKORN.DAT") + " cannot be locked (DOS error " + std::to_string(error) + ")";
    return false;
  }
  std::string path = platform::ResolvePath(place.path);
  aside->clear();
  if (exists(path)) {
    *aside = path + ".bad-" + utc_stamp();
    for (const char* beside : {"", "-wal", "-shm"}) {
      std::string from = path + beside;
      if (!exists(from)) continue;
      std::error_code ec;
      std::filesystem::rename(from, *aside + beside, ec);
      if (ec) {
        *message = from + " cannot be renamed to " + *aside + beside + " (" + ec.message() + ")";
        platform::DosClose(dat);
        return false;
      }
    }
  }
  wallstore::Images disk{RawFile(FileIn(dir, "TESKORN.DAT")), RawFile(FileIn(dir, "TESKORN.TIM")),
                         RawFile(FileIn(dir, "TESKORN.USR"))};
  wallstore::Unit unit;
  std::vector<store::Line> none;
  bool made = wallstore::BeginWallUnit(unit, dir) &&
              wallstore::CatchUp(unit, disk, WallMaxLines()) &&
              wallstore::CommitWallUnit(unit, disk, disk, none, nullptr);
  platform::DosClose(dat);
  if (!made) *message = unit.message.empty() ? path + " cannot be made" : unit.message;
  return made;
}

}  // namespace liner
