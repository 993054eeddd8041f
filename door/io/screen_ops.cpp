// Colour, cursor and clearing operations on both screens, and saved screen
// rectangles. A clear screen shows the node messages (node_messages.cpp).
//
// Each operation changes the local console and sends the caller's terminal
// the matching sequence: ANSI when the terminal reads ANSI and not AVATAR,
// AVATAR when it reads AVATAR, and for a plain terminal what ordinary
// characters can do. The attribute the caller's terminal was last told is
// kept, so only changes are sent; cursor moves on ANSI pick the shortest sequence.
// While DoorActive is false every operation is the plain console operation
// and nothing is sent.
#include <algorithm>
#include <string>
#include <vector>

#include "door/door.h"
#include "door/door_internal.h"
#include "platform/platform.h"

namespace door {

namespace {

enum class Terminal { Ansi, Avatar, Plain };

constexpr uint8_t kBlink = 0x80, kIntensity = 0x08;
constexpr uint8_t kClearAttr = 0x03;
constexpr int kFullScreenSpan = platform::kScreenCols + platform::kScreenRows;

// The caller's terminal, written here only: what it reads (ANSI, AVATAR)
// and the attribute it was last told.
struct RemoteScreen {
  bool ansi = false;
  bool avatar = false;
  uint8_t attr = 0x07;
};

RemoteScreen remote;

Terminal terminal() {
  if (remote.avatar) return Terminal::Avatar;
  return remote.ansi ? Terminal::Ansi : Terminal::Plain;
}

uint8_t status_page() { return StatusPageShown(); }

void send(std::string_view bytes) { FossilSendString(bytes); }

std::string num(int n) { return std::to_string(n); }

std::string ansi_attribute(uint8_t a, uint8_t r) {
  bool fg = (a & 0x07) != (r & 0x07);
  bool bg = (a & 0x70) != (r & 0x70);
  bool bold = (a & kIntensity) != (r & kIntensity);
  bool blink = (a & kBlink) != (r & kBlink);
  std::string s;
  if ((bold && !(a & kIntensity)) || (blink && !(a & kBlink))) {
    s = "0;";
    fg = (a & 0x07) != 7;
    bg = (a & 0x70) != 0;
    bold = (a & kIntensity) != 0;
    blink = (a & kBlink) != 0;
  }
  if (bold && (a & kIntensity)) s += "1;";
  if (blink && (a & kBlink)) s += "5;";
  if (fg) s += {'3', static_cast<char>('0' + kAnsiColourSwap[a & 0x07]), ';'};
  if (bg) s += {'4', static_cast<char>('0' + kAnsiColourSwap[(a >> 4) & 0x07]), ';'};
  if (!s.empty()) s.pop_back();
  return "\x1B[" + s + "m";
}

// The shortest ANSI sequence from (cx, cy) to (x, y); of equal lengths the
// first candidate wins.
std::string ansi_move(int cx, int cy, int x, int y) {
  std::vector<std::string> candidates;
  candidates.emplace_back("\x1B[" + num(y) + ";" + num(x) + "H");
  if (x == 1) candidates.emplace_back("\x1B[" + num(y) + "H");
  if (y == 1) candidates.emplace_back("\x1B[;" + num(x) + "H");
  if (x == 1 && y == 1) candidates.emplace_back("\x1B[H");
  if (x == cx) candidates.emplace_back("\x1B[" + num(std::abs(y - cy)) + (y < cy ? "A" : "B"));
  if (y == cy) candidates.emplace_back("\x1B[" + num(std::abs(x - cx)) + (x < cx ? "D" : "C"));
  const std::string* best = &candidates.front();
  for (const std::string& c : candidates)
    if (c.size() < best->size()) best = &c;
  return *best;
}

std::string avatar_move(int cx, int cy, int x, int y) {
  if (x == cx && y == cy + 1) return "\x16\x04";
  if (x == cx && y == cy - 1) return "\x16\x03";
  if (y == cy && x == cx + 1) return "\x16\x06";
  if (y == cy && x == cx - 1) return "\x16\x05";
  return std::string{'\x16', '\x08', static_cast<char>(y), static_cast<char>(x)};
}

// A plain terminal moves with line ends, spaces and backspaces, written
// through the door so that both screens follow. Each loop is bounded, so a
// code capture that swallows the characters cannot keep it going.
void plain_move(int x, int y) {
  for (int i = 0; i < platform::kScreenRows && DoorWhereY() < y; ++i) WriteLn();
  for (int i = 0; i < platform::kScreenCols && DoorWhereX() < x; ++i) Write(" ");
  for (int i = 0; i < platform::kScreenCols && DoorWhereX() > x; ++i) Write("\b");
}

}  // namespace

bool AnsiMode() { return remote.ansi; }

bool AvatarMode() { return remote.avatar; }

void SetAnsiMode(bool on) { remote.ansi = on; }

void SetAvatarMode(bool on) { remote.avatar = on; }

uint8_t RemoteAttr() { return remote.attr; }

void SetRemoteAttr(uint8_t attr) { remote.attr = attr; }

void SetBothAttrs(uint8_t attr) {
  CurrentAttr() = attr;
  remote.attr = attr;
}

void ResetScreenOps() { remote = RemoteScreen{}; }

void SendAttribute() {
  uint8_t a = CurrentAttr();
  uint8_t r = remote.attr;
  if (a == r) return;
  switch (terminal()) {
    case Terminal::Plain: return;
    case Terminal::Avatar:
      SetAvatarInsertMode(false);
      if (((a ^ r) == kBlink) && (a & kBlink)) {
        send("\x16\x02");
      } else {
        send(std::string{'\x16', '\x01', static_cast<char>(a & 0x7F)});
        if (a & kBlink) send("\x16\x02");
      }
      break;
    case Terminal::Ansi: send(ansi_attribute(a, r)); break;
  }
  remote.attr = a;
}

void DoorTextColor(uint8_t colour) {
  uint8_t c = colour >= 16 ? static_cast<uint8_t>((colour & 0x0F) | kBlink) : colour;
  CurrentAttr() = static_cast<uint8_t>((CurrentAttr() & 0x70) | c);
  if (state.DoorActive) SendAttribute();
}

void DoorTextBackground(uint8_t colour) {
  CurrentAttr() = static_cast<uint8_t>((CurrentAttr() & 0x8F) | ((colour & 0x07) << 4));
  if (state.DoorActive) SendAttribute();
}

void DoorLowVideo() {
  CurrentAttr() &= static_cast<uint8_t>(~kIntensity);
  if (state.DoorActive) SendAttribute();
}

void DoorHighVideo() {
  CurrentAttr() |= kIntensity;
  if (state.DoorActive) SendAttribute();
}

int DoorWhereX() { return platform::WhereX(); }
int DoorWhereY() { return platform::WhereY(); }

void DoorGotoXY(int x, int y) {
  if (!state.DoorActive) {
    platform::GotoXY(x, y);
    return;
  }
  x = std::clamp(x, 1, platform::kScreenCols);
  y = std::clamp(y, 1, platform::kScreenRows);
  if (status_page() < kStatusPageOff) y = std::min(y, 23);
  int cx = DoorWhereX(), cy = DoorWhereY();
  if (cx == x && cy == y) return;
  switch (terminal()) {
    case Terminal::Avatar:
      SetAvatarInsertMode(false);
      send(avatar_move(cx, cy, x, y));
      platform::GotoXY(x, y);
      break;
    case Terminal::Ansi:
      send(ansi_move(cx, cy, x, y));
      platform::GotoXY(x, y);
      break;
    case Terminal::Plain: plain_move(x, y); break;
  }
}

void DoorClrScr() {
  if (!state.DoorActive) {
    platform::ClrScr();
    return;
  }
  Write("");
  Write(":\b \b");
  SetBothAttrs(kClearAttr);
  platform::ClrScr();
  if (terminal() == Terminal::Ansi) {
    send("\x1B[0;36m\x1B[2J\x1B[H");
  } else {
    SetAvatarInsertMode(false);
    send("\x16\x01\x03\x0C");
  }
  ShowNodeMessages();
}

void DoorClrEol() {
  if (!state.DoorActive) {
    platform::ClrEol();
    return;
  }
  platform::ClrEol();
  switch (terminal()) {
    case Terminal::Avatar:
      SetAvatarInsertMode(false);
      send("\x16\x07");
      break;
    case Terminal::Ansi: send("\x1B[K"); break;
    case Terminal::Plain:
      if (DoorWhereX() < platform::kScreenCols)
        Write(std::string(static_cast<size_t>(platform::kScreenCols - DoorWhereX()), ' '));
      break;
  }
}

// A count is a byte: values beyond 255 repeat 255 times.
void DoorRepeatChar(uint8_t ch, int count) {
  count = std::clamp(count, 0, 255);
  if (remote.avatar && count > 2) {
    Write(std::string{'\x19', static_cast<char>(ch), static_cast<char>(count)});
    return;
  }
  const char c = static_cast<char>(ch);
  for (int i = 0; i < count; ++i) Write(std::string_view(&c, 1));
}

ScreenRect SaveScreenRect(int left, int top, int width, int height) {
  ScreenRect rect;
  rect.left = std::clamp(left, 1, platform::kScreenCols);
  rect.top = std::clamp(top, 1, platform::kScreenRows);
  rect.width = std::clamp(width, 0, platform::kScreenCols - rect.left + 1);
  rect.height = std::clamp(height, 0, platform::kScreenRows - rect.top + 1);
  rect.cursor_x = platform::console.cursor_x + 1;
  rect.cursor_y = platform::console.cursor_y + 1;
  rect.attr = remote.attr;
  rect.status_page = status_page();
  platform::SaveRect(rect.left - 1, rect.top - 1, rect.width, rect.height, rect.cells);
  return rect;
}

// Puts a saved rectangle back; nothing goes to the caller. A rectangle of
// the whole screen brings its status line back as well.
void RestoreScreenRect(const ScreenRect& rect) {
  platform::Console& con = platform::console;
  platform::GotoXY(rect.cursor_x - con.win_left + 1, rect.cursor_y - con.win_top + 1);
  SetBothAttrs(rect.attr);
  platform::RestoreRect(rect.left - 1, rect.top - 1, rect.width, rect.height, rect.cells);
  if (rect.width + rect.height == kFullScreenSpan) RedrawStatusPage(rect.status_page);
}

}  // namespace door
