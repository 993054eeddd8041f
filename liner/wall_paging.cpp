// The wall's archive in the lines view: PgUp and PgDn (Ctrl-R and Ctrl-C
// from BBS terminals) page the wall rows back and forward through the
// lines the store keeps shown, a wall's worth at a time, in the layout,
// colours and centring of the wall itself. While a page of the archive is
// on screen, the row the layout leaves free below the wall (or above it)
// tells which lines and dates are shown. Home, End or any menu key goes
// back to the newest wall, redrawn as after any change of the wall.
//
// The store is opened read-only for each page and closed again; without a
// store, or with no more lines than one wall, the keys do nothing.
#include <algorithm>
#include <cstdio>

#include "door/door.h"
#include "liner/liner.h"
#include "platform/platform.h"

namespace liner {
namespace {

constexpr uint8_t kCtrlR = 0x12;
constexpr uint8_t kCtrlC = 0x03;
constexpr uint8_t kScanPgUp = 0x49;
constexpr uint8_t kScanPgDn = 0x51;
constexpr uint8_t kScanHome = 0x47;
constexpr uint8_t kScanEnd = 0x4F;

// How far back the page on screen is: 0 is the newest wall.
struct PagingRoom {
  int64_t back = 0;
};
PagingRoom room;

// The shown lines of the archive, newest first, from the newest on: at
// least want of them, fewer only when the archive has no more.
bool shown_lines(size_t want, std::vector<store::Line>& out) {
  const StorePlace& place = WallStorePlace(door::state.ProgramDir);
  if (place.path.empty()) return false;
  platform::FileKind kind = platform::FileKind::kMissing;
  if (platform::DosFileKind(place.path, kind) != platform::kOk ||
      kind == platform::FileKind::kMissing)
    return false;
  store::Store db;
  if (!store::OpenStoreReadOnly(db, place.path).ok()) return false;
  // Removed lines come with the archive's order: ask for more until enough
  // shown ones are there.
  for (int64_t limit = static_cast<int64_t>(want) + 16;; limit *= 2) {
    store::HistoryFilter filter;
    filter.limit = limit;
    std::vector<store::Line> all;
    if (!store::History(db, filter, all).ok()) return false;
    out.clear();
    for (store::Line& l : all)
      if (l.state == store::State::kShown) out.push_back(std::move(l));
    if (out.size() >= want || static_cast<int64_t>(all.size()) < limit) return true;
  }
}

std::string date_of(const std::optional<int64_t>& time) {
  if (!time) return "?";
  platform::DateTime t = platform::LocalTimeAt(*time);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.year, t.month, t.day);
  return text;
}

// The row the layout leaves free: below the wall, else above it; 0 none.
int free_row() {
  int below = Cfg(kLinesY) + WallMaxLines();
  if (below <= platform::kScreenRows - 1) return below;
  if (Cfg(kLinesY) > 1) return Cfg(kLinesY) - 1;
  return 0;
}

// Draws the page that many lines back; false (nothing drawn) when there is
// none such. A page is always a whole wall: the oldest one ends at the
// archive's first line.
bool draw_page(int64_t back) {
  int max = WallMaxLines();
  std::vector<store::Line> lines;
  if (!shown_lines(static_cast<size_t>(back + max), lines)) return false;
  int64_t total = static_cast<int64_t>(lines.size());
  if (total <= max) return false;
  back = std::clamp<int64_t>(back, 0, total - max);
  if (back == room.back) return false;
  room.back = back;
  if (back == 0) return false;
  Wall wall;
  // Oldest first, as the wall shows its lines.
  for (int i = 0; i < max; ++i)
    wall.lines[static_cast<size_t>(i)] = WallLineOf(lines[static_cast<size_t>(back + max - 1 - i)]);
  DrawLinesView(wall);
  if (int row = free_row()) {
    const store::Line& oldest = lines[static_cast<size_t>(back + max - 1)];
    const store::Line& newest = lines[static_cast<size_t>(back)];
    // Counted back from the newest line, which is 1.
    std::string text = "Lines " + std::to_string(back + max) + " to " + std::to_string(back + 1) +
                       " back, " + date_of(oldest.time) + " to " + date_of(newest.time);
    door::DoorGotoXY(Cfg(kLinesX), row);
    SetColour(8, 0);
    int width = std::min(WallLineLength(), platform::kScreenCols - Cfg(kLinesX));
    text.resize(static_cast<size_t>(std::max(width, 0)), ' ');
    door::Write(text);
    SetColour(7, 0);
  }
  return true;
}

}  // namespace

bool WallPaging() { return room.back != 0; }

void EndWallPaging() {
  if (room.back == 0) return;
  room.back = 0;
  ShowBackdrop();
  DrawLinesView();
  DrawTopTen();
}

void WallPagingKey(uint8_t key, uint8_t scan) {
  int max = WallMaxLines();
  if (key == kCtrlR || (key == 0 && scan == kScanPgUp)) {
    draw_page(room.back + max);
  } else if (key == kCtrlC || (key == 0 && scan == kScanPgDn)) {
    if (room.back == 0) return;
    if (room.back - max <= 0) {
      EndWallPaging();
      return;
    }
    draw_page(room.back - max);
  } else if (key == 0 && (scan == kScanHome || scan == kScanEnd)) {
    EndWallPaging();
  }
}

void ResetWallPaging() { room = PagingRoom{}; }

}  // namespace liner
