// The moderator's key in the lines view: a caller whose security level is
// at or above LINER.INI's [wall] moderator presses Ctrl-D (in no menu),
// picks a line of the wall with the arrow keys and Enter, answers Yes, and
// the line is taken off the wall with the caller's name (kept in the
// archive; the log says who took which line). The local sysop has the same
// through Alt-D at the console, whatever the caller's level. Esc, or No,
// leaves everything as it was. The screen is then redrawn as after any
// change of the wall.
#include <algorithm>

#include "door/call/ra_records.h"
#include "door/door.h"
#include "liner/liner.h"
#include "platform/platform.h"

namespace liner {
namespace {

namespace ei = door::exitinfo;

constexpr uint8_t kCtrlD = 0x04;
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kScanAltD = 0x20;

struct ModeratorRoom {
  bool asked = false;  // the sysop's Alt-D, waiting for the menu
};
ModeratorRoom room;

void sysop_asks() { room.asked = true; }

// A wall row drawn as picked: black on light grey.
void draw_picked(const Wall& wall, int i) {
  const Line& line = wall.lines[static_cast<size_t>(i)];
  door::DoorGotoXY(Cfg(kLinesX), Cfg(kLinesY) + i);
  SetColour(0, 7);
  std::string text;
  for (int j = 0; j < WallLineLength(); ++j) {
    uint8_t ch = line.cells[static_cast<size_t>(j)].ch;
    text.push_back(ch == kEmptyCell || ch < 0x20 ? ' ' : static_cast<char>(ch));
  }
  door::Write(door::LiteralText(text));
  SetColour(7, 0);
}

// The row for the question: the one below the wall, else its last row.
int question_row() {
  int below = Cfg(kLinesY) + WallMaxLines();
  return below <= platform::kScreenRows - 1 ? below : Cfg(kLinesY) + WallMaxLines() - 1;
}

// The store's id of a wall line: the newest shown line like it.
int64_t id_of(const Line& line) {
  const StorePlace& place = WallStorePlace(door::state.ProgramDir);
  if (place.path.empty()) return 0;
  store::Store db;
  std::vector<store::Line> shown;
  if (!store::OpenStoreReadOnly(db, place.path).ok() ||
      !store::NewestShown(db, kWallLines, shown).ok())
    return 0;
  for (auto l = shown.rbegin(); l != shown.rend(); ++l)
    if (SameLine(line, *l)) return l->id;
  return 0;
}

uint8_t read_key(uint8_t* scan) {
  uint8_t key = door::DoorReadKey();
  *scan = key == 0 ? door::DoorReadKey() : 0;
  return key;
}

}  // namespace

void InstallModeratorKey() { door::SetSysopKey(kScanAltD, sysop_asks); }

bool ModeratorAsked(uint8_t key) {
  if (room.asked) {
    room.asked = false;
    return true;
  }
  if (key != kCtrlD) return false;
  int level = WallLimits().moderator;
  return level > 0 &&
         textutil::GetWord(door::state.ExitInfo, ei::kSecurity) >= static_cast<unsigned>(level);
}

bool SysopAskedToModerate() { return room.asked; }

void ModerateWall() {
  const Wall& wall = ShownWall();
  int k = LinesInUse();
  if (k == 0) return;
  int pick = k - 1;
  draw_picked(wall, pick);
  for (;;) {
    uint8_t scan = 0;
    uint8_t key = read_key(&scan);
    if (key == kEsc) {
      DrawLinesView();
      return;
    }
    if (key == kKeyEnter) break;
    if (key == 0 && (scan == kScanUp || scan == kScanDown)) {
      DrawLinesView();
      pick = scan == kScanUp ? (pick == 0 ? k - 1 : pick - 1) : (pick == k - 1 ? 0 : pick + 1);
      draw_picked(wall, pick);
    }
  }
  int row = question_row();
  door::DoorGotoXY(Cfg(kLinesX), row);
  door::Write("`a7:Remove this line? [`a15:Y`a7:]es/[`a15:N`a7:]o");
  uint8_t scan = 0;
  uint8_t answer = 0;
  while (answer != 'Y' && answer != 'N' && answer != kKeyEnter && answer != kEsc)
    answer = textutil::UpCaseChar(read_key(&scan));
  Line picked = wall.lines[static_cast<size_t>(pick)];
  Text name = textutil::GetText(door::state.ExitInfo, ei::kUserName, ei::kUserNameMax);
  if (answer == 'Y') {
    int64_t id = id_of(picked);
    std::string message;
    if (id == 0) {
      door::WriteLog("LINER: " + name + " could not remove a line: it is not in the wall's store");
    } else if (!RemoveWallLine(door::state.ProgramDir, id, name, "", &message)) {
      door::WriteLog("LINER: " + name + " could not remove line " + std::to_string(id) + ": " +
                     message);
    } else {
      door::WriteLog("LINER: " + name + " removed line " + std::to_string(id) + " (" +
                     textutil::PrintableText(Signature(picked), 35) + ") from the wall");
      // The wall as it now stands, with this run's own line (saved on Quit)
      // placed on it again as the entry placed it.
      LoadWall();
      if (const Line* saved = SavedLine()) {
        Wall shown = ShownWall();
        PlaceLine(shown, WallMaxLines(), *saved);
        ShowWall(shown);
      }
    }
  }
  ShowBackdrop();
  DrawLinesView();
  DrawTopTen();
}

void ResetModerator() { room = ModeratorRoom{}; }

}  // namespace liner
