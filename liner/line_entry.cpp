// Writing a line: room is made at the bottom of the wall (the oldest line
// scrolls out of a full wall), the caller types the line in place with a
// colour per character chosen with the arrow keys, and then chooses Save or
// Abort and the signature: name, handle or the anonymous one. Lines signed
// with the name or the handle are counted in the writer list. An empty or
// aborted entry puts the wall back exactly as it was.
#include <algorithm>
#include <optional>

#include "door/call/ra_records.h"
#include "door/door.h"
#include "liner/liner.h"
#include "platform/platform.h"

namespace liner {
namespace {

namespace ei = door::exitinfo;

// Goes to the start of the row, paints it over in light grey blanks and goes
// back to its start.
void blank_row(int row) {
  door::DoorGotoXY(Cfg(kLinesX), row);
  SetColour(7, 0);
  door::Write(textutil::CharString(' ', WallLineLength()));
  door::DoorGotoXY(Cfg(kLinesX), row);
}

// Reads keys until one of choices (upper-cased) or Enter comes. An extended
// key is one key: its scan code is taken with it and never read as a letter.
uint8_t ask(std::string_view choices) {
  for (;;) {
    uint8_t key = door::DoorReadKey();
    if (key == 0) {
      door::DoorReadKey();
      continue;
    }
    key = textutil::UpCaseChar(key);
    if (key == kKeyEnter || choices.find(static_cast<char>(key)) != std::string_view::npos)
      return key;
  }
}

// The caller's characters and the fill, shown as they are.
void write_literal(std::string_view text) { door::Write(door::LiteralText(text)); }

// The edit field's fill character. One below 32 (a hand-made record) would
// be dropped by the literal path and leave its cell unwritten, which puts
// Backspace's cursor moves out of step: such a fill shows as a blank.
uint8_t fill_char() {
  uint8_t c = Cfg(kEditChar);
  return c < 0x20 ? ' ' : c;
}

// A line the limits refuse: why, on the entry's row, until a key.
void refuse(int row, const std::string& why) {
  blank_row(row);
  door::Write("`a12:Not saved: `a15:" + why + "`a7:. Press a key");
  if (door::DoorReadKey() == 0) door::DoorReadKey();
}

void put_back_scrolled(Wall& wall, const Line& first) {
  for (int i = WallMaxLines(); i >= 2; --i)
    wall.lines[static_cast<size_t>(i - 1)] = wall.lines[static_cast<size_t>(i - 2)];
  wall.lines[0] = first;
}

// An entry that saves nothing, aborted or refused: a scrolled wall moves
// back down with its oldest line on top again, else the entry's line is
// left as 255s; then the wall is handed back.
void leave_unsaved(Wall& wall, bool scrolled, const Line& first, Line& line) {
  if (scrolled) {
    put_back_scrolled(wall, first);
  } else {
    line.signature.fill(0xFF);
    line.cells.fill(Cell{0xFF, 0xFF});
  }
  ShowWall(wall);
}

}  // namespace

void LineEditor(int x, int y, int w, Line& line) {
  uint8_t colour = Cfg(kDefaultColor);
  door::DoorGotoXY(x, y);
  SetColour(Cfg(kEditFg), Cfg(kEditBg));
  // The fill character is written as a literal: a backquote (96) as the
  // fill would otherwise start display codes and swallow the text after it.
  write_literal(textutil::CharString(fill_char(), w));
  door::DoorGotoXY(x, y);
  int pos = 1;
  for (;;) {
    door::DoorGotoXY(Cfg(kColorBarX) + 1, Cfg(kColorBarY));
    door::Write("`a8:[");
    SetColour(colour, 0);
    door::Write("CURRENT COLOR");
    door::Write("`a8:]");
    door::DoorGotoXY(x + pos - 1, y);
    uint8_t key = door::DoorReadKey();
    if (key == 0) {
      switch (door::DoorReadKey()) {
        case kScanUp: colour = colour >= 15 ? 1 : colour + 1; break;
        case kScanDown: colour = colour <= 1 ? 15 : colour - 1; break;
        case kScanRight:
        case kScanLeft:
          if (colour < 8)
            colour += 8;
          else if (colour > 8)
            colour -= 8;
          break;
        default: break;
      }
    } else if (key == kKeyBackspace) {
      if (door::DoorWhereX() == x || pos <= 1) continue;
      door::DoorGotoXY(door::DoorWhereX() - 1, door::DoorWhereY());
      SetColour(Cfg(kEditFg), Cfg(kEditBg));
      char fill = static_cast<char>(fill_char());
      write_literal(std::string_view(&fill, 1));
      door::DoorGotoXY(door::DoorWhereX() - 1, door::DoorWhereY());
      --pos;
      line.cells[static_cast<size_t>(pos - 1)] = Cell{};
    } else if (key == kKeyEnter) {
      return;
    } else if (key >= 32 && key != kEmptyCell) {
      // 255 marks an empty cell in the wall file, so it cannot be a character.
      // A field that runs past column 80 never puts the cursor on x + w, so
      // the count of characters ends it as well.
      if (door::DoorWhereX() == x + w || pos > w) continue;
      line.cells[static_cast<size_t>(pos - 1)] = {key, colour};
      SetColour(colour, 0);
      char c = static_cast<char>(key);
      write_literal(std::string_view(&c, 1));
      ++pos;
    }
  }
}

// The entry works on a copy of the shown wall and hands it back as it
// leaves it: an empty entry keeps the cells it typed over, and an aborted
// one its line of 255s, as the wall in memory always kept them.
void WriteALine() {
  Wall wall = ShownWall();
  int max = WallMaxLines();
  int k = LinesInUse(wall, max);
  bool scrolled = k >= max;
  Line first;
  int edit_line = k + 1;
  if (scrolled) {
    first = wall.lines[0];
    ScrollWallUp(wall, max);
    edit_line = max;
  }
  DrawLinesView(wall);

  int row = Cfg(kLinesY) + edit_line - 1;
  Line& line = wall.lines[static_cast<size_t>(edit_line - 1)];
  LineEditor(Cfg(kLinesX), row, WallLineLength(), line);

  if (!LineInUse(line)) {
    if (scrolled) put_back_scrolled(wall, first);
    ShowWall(wall);
    return;
  }

  blank_row(row);
  door::Write("`a7:[`a15:S`a7:]ave/[`a15:A`a7:]bort");
  uint8_t answer = ask("SA");
  if (answer == 'A') {
    leave_unsaved(wall, scrolled, first, line);
    return;
  }

  blank_row(row);
  door::Write("[`a15:N`a7:]ame/[`a15:H`a7:]andle/[`a15:A`a7:]nonymous");
  store::Kind kind = store::Kind::kName;
  std::optional<Text> counted;
  switch (ask("NHA")) {
    case 'H': {
      Text handle = textutil::GetText(door::state.ExitInfo, ei::kHandle, ei::kHandleMax);
      Sign(line, handle);
      counted = handle;
      kind = store::Kind::kHandle;
      break;
    }
    case 'A':
      Sign(line, kAnonymousName);
      kind = store::Kind::kAnonymous;
      break;
    default: {
      Text name = textutil::GetText(door::state.ExitInfo, ei::kUserName, ei::kUserNameMax);
      Sign(line, name);
      counted = name;
      break;
    }
  }
  if (std::string why = RefusalAtEntry(line, kind); !why.empty()) {
    // Nothing is saved: the wall as an aborted entry leaves it.
    refuse(row, why);
    leave_unsaved(wall, scrolled, first, line);
    return;
  }
  if (counted) CountLineFor(*counted);
  KeepSavedLine(line, kind);
  ShowWall(wall);
  run.WrittenThisRun = true;
}

}  // namespace liner
