// The AVATAR filter: the first stage of the output pipeline. Every byte the
// program writes passes through AvatarFilter. Ordinary bytes come straight
// back; AVATAR level 0+ sequences (0Ch, 19h ch n, 16h ...) are collected
// here, carried out on the local screen, sent to the caller unchanged and
// taken out of the text, so that the later stages never see them.
//
// The sequence being collected lives in one record, `avatar`: its bytes so
// far and the number of bytes it needs, so a sequence split over two writes
// resumes exactly where it stopped. Local effects go through the console
// operations (cursor, window, scrolling, the console text output); only the
// area fill and the character delete write video memory directly.
//
// A 16h 19h pattern may be up to 255 bytes long, so the record has room for
// 255 + 4 bytes: such a sequence is collected whole and carried out like any
// other, instead of swallowing the output that follows it.
#include <algorithm>
#include <array>

#include "door/door.h"
#include "door/door_internal.h"
#include "platform/platform.h"

namespace door {

namespace {

constexpr uint8_t kFormFeed = 0x0C;
constexpr uint8_t kLead = 0x16;    // starts every 16h command
constexpr uint8_t kRepeat = 0x19;  // 19h ch n, and 16h 19h n pattern count
constexpr size_t kMaxSequence = 255 + 4;
constexpr int kLastRowFree = 25;    // last usable row without a status line
constexpr int kLastRowStatus = 23;  // ... with one on rows 24 and 25

enum class AvatarState : uint8_t {
  Ground,   // nothing pending
  Lead,     // 16h seen, the command byte comes next
  Pattern,  // 16h 19h seen, the pattern length comes next
  Args,     // collecting up to `need` bytes
};

// The filter's state, written here only: the sequence being collected, and
// AVATAR insert mode of the local screen (set by 16h 09h; ended by the
// other commands here and by the screen operations on AVATAR terminals).
struct AvatarFilterRecord {
  AvatarState state = AvatarState::Ground;
  std::array<uint8_t, kMaxSequence> seq{};
  size_t len = 0;
  size_t need = 0;
  bool insert_mode = false;
};

AvatarFilterRecord avatar;

// Total length of the 16h command whose second byte is cmd; 0 for a byte
// that is no command (01h..0Eh are; 19h is sized by its length byte).
size_t command_length(uint8_t cmd) {
  switch (cmd) {
    case 0x01: return 3;  // attribute
    case 0x08: return 4;  // cursor to row, column
    case 0x0A:
    case 0x0B: return 7;  // scroll an area
    case 0x0C: return 5;  // fill an area with spaces
    case 0x0D: return 6;  // fill an area with a character
    default: return cmd >= 0x02 && cmd <= 0x0E ? 2 : 0;
  }
}

int last_usable_row() { return StatusPageShown() < kStatusPageOff ? kLastRowStatus : kLastRowFree; }

// Window-relative cursor step; the console ignores a step out of the window.
void step_cursor(int dx, int dy) {
  platform::GotoXY(platform::WhereX() + dx, platform::WhereY() + dy);
}

// 16h 0Ah / 0Bh: scrolls the area up (up = true) or down by n lines through
// a temporary console window. An area whose edges cross does nothing.
void scroll_area(bool up, int n, int top, int left, int bottom, int right) {
  auto at_least_one = [](int v) { return v == 0 ? 1 : v; };
  int last_row = last_usable_row();
  top = std::min(at_least_one(top), last_row);
  bottom = std::min(at_least_one(bottom), last_row);
  left = std::min(at_least_one(left), platform::kScreenCols);
  right = std::min(at_least_one(right), platform::kScreenCols);
  if (top > bottom || left > right) return;

  platform::Console& con = platform::console;
  int win_left = con.win_left, win_top = con.win_top;
  int win_right = con.win_right, win_bottom = con.win_bottom;
  int cursor_x = platform::WhereX(), cursor_y = platform::WhereY();

  platform::Window(left, top, right, bottom);
  int height = bottom - top + 1;
  if (n == 0) {
    platform::ClrScr();
  } else {
    // The same as n line feeds on the last row (up) or n inserted lines on
    // the first row (down), done at once.
    platform::ScrollWindow(1, height, up ? std::min(n, height) : -std::min(n, height));
  }
  platform::Window(win_left, win_top, win_right, win_bottom);
  platform::GotoXY(cursor_x, cursor_y);
}

// 16h 0Ch / 0Dh: ch in attr over rows x cols cells from the cursor, clipped
// to column 80 and to the last usable row. The cursor stays.
void fill_area(uint8_t attr, uint8_t ch, int rows, int cols) {
  SetBothAttrs(attr);
  int col = platform::console.cursor_x + 1;
  int row = platform::console.cursor_y + 1;
  int last_col = std::min(col + cols - 1, platform::kScreenCols);
  int last_row = std::min(row + rows - 1, last_usable_row());
  platform::FillRect(col - 1, row - 1, last_col - 1, last_row - 1, {ch, attr});
}

// 16h 0Eh: the rest of the cursor row moves one cell left over the cursor
// cell; column 80 becomes a blank in the caller's attribute. The cursor stays.
void delete_char() {
  platform::DeleteCell(platform::console.cursor_x, platform::console.cursor_y, {' ', RemoteAttr()});
}

// Writes the n-byte pattern count times to the console text output.
void repeat_pattern(const uint8_t* pattern, size_t n, int count) {
  if (n == 0 || count == 0) return;
  std::string block;
  block.reserve(n * static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) block.append(reinterpret_cast<const char*>(pattern), n);
  platform::ConsoleWrite(block);
}

// Carries out the complete sequence in avatar.seq on the local screen.
void carry_out() {
  const uint8_t* s = avatar.seq.data();
  if (s[0] == kFormFeed) {  // 0Ch: clear the window in attribute 3
    SetBothAttrs(0x03);
    platform::ClrScr();
    avatar.insert_mode = false;
    return;
  }
  if (s[0] == kRepeat) {  // 19h ch n: ch n times
    repeat_pattern(s + 1, 1, s[2]);
    return;
  }
  uint8_t cmd = s[1];
  if (cmd != 0x09 && cmd != kRepeat) avatar.insert_mode = false;
  switch (cmd) {
    case 0x01:  // 16h 01h a: attribute a without blink on both sides
      SetBothAttrs(s[2] & 0x7F);
      break;
    case 0x02:  // 16h 02h: blink on
      SetBothAttrs(CurrentAttr() | 0x80);
      break;
    case 0x03:  // 16h 03h: cursor one row up
      step_cursor(0, -1);
      break;
    case 0x04:  // 16h 04h: cursor one row down
      step_cursor(0, 1);
      break;
    case 0x05:  // 16h 05h: cursor one column left
      step_cursor(-1, 0);
      break;
    case 0x06:  // 16h 06h: cursor one column right
      step_cursor(1, 0);
      break;
    case 0x07:  // 16h 07h: clear to the end of the line
      platform::ClrEol();
      break;
    case 0x08:  // 16h 08h row col: cursor to row, column
      platform::GotoXY(s[3], s[2]);
      break;
    case 0x09:  // 16h 09h: insert mode on
      avatar.insert_mode = true;
      break;
    case 0x0A:  // 16h 0Ah n top left bottom right: scroll the area up
      scroll_area(true, s[2], s[3], s[4], s[5], s[6]);
      break;
    case 0x0B:  // 16h 0Bh n top left bottom right: scroll the area down
      scroll_area(false, s[2], s[3], s[4], s[5], s[6]);
      break;
    case 0x0C:  // 16h 0Ch attr rows cols: fill the area with blanks
      fill_area(s[2] & 0x7F, ' ', s[3], s[4]);
      break;
    case 0x0D:  // 16h 0Dh attr ch rows cols: fill the area with ch
      fill_area(s[2], s[3], s[4], s[5]);
      break;
    case 0x0E:  // 16h 0Eh: delete the character under the cursor
      delete_char();
      break;
    case kRepeat:  // 16h 19h n pattern count: the pattern count times
      repeat_pattern(s + 3, s[2], s[3 + s[2]]);
      break;
    default:  // never collected
      break;
  }
}

Text finish() {
  carry_out();
  if (avatar.seq[0] == kFormFeed) FossilSendString("\x16\x01\x03");
  FossilSendString(std::string_view(reinterpret_cast<const char*>(avatar.seq.data()), avatar.len));
  avatar.state = AvatarState::Ground;
  avatar.len = 0;
  return {};
}

}  // namespace

// Takes one byte the program wrote; returns what the later stages get.
Text AvatarFilter(uint8_t b) {
  switch (avatar.state) {
    case AvatarState::Ground:
      if (b != kFormFeed && b != kLead && b != kRepeat) return Text(1, static_cast<char>(b));
      avatar.seq[0] = b;
      avatar.len = 1;
      if (b == kFormFeed) return finish();  // 0Ch: complete at once
      if (b == kRepeat) {                   // 19h ch n
        avatar.need = 3;
        avatar.state = AvatarState::Args;
      } else {  // 16h: the command byte decides
        avatar.state = AvatarState::Lead;
      }
      return {};
    case AvatarState::Lead:
      avatar.seq[avatar.len++] = b;
      if (b == kRepeat) {  // 16h 19h: the pattern length comes next
        avatar.state = AvatarState::Pattern;
        return {};
      }
      avatar.need = command_length(b);
      if (avatar.need == 0) {  // 16h and a byte that is no command: text
        avatar.state = AvatarState::Ground;
        avatar.len = 0;
        return Text{static_cast<char>(kLead), static_cast<char>(b)};
      }
      if (avatar.need == 2) return finish();
      avatar.state = AvatarState::Args;
      return {};
    case AvatarState::Pattern:  // pattern length n: n bytes and a count follow
      avatar.seq[avatar.len++] = b;
      avatar.need = b + 4u;
      avatar.state = AvatarState::Args;
      return {};
    case AvatarState::Args:  // parameter bytes until the sequence is whole
      avatar.seq[avatar.len++] = b;
      if (avatar.len == avatar.need) return finish();
      return {};
  }
  return {};
}

bool AvatarFilterIdle() { return avatar.state == AvatarState::Ground; }

bool AvatarInsertMode() { return avatar.insert_mode; }

void SetAvatarInsertMode(bool on) { avatar.insert_mode = on; }

void ResetEmulation() {
  avatar = AvatarFilterRecord{};
  ResetAnsiLocal();
}

}  // namespace door
