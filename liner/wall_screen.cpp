// The main screen over the backdrop: the wall as lines or as who wrote them,
// the top-ten writers fading in, and the five-item lightbar menu with its
// animated key prompt. Positions and colours come from TESKORN.CFG; all
// drawing goes through the door, so the caller and the local screen agree
// (a prompt frame the line has no time for is left out on both). The
// prompt's frames are the same texts every time: they go out as prepared
// texts, so the door's pipeline works each of them out once per call.
// What callers wrote (wall characters, signatures, the writers' names) goes
// out through door::LiteralText: it shows as typed, never as the door's
// codes or as controls on the terminals of those who view the wall.
#include <algorithm>

#include "door/door.h"
#include "liner/liner.h"
#include "platform/platform.h"

namespace liner {
namespace {

constexpr const char* kItems[5] = {
    "    Write Line     ", "  Toggle Writers   ", " Info About Liner  ",
    "       Help        ", "       Quit        ",
};

// The key prompt, six frames; 1Eh and 1Fh are the up and down triangles.
constexpr const char* kPromptFrames[6] = {
    "`a8:[\x1E],[\x1F],[ENTER]",
    "`a7:[\x1E],`a8:[\x1F],[ENTER]",
    "`a15:[`a7:\x1E`a15:]`a7:,[\x1F],`a8:[ENTER]",
    "`a7:[\x1E],`a15:[`a7:\x1F`a15:]`a7:,[ENTER]",
    "`a8:[\x1E],`a7:[\x1F],`a15:[`a7:ENTER`a15:]",
    "`a8:[\x1E],[\x1F],`a7:[ENTER]",
};
constexpr const char* kConfirmUp = "`a15:[`a14:\x1E`a15:]`a7:,[\x1F],`a8:[ENTER]";
constexpr const char* kConfirmDown = "`a7:[\x1E],`a15:[`a14:\x1F`a15:]`a7:,[ENTER]";
constexpr const char* kConfirmEnter = "`a8:[\x1E]`a7:,[\x1F],`a15:[`a14:ENTER`a15:]";

enum class MenuKey { kUp, kDown, kEnter, kOther, kModerate };

// Whether the literal path shows a wall cell's character: one below 32 is
// dropped, so its cell is skipped with its colour and takes no place.
bool shown_cell(uint8_t ch) { return ch >= 0x20; }

void write_char(uint8_t ch) {
  char c = static_cast<char>(ch);
  door::Write(door::LiteralText(std::string_view(&c, 1)));
}

// Blanks the rest of a wall row up to its last column. A layout whose rows
// run past column 80 is blanked up to column 79 only: writing in column 80
// would move the cursor to the next row and the row would never end.
void blank_rest_of_row(int row) {
  int end = std::min(Cfg(kLinesX) + WallLineLength(), platform::kScreenCols);
  if (door::DoorWhereY() == row && door::DoorWhereX() < end)
    door::Write(textutil::CharString(' ', end - door::DoorWhereX()));
}

void item_colour(int item) {
  if (item == 1 && run.WrittenThisRun)
    SetColour(Cfg(kTextDisabledFg), Cfg(kTextDisabledBg));
  else
    SetColour(Cfg(kTextNormalFg), Cfg(kTextNormalBg));
}

void go_to_prompt() { door::DoorGotoXY(Cfg(kMenuX) + 2, Cfg(kMenuY) + 6); }

// The key read_menu_key read last: its byte, and the scan code after a 0.
struct OtherKey {
  uint8_t key = 0;
  uint8_t scan = 0;
};
OtherKey other;

MenuKey read_menu_key() {
  int frame = 1;
  for (;;) {
    // A frame whose time comes while the line is still sending what went
    // before is left out, and the animation goes on with the frame of the
    // moment: a slow line never carries stale frames ahead of a key.
    if (door::LineFreeForFrame()) {
      go_to_prompt();
      door::WritePrepared(kPromptFrames[frame - 1]);
    }
    if (door::DoorKeyPressed()) break;
    // The sysop's key for the moderator's hand, taken by its handler.
    if (SysopAskedToModerate()) {
      other = {};
      return MenuKey::kModerate;
    }
    door::DoorDelay(100);
    frame = frame == 6 ? 1 : frame + 1;
  }
  uint8_t key = door::DoorReadKey();
  other = {key, 0};
  if (key == kKeyEnter) {
    go_to_prompt();
    door::Write(kConfirmEnter);
    door::DoorDelay(200);
    return MenuKey::kEnter;
  }
  if (key != 0) return MenuKey::kOther;
  uint8_t scan = door::DoorReadKey();
  other.scan = scan;
  if (scan != kScanUp && scan != kScanDown) return MenuKey::kOther;
  go_to_prompt();
  door::Write(scan == kScanUp ? kConfirmUp : kConfirmDown);
  door::DoorDelay(200);
  return scan == kScanUp ? MenuKey::kUp : MenuKey::kDown;
}

}  // namespace

void DrawLinesView() { DrawLinesView(ShownWall()); }

void DrawLinesView(const Wall& wall) {
  int k = LinesInUse(wall, WallMaxLines());
  int length = WallLineLength();
  for (int i = 1; i <= k; ++i) {
    const auto& cells = wall.lines[static_cast<size_t>(i - 1)].cells;
    int n = 0;
    for (const Cell& cell : cells)
      if (cell.ch != kEmptyCell) ++n;
    // A line stored while LineLength was larger shows what fits.
    n = std::min(n, length);
    auto cell = [&](int j) { return cells[static_cast<size_t>(j - 1)]; };
    // Centred on what is shown: dropped cells take no place.
    int shown = 0;
    for (int j = 1; j <= n; ++j)
      if (shown_cell(cell(j).ch)) ++shown;
    int row = Cfg(kLinesY) + i - 1;
    door::DoorGotoXY(Cfg(kLinesX), row);
    bool centred = Cfg(kCenterText) != 0;
    if (centred) {
      SetColour(7, 0);
      door::Write(textutil::CharString(' ', length / 2 - shown / 2));
    } else {
      SetColour(Cfg(kDefaultColor), 0);
    }
    for (int j = 1; j <= n; ++j) {
      if (!shown_cell(cell(j).ch)) continue;
      SetColour(cell(j).colour, 0);
      write_char(cell(j).ch);
    }
    if (!centred) SetColour(7, 0);
    blank_rest_of_row(row);
  }
}

void DrawWritersView() {
  int k = LinesInUse();
  uint8_t colour = Cfg(kDefaultColor);
  for (int i = 1; i <= k; ++i) {
    Text author = Signature(ShownWall().lines[static_cast<size_t>(i - 1)]);
    door::DoorGotoXY(Cfg(kLinesX), Cfg(kLinesY) + i - 1);
    SetColour(colour, 0);
    door::WriteLn("`a7:[ `a" + textutil::IntToText(colour) + ":" +
                  door::LiteralText(textutil::UpperText(author)) + "`a7: ]");
  }
}

void DrawTopTen() {
  auto list = WriterList();
  for (int i = 1; i <= 10; ++i) {
    size_t at = static_cast<size_t>(i - 1) * kEntrySize;
    if (at + kEntrySize > list.size()) break;  // the rest are free
    Text name = textutil::GetText(list, at + kEntryName, kEntryNameMax);
    if (name.empty()) continue;
    int x = Cfg(kTopTenX);
    int y = Cfg(kTopTenY) + i - 1;
    for (uint8_t shade : {uint8_t{8}, uint8_t{7}, uint8_t{15}}) {
      door::DoorGotoXY(x, y);
      SetColour(shade, 0);
      door::Write(door::LiteralText(name) + " ");
      door::DoorDelay(50);
    }
    SetColour(7, 0);
    door::Write("[");
    SetColour(8, 0);
    door::Write(textutil::IntToText(textutil::GetWord(list, at + kEntryLines)));
    SetColour(7, 0);
    door::WriteLn("]");
  }
}

int RunMenu() {
  int x = Cfg(kMenuX);
  int y = Cfg(kMenuY);
  auto draw_items = [&] {
    for (int i = 1; i <= 5; ++i) {
      door::DoorGotoXY(x, y + i - 1);
      item_colour(i);
      door::WriteLn(kItems[i - 1]);
    }
  };
  draw_items();
  for (;;) {
    int& choice = run.MenuChoice;
    int& previous = run.PreviousChoice;
    if (choice != previous) {
      item_colour(previous);
      door::DoorGotoXY(x, y + previous - 1);
      door::WriteLn(kItems[previous - 1]);
    }
    if (choice == 1 && run.WrittenThisRun)
      SetColour(Cfg(kMenuDisabledFg), Cfg(kMenuDisabledBg));
    else
      SetColour(Cfg(kMenuNormalFg), Cfg(kMenuNormalBg));
    door::DoorGotoXY(x, y + choice - 1);
    door::WriteLn(kItems[choice - 1]);
    door::DoorGotoXY(x, y + choice - 1);
    previous = choice;
    MenuKey key = read_menu_key();
    // Any menu key leaves a page of the archive for the newest wall first;
    // the newest wall is drawn over the backdrop, and the menu again on it.
    bool paging = WallPaging();
    bool other_key = key == MenuKey::kOther || key == MenuKey::kModerate;
    // The sysop's Alt-D may have come with any key; Ctrl-D is a key itself.
    if (ModeratorAsked(other_key ? other.key : 0)) {
      if (!run.ShowWriters) {
        EndWallPaging();
        ModerateWall();
        draw_items();
      }
      continue;
    }
    if (!other_key) EndWallPaging();
    if (key == MenuKey::kOther && !run.ShowWriters) WallPagingKey(other.key, other.scan);
    if (paging && !WallPaging()) draw_items();
    switch (key) {
      case MenuKey::kDown: choice = choice == 5 ? 1 : choice + 1; break;
      case MenuKey::kUp: choice = choice == 1 ? 5 : choice - 1; break;
      case MenuKey::kEnter: return choice;
      case MenuKey::kOther:
      case MenuKey::kModerate: break;
    }
  }
}

}  // namespace liner
