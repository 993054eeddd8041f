// The PC console: the text window, the cursor, the console library's text
// output on video memory (console_video.cpp), the key queue, delay and
// sound.
//
// The window is kept 1-based and inclusive in screen coordinates, the
// cursor 0-based in screen coordinates; the operations here take and return
// window-relative 1-based positions like a PC console library. Every change
// of a cell or of the cursor sets console.dirty for the presenter.
//
// Headless (no terminal attached) all of this still works: the tests read
// video memory and push keys directly.
#include "platform/console_internal.h"
#include "platform/platform.h"

#include <algorithm>
#include <cstring>

namespace platform {

Console console;

namespace {

constexpr uint8_t kHiddenBit = 0x20;  // cursor start line bit that hides it

uint8_t* cell(int x, int y) { return internal::cell_bytes(x, y); }

// Window edges 0-based, screen coordinates.
int wl() { return console.win_left - 1; }
int wt() { return console.win_top - 1; }
int wr() { return console.win_right - 1; }
int wb() { return console.win_bottom - 1; }

void fill_row(int y, int x0, int x1, uint8_t attr) {
  for (int x = x0; x <= x1; ++x) {
    uint8_t* c = cell(x, y);
    c[0] = ' ';
    c[1] = attr;
  }
}

// Scrolls the screen rectangle rows y0..y1, columns x0..x1 (0-based) up by n
// rows (down when n < 0), filling the rows that come free with blanks.
void scroll_rect(int x0, int y0, int x1, int y1, int n, uint8_t attr) {
  if (x0 > x1 || y0 > y1 || n == 0) return;
  int height = y1 - y0 + 1;
  size_t bytes = static_cast<size_t>(x1 - x0 + 1) * 2;
  if (n >= height || -n >= height) {
    for (int y = y0; y <= y1; ++y) fill_row(y, x0, x1, attr);
  } else if (n > 0) {
    for (int y = y0; y <= y1 - n; ++y) std::memmove(cell(x0, y), cell(x0, y + n), bytes);
    for (int y = y1 - n + 1; y <= y1; ++y) fill_row(y, x0, x1, attr);
  } else {
    int m = -n;
    for (int y = y1; y >= y0 + m; --y) std::memmove(cell(x0, y), cell(x0, y - m), bytes);
    for (int y = y0; y < y0 + m; ++y) fill_row(y, x0, x1, attr);
  }
  console.dirty = true;
}

// Cursor one row down; below the window's last row the window scrolls.
void line_feed() {
  if (console.cursor_y < wb()) {
    ++console.cursor_y;
  } else {
    console.cursor_y = wb();
    scroll_rect(wl(), wt(), wr(), wb(), 1, console.attr);
  }
}

// Code that moves console.cursor_x/y itself may leave them anywhere; keep
// every write inside video memory.
void keep_on_screen() {
  console.cursor_x = std::clamp(console.cursor_x, 0, kScreenCols - 1);
  console.cursor_y = std::clamp(console.cursor_y, 0, kScreenRows - 1);
}

void put_char(uint8_t ch) {
  keep_on_screen();
  if (!ConsoleActsOn(ch)) {  // a glyph in the current attribute
    uint8_t* c = cell(console.cursor_x, console.cursor_y);
    c[0] = ch;
    c[1] = console.attr;
    if (console.cursor_x < wr()) {
      ++console.cursor_x;
    } else {  // the last column wraps at once
      console.cursor_x = wl();
      line_feed();
    }
    console.dirty = true;
    return;
  }
  switch (ch) {
    case 0x07:  // BEL: ring the bell
      ++console.bells;
      internal::ring_bell();
      return;
    case 0x08:  // BS: one left, never past the window's left edge
      if (console.cursor_x > wl()) --console.cursor_x;
      break;
    case 0x0A:  // LF: one row down, same column
      line_feed();
      break;
    case 0x0D:  // CR: to the window's left edge
      console.cursor_x = wl();
      break;
  }
  console.dirty = true;
}

uint8_t normal_cursor_start() { return console.mode == 7 ? 12 : 6; }
uint8_t normal_cursor_end() { return console.mode == 7 ? 13 : 7; }

}  // namespace

bool ConsoleActsOn(uint8_t ch) { return ch == 0x07 || ch == 0x08 || ch == 0x0A || ch == 0x0D; }

void ResetConsole() {
  for (int y = 0; y < kScreenRows; ++y) fill_row(y, 0, kScreenCols - 1, 0x07);
  console.win_left = 1;
  console.win_top = 1;
  console.win_right = kScreenCols;
  console.win_bottom = kScreenRows;
  console.cursor_x = 0;
  console.cursor_y = 0;
  console.attr = 0x07;
  console.mode = 3;
  console.cursor_start = normal_cursor_start();
  console.cursor_end = normal_cursor_end();
  console.cursor_visible = true;
  console.direct_video = true;
  console.keys.clear();
  console.dirty = true;
  console.bells = 0;
}

// A window outside the screen or with its edges crossed is ignored, as a PC
// console library does; a valid one homes the cursor.
void Window(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > kScreenCols || bottom > kScreenRows || left > right ||
      top > bottom)
    return;
  console.win_left = left;
  console.win_top = top;
  console.win_right = right;
  console.win_bottom = bottom;
  console.cursor_x = wl();
  console.cursor_y = wt();
  console.dirty = true;
}

// A position outside the window is ignored: the cursor stays.
void GotoXY(int x, int y) {
  if (x < 1 || y < 1 || x > console.win_right - console.win_left + 1 ||
      y > console.win_bottom - console.win_top + 1)
    return;
  console.cursor_x = wl() + x - 1;
  console.cursor_y = wt() + y - 1;
  console.dirty = true;
}

int WhereX() { return console.cursor_x - wl() + 1; }
int WhereY() { return console.cursor_y - wt() + 1; }

void TextAttr(uint8_t attr) { console.attr = attr; }
uint8_t TextAttr() { return console.attr; }

void ConsoleWrite(uint8_t ch) {
  put_char(ch);
  internal::present_if_due();
}

void ConsoleWrite(std::string_view text) {
  for (char ch : text) put_char(static_cast<uint8_t>(ch));
  internal::present_if_due();
}

void ClrScr() {
  for (int y = wt(); y <= wb(); ++y) fill_row(y, wl(), wr(), console.attr);
  console.cursor_x = wl();
  console.cursor_y = wt();
  console.dirty = true;
}

void ClrEol() {
  keep_on_screen();
  fill_row(console.cursor_y, console.cursor_x, wr(), console.attr);
  console.dirty = true;
}

void InsLine() { ScrollWindow(WhereY(), console.win_bottom - console.win_top + 1, -1); }
void DelLine() { ScrollWindow(WhereY(), console.win_bottom - console.win_top + 1, 1); }

void ScrollWindow(int top, int bottom, int n) {
  int height = console.win_bottom - console.win_top + 1;
  top = std::max(top, 1);
  bottom = std::min(bottom, height);
  if (top > bottom) return;
  scroll_rect(wl(), wt() + top - 1, wr(), wt() + bottom - 1, n, console.attr);
}

// Start and end both 0 hide the cursor, as the BIOS call with CX = 2000h does.
void SetCursorShape(uint8_t start, uint8_t end) {
  if (start == 0 && end == 0) start = kHiddenBit;
  console.cursor_start = start;
  console.cursor_end = end;
  console.cursor_visible = (start & kHiddenBit) == 0;
  console.dirty = true;
}

void HideCursor() {
  console.cursor_visible = false;
  console.dirty = true;
}

void ShowCursor() {
  if (console.cursor_start & kHiddenBit) {
    console.cursor_start = normal_cursor_start();
    console.cursor_end = normal_cursor_end();
  }
  console.cursor_visible = true;
  console.dirty = true;
}

bool KeyPressed() {
  internal::check_terminate();
  internal::read_terminal_input(false);
  internal::present_if_due();
  return !console.keys.empty();
}

uint8_t ReadKey() {
  while (!KeyPressed()) ReleaseTimeSlice();
  uint8_t key = console.keys.front();
  console.keys.pop_front();
  return key;
}

void PushKeys(std::string_view keys) {
  for (char k : keys) console.keys.push_back(static_cast<uint8_t>(k));
}

void Delay(unsigned ms) { internal::wait_until(ClockNow() + static_cast<int64_t>(ms) * 1000000); }

namespace {
bool sounding = false;
}

// The PC speaker is the terminal's bell: a tone rings it once.
void Sound(unsigned /*hz*/) {
  if (sounding) return;
  sounding = true;
  ++console.bells;
  internal::ring_bell();
}

void NoSound() { sounding = false; }

uint8_t LastMode() { return console.mode; }

namespace {
// Video memory starts blank in attribute 07h, as after a mode set.
const bool console_ready = (ResetConsole(), true);
}  // namespace

}  // namespace platform
