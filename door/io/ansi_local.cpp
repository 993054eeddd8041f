// The local ANSI interpreter: the last stage of the output pipeline. Every
// byte that goes to the local screen passes through AnsiLocal, which writes
// ordinary bytes to the console text output and carries out ANSI escape
// sequences (cursor moves, clearing, line insert and delete, colours) with
// the console operations, so the sysop sees what the caller's terminal shows.
//
// The scanner (ScanAnsi over an AnsiScanner record) holds all of a sequence
// in progress: whether an ESC was seen, the parameter count and up to 100
// parameters (parameter i in element i, each 0..255); the parser record
// `ansi` adds the saved cursor of ESC[s. A sequence split over two writes
// resumes exactly. The scanner alone decides which bytes are text, so the
// line's character set (line_charset.cpp) runs its own copy of the record
// over the caller's stream and finds the same glyphs. Rules for hostile
// input:
//   - a digit that would take a parameter past 255 ends the sequence and is
//     dropped, so ESC[256A shows the "A";
//   - parameters after the 100th are read and dropped, and the final byte
//     is carried out with the first 100;
//   - the private-mode marks "<", "=", ">" and "?" (as in ESC[?25h and the
//     ESC[=7h of PC terminals) are taken and ignored, so such a sequence
//     ends at its own final byte instead of leaving "25h" on the screen;
//   - any other byte that is not "[", a digit or ";" is the final byte; one
//     with no meaning ends the sequence silently.
// Moves down and right and absolute positions stop at the window's edge, as
// on the caller's terminal; moves up and left that would pass the edge are
// not made at all.
#include <algorithm>
#include <array>

#include "door/door.h"
#include "platform/platform.h"

namespace door {

namespace {

struct AnsiParser {
  AnsiScanner scan;              // the sequence being collected
  int saved_x = 1, saved_y = 1;  // ESC[s, window-relative
};

AnsiParser ansi;

// Parameter i (from 1); a sequence without parameters gives parameter 1 the
// default def. Missing parameters are 0.
int ansi_param(int i, int def = 0) {
  if (ansi.scan.count == 0 && i == 1) return def;
  return i <= kAnsiMaxParams ? ansi.scan.param[static_cast<size_t>(i)] : 0;
}

int window_width() { return platform::console.win_right - platform::console.win_left + 1; }
int window_height() { return platform::console.win_bottom - platform::console.win_top + 1; }

// Cursor to (x, y) of the window, stopping at its edges.
void move_within(int x, int y) {
  platform::GotoXY(std::clamp(x, 1, window_width()), std::clamp(y, 1, window_height()));
}

// AVATAR insert mode: the cursor row from the cursor to column 79 moves one
// cell right (column 80 is lost) before a character is written.
void make_room() { platform::InsertCell(platform::console.cursor_x, platform::console.cursor_y); }

// One "m" parameter applied to the console attribute; `before` is the
// attribute the caller had before this sequence.
void apply_sgr(int value, uint8_t before) {
  uint8_t& a = CurrentAttr();
  switch (value) {
    case 0:  // reset: grey on black
      a = 0x07;
      break;
    case 1:  // bold: intensity on
      a |= 0x08;
      break;
    case 2:
    case 22:  // faint, normal intensity: intensity off
      a &= static_cast<uint8_t>(~0x08);
      break;
    case 4:  // underline: blue foreground, no blink
      a = static_cast<uint8_t>((a & 0x70) | 0x01);
      break;
    case 5:  // blink on
      a |= 0x80;
      break;
    case 7:  // reverse: black on grey
      a = 0x70;
      break;
    case 8:  // concealed: black on black
      a = 0x00;
      break;
    case 24:  // underline off: grey foreground, no blink
      a = static_cast<uint8_t>((a & 0x70) | 0x07);
      break;
    case 25:  // blink off: foreground as before the sequence
      a = static_cast<uint8_t>((a & 0x70) | (before & 0x0F));
      break;
    case 27:  // reverse off: grey on black
      a = 0x07;
      break;
    default:
      if (value >= 30 && value <= 37) {  // foreground colour
        a = static_cast<uint8_t>((a & 0xF8) | kAnsiColourSwap[value - 30]);
      } else if (value >= 40 && value <= 47) {  // background colour
        a = static_cast<uint8_t>((a & 0x8F) | (kAnsiColourSwap[value - 40] << 4));
      }
      break;
  }
}

// Carries out the sequence that the final byte b ends.
void final_byte(uint8_t b) {
  int x = platform::WhereX(), y = platform::WhereY();
  switch (b) {
    case 'A': {  // cursor up, unless that passes the top
      int n = ansi_param(1, 1);
      if (n < y) platform::GotoXY(x, y - n);
      break;
    }
    case 'B':  // cursor down
      move_within(x, y + ansi_param(1, 1));
      break;
    case 'C':  // cursor right
      move_within(x + ansi_param(1, 1), y);
      break;
    case 'D': {  // cursor left, unless that passes the left edge
      int n = ansi_param(1, 1);
      if (n < x) platform::GotoXY(x - n, y);
      break;
    }
    case 'H':
    case 'f':  // cursor to row, column (0 counts as 1)
      move_within(std::max(ansi_param(2), 1), std::max(ansi_param(1), 1));
      break;
    case 'J':  // 2: clear the window; other erase modes do nothing
      if (ansi_param(1) == 2) platform::ClrScr();
      break;
    case 'K':  // clear to the end of the line
      platform::ClrEol();
      break;
    case 'L':  // insert lines at the cursor row
      for (int i = std::min(ansi_param(1, 1), window_height()); i > 0; --i) platform::InsLine();
      break;
    case 'M':  // delete lines at the cursor row
      for (int i = std::min(ansi_param(1, 1), window_height()); i > 0; --i) platform::DelLine();
      break;
    case 'm': {  // colours: each parameter in turn; the caller now has them too
      uint8_t before = RemoteAttr();
      int n = std::max(ansi.scan.count, 1);
      for (int i = 1; i <= n; ++i) apply_sgr(ansi_param(i), before);
      SetRemoteAttr(CurrentAttr());
      break;
    }
    case 's':  // save the cursor
      ansi.saved_x = x;
      ansi.saved_y = y;
      break;
    case 'u':  // back to the saved cursor
      move_within(ansi.saved_x, ansi.saved_y);
      break;
    default:  // status reports, modes and the rest: nothing locally
      break;
  }
}

}  // namespace

// Takes the next byte of the stream an ANSI terminal reads and tells what it
// is: text for the console's text output, a byte of a sequence, or the final
// byte that ends one. The line's character set reads the caller's stream
// with its own scanner through this same function, so both screens agree on
// which bytes are glyphs.
AnsiByte ScanAnsi(AnsiScanner& scan, uint8_t b) {
  if (b == kAnsiEsc) {  // ESC: a sequence begins (again)
    scan.state = AnsiScanner::kEscape;
    return AnsiByte::kSequence;
  }
  if (scan.state == AnsiScanner::kGround) return AnsiByte::kText;
  if (b == '[') {  // control sequence introducer: parameters start empty
    scan.count = 0;
    scan.overflow = false;
    scan.param.fill(0);
    return AnsiByte::kSequence;
  }
  if (b >= '0' && b <= '9') {  // a digit of the current parameter
    if (scan.count == 0) scan.count = 1;
    if (scan.overflow) return AnsiByte::kSequence;
    int v = scan.param[static_cast<size_t>(scan.count)] * 10 + (b - '0');
    if (v > kAnsiMaxParamValue) {  // too large: the sequence ends here
      scan.state = AnsiScanner::kGround;
      return AnsiByte::kSequence;
    }
    scan.param[static_cast<size_t>(scan.count)] = static_cast<uint8_t>(v);
    return AnsiByte::kSequence;
  }
  if (b == ';') {  // next parameter
    if (scan.count == 0) scan.count = 1;
    if (scan.count < kAnsiMaxParams) {
      ++scan.count;
    } else {
      scan.overflow = true;
    }
    return AnsiByte::kSequence;
  }
  if (b >= '<' && b <= '?') return AnsiByte::kSequence;  // private-mode mark: ignored
  scan.state = AnsiScanner::kGround;                     // any other byte ends the sequence
  return AnsiByte::kFinal;
}

bool DrawnAsGlyph(AnsiScanner& scan, uint8_t b) {
  return ScanAnsi(scan, b) == AnsiByte::kText && !platform::ConsoleActsOn(b);
}

// Collects an ANSI sequence byte by byte and carries it out on the local
// screen; every other byte goes to the console text output.
void AnsiLocal(uint8_t b) {
  switch (ScanAnsi(ansi.scan, b)) {
    case AnsiByte::kText:  // the console draws it or acts on it
      if (AvatarInsertMode() && !(b >= 0x07 && b <= 0x0A) && b != 0x0D) make_room();
      platform::ConsoleWrite(b);
      return;
    case AnsiByte::kSequence:  // collected
      return;
    case AnsiByte::kFinal:  // carried out
      final_byte(b);
      return;
  }
}

void ResetAnsiLocal() { ansi = AnsiParser{}; }

}  // namespace door
