// The sysop's hand on the wall: a line taken off it or put back, by id as
// the archive shows it. Each change is one unit of the wall's store under
// the wall's lock: the line is marked in the store (when, by whom, why),
// and TESKORN.DAT and TESKORN.TIM are rewritten from the store's newest
// shown lines, as a save rewrites them after its own unit. A line that
// stays on the wall keeps the bytes its record held; a line put back is
// made from what the store keeps of it.
//
// The writer list is left as it is: a removed line still counts for its
// writer in the top ten, which counts the lines written, not the lines
// standing.
#include <algorithm>

#include "door/door.h"
#include "liner/wall/wall.h"
#include "liner/wall/wall_internal.h"
#include "platform/platform.h"

namespace liner {
namespace {

using wallstore::FileIn, wallstore::RawFile;

std::span<const uint8_t> span_of(const std::string& bytes) {
  return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

template <size_t N>
std::string bytes_of(const std::array<uint8_t, N>& record) {
  return std::string(record.begin(), record.end());
}

// The wall that shows the store's newest shown lines: each one that is on
// the old wall already is taken with its bytes, the others are made anew;
// the places after them are emptied.
Wall wall_of_store(const Wall& old, const std::vector<store::Line>& shown, int max) {
  Wall wall = old;
  std::vector<bool> used(kWallLines, false);
  int in_use = LinesInUse(old, max);
  for (size_t i = 0; i < static_cast<size_t>(max); ++i) {
    Line& place = wall.lines[i];
    if (i >= shown.size()) {
      for (Cell& c : place.cells) c = Cell{};
      place.time = 0;
      continue;
    }
    bool found = false;
    for (size_t k = 0; k < static_cast<size_t>(in_use) && !found; ++k) {
      if (used[k] || !SameLine(old.lines[k], shown[i])) continue;
      used[k] = found = true;
      place = old.lines[k];
    }
    if (!found) place = WallLineOf(shown[i]);
    place.time = shown[i].time.value_or(0);
  }
  return wall;
}

}  // namespace

bool ChangeWallLines(std::string_view dir, const WallChange& change, std::string* message) {
  platform::DosFile dat;
  if (int error = LockWallFile(dat); error != platform::kOk) {
    *message =
        FileIn(dir, "TESKORN.DAT") + " cannot be locked (DOS error " + std::to_string(error) + ")";
    return false;
  }
  int max = WallMaxLines();
  wallstore::Images replaced;
  replaced.dat = RawFile(FileIn(dir, "TESKORN.DAT"));
  replaced.tim = RawFile(FileIn(dir, "TESKORN.TIM"));
  replaced.usr = RawFile(FileIn(dir, "TESKORN.USR"));
  if (replaced.dat.size() != kWallSize) replaced.dat.clear();
  wallstore::Unit unit;
  if (!wallstore::BeginWallUnit(unit, dir)) {
    platform::DosClose(dat);
    *message = unit.message.empty() ? "the wall's store cannot be had" : unit.message;
    return false;
  }
  wallstore::Images now = replaced;
  if (!wallstore::CatchUp(unit, now, max)) {
    platform::DosClose(dat);
    *message = unit.message;
    return false;
  }
  bool changed = false;
  std::string why;
  if (!change(unit.db, &changed, &why)) {
    store::RollbackUnit(unit.db);
    platform::DosClose(dat);
    *message = why;
    return false;
  }
  if (!changed) {
    store::RollbackUnit(unit.db);
    platform::DosClose(dat);
    return true;
  }
  std::vector<store::Line> shown;
  if (store::StoreResult r = store::NewestShown(unit.db, max, shown); !r.ok()) {
    store::RollbackUnit(unit.db);
    platform::DosClose(dat);
    *message = r.message;
    return false;
  }
  Wall old = now.dat.empty() ? Wall{}
                             : WallOfRecord(span_of(now.dat).first<kWallSize>(),
                                            TimesOfRecord(span_of(now.tim)));
  Wall wall = wall_of_store(old, shown, max);
  wallstore::Images written;
  written.dat = bytes_of(RecordOfWall(wall));
  written.tim = bytes_of(RecordOfTimes(TimesOfWall(wall)));
  written.usr = now.usr;
  std::vector<store::Line> none;
  if (!wallstore::CommitWallUnit(unit, replaced, written, none, nullptr)) {
    platform::DosClose(dat);
    *message = unit.message;
    return false;
  }
  bool in_place = false;
  int error = platform::ReplaceLockedFile(dat, span_of(written.dat), &in_place);
  if (error == platform::kOk) {
    std::string tim = FileIn(dir, "TESKORN.TIM");
    if (platform::ReplaceFile(tim, span_of(written.tim)) != platform::kOk) platform::DosDelete(tim);
    if (now.usr != replaced.usr && now.usr.size() == kWriterListSize)
      platform::ReplaceFile(FileIn(dir, "TESKORN.USR"), span_of(now.usr));
  }
  platform::DosClose(dat);
  if (error != platform::kOk) {
    // The store holds the change; the next save or import rewrites the file.
    *message = FileIn(dir, "TESKORN.DAT") + " cannot be written (DOS error " +
               std::to_string(error) + "); the next save rewrites it";
    return false;
  }
  return true;
}

bool RemoveWallLine(std::string_view dir, int64_t id, std::string_view by, std::string_view reason,
                    std::string* message) {
  return ChangeWallLines(
      dir,
      [&](store::Store& db, bool* changed, std::string* why) {
        store::Line line;
        store::StoreResult r = store::LineById(db, id, line);
        if (r.ok() && line.state == store::State::kRemoved) {
          *why = "line " + std::to_string(id) + " is removed already";
          return false;
        }
        int64_t now = platform::ClockNow() / 1'000'000'000;
        if (r.ok()) r = store::RemoveLine(db, id, now, by, reason);
        if (!r.ok()) {
          *why =
              r.error == store::StoreError::kNotFound ? "no line " + std::to_string(id) : r.message;
          return false;
        }
        *changed = true;
        return true;
      },
      message);
}

bool RestoreWallLine(std::string_view dir, int64_t id, std::string* message) {
  return ChangeWallLines(
      dir,
      [&](store::Store& db, bool* changed, std::string* why) {
        store::Line line;
        store::StoreResult r = store::LineById(db, id, line);
        if (r.ok() && line.state == store::State::kShown) {
          *why = "line " + std::to_string(id) + " is not removed";
          return false;
        }
        if (r.ok()) r = store::RestoreLine(db, id);
        if (!r.ok()) {
          *why =
              r.error == store::StoreError::kNotFound ? "no line " + std::to_string(id) : r.message;
          return false;
        }
        *changed = true;
        return true;
      },
      message);
}

}  // namespace liner
