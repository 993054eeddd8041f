// The character set of the caller's line. The door's text is code page 437
// throughout (the wall, the writer list, the language texts, the backdrop);
// a caller whose terminal reads UTF-8 gets it translated on the way out and
// has the keys typed translated back on the way in, so that the files keep
// CP437 bytes and callers of both kinds see the same wall.
//
// Out: every byte for the caller passes ToLineCharset (serial_line.cpp calls
// it where text enters the line). A scanner of its own (charset.scan)
// reads the stream the way the local ANSI interpreter reads the sysop's
// copy, and each byte that the local screen would draw as a glyph goes out
// as the UTF-8 of that glyph: letters and box characters, and the symbols of
// the control range where the door writes them as characters (the arrows
// 1Eh and 1Fh of the key prompt). Escape sequences and the bytes a terminal
// acts on (BEL, BS, LF, CR) go out as they are.
//
// In: bytes from the line pass a UTF-8 decoder (charset.decoder), one at
// a time, so a character split over reads completes exactly. A character
// with a CP437 glyph above 7Fh becomes that byte (é is 82h); others are
// dropped, and so are the symbols of 01h-1Fh and 7Fh, which on the line are
// keys (Enter, Esc, the Ctrl keys, Del) that a typed glyph must not press.
// A malformed or cut-off character is dropped without the byte that showed
// it broken: that byte counts on its own, so no following key is lost.
//
// auto: before the first screen the door writes CR, "é" as UTF-8 (C3h A9h)
// and a cursor position request (ESC [ 6 n), then CR, a move to column 80,
// a blank there and a second request, and waits up to half a second for
// both reports ESC [ row ; col R. A terminal that reads UTF-8 has drawn one
// character and answers column 2 first; one that reads bytes has drawn two
// and answers column 3. A terminal that wraps late keeps its cursor in
// column 80 after the blank and answers 80 second; one that wraps at once
// answers column 1 of the next row. Silence means CP437 wrapping at once.
// Then the probe leaves the screen: a terminal that wrapped at once goes up
// a row first, then CR, two blanks and CR; keys typed meanwhile are kept in
// charset.ahead and read before anything newer from the line.
//
// Late wrapping: a terminal that keeps its cursor in column 80 after a
// character lands there (until the next character) is somewhere else than
// the local screen, which has wrapped already. For UTF-8 callers and for
// the terminals the probe found to wrap late, the first byte after such a
// character that is not itself a character (a control, an escape
// sequence) is preceded by the local cursor's place, ESC [ row ; col H, so
// that the two screens agree on every terminal whichever way it wraps.
#include <algorithm>
#include <string>

#include "door/door.h"
#include "platform/platform.h"

namespace door {

namespace {

constexpr std::string_view kProbe = "\r\xC3\xA9\x1B[6n\r\x1B[79C \x1B[6n";
constexpr std::string_view kProbeErase = "\r  \r";
constexpr std::string_view kProbeEraseWrapped = "\x1B[A\r  \r";
// The column a late-wrapping terminal reports after the blank in column 80
// (some report the column past it, 81).
constexpr int kLateWrapColumn = 80;
constexpr int64_t kProbeWaitNs = 500 * 1000000LL;
// The column a UTF-8 terminal reports after the probe: "é" took one cell.
constexpr int kUtf8Column = 2;
// Bytes kept from the line during the probe; a flood stays in the driver.
constexpr size_t kAheadMax = 64;
// Bytes a single readiness check takes at most (as many as the driver's
// receive buffer holds) before it gives the poll back, so that a flood of
// malformed bytes cannot hold the door.
constexpr int kDecodeBudget = 65536;

// The line's character set, written here only: the one in use (never kAuto
// once the call has started); the scanner that reads the caller's stream as
// the local ANSI interpreter reads its own; the UTF-8 character being
// decoded from the line; bytes read from the line before the keys wanted
// them (those typed during the start-up question); and one decoded byte
// waiting for FossilReadChar (-1 for none).
struct LineCharsetState {
  LineCharset in_use = LineCharset::kCp437;
  AnsiScanner scan;
  Utf8Decoder decoder;
  std::string ahead;
  int byte = -1;
  bool late_wrap = false;
  bool wrap_pending = false;
  int wrap_x = 1, wrap_y = 1;
};

LineCharsetState charset;

bool ansi_caller() { return AnsiMode() && !AvatarMode(); }

bool data_ready() { return (FossilStatus() & platform::kStatusDataReady) != 0; }

// A decimal number of 1 to 3 digits at text[at]; advances at. -1 for none.
int number_at(std::string_view text, size_t& at) {
  int v = 0, digits = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 3) {
    v = v * 10 + (text[at] - '0');
    ++at;
    ++digits;
  }
  return digits ? v : -1;
}

// Finds a cursor position report ESC [ row ; col R in got, takes it out and
// returns its column; 0 when there is none (yet).
int take_position_report(std::string& got) {
  for (size_t i = got.find(static_cast<char>(kAnsiEsc)); i != std::string::npos;
       i = got.find(static_cast<char>(kAnsiEsc), i + 1)) {
    size_t at = i + 1;
    if (at >= got.size() || got[at++] != '[') continue;
    if (number_at(got, at) < 0 || at >= got.size() || got[at++] != ';') continue;
    int column = number_at(got, at);
    if (column < 0 || at >= got.size() || got[at++] != 'R') continue;
    got.erase(i, at - i);
    return column;
  }
  return 0;
}

// What the probe found out.
struct ProbeAnswer {
  bool utf8 = false;
  bool late_wrap = false;
};

// Asks the terminal (see the top of the file).
ProbeAnswer ask_terminal() {
  FossilSendString(kProbe);
  const int64_t deadline = platform::ClockNow() + kProbeWaitNs;
  std::string got;
  int columns[2] = {0, 0};
  int reports = 0;
  for (;;) {
    while (got.size() < kAheadMax && data_ready())
      got.push_back(static_cast<char>(platform::FossilReceive(ComPort())));
    for (int column; reports < 2 && (column = take_position_report(got)) != 0;)
      columns[reports++] = column;
    if (reports == 2 || got.size() >= kAheadMax || !CarrierDetected() ||
        platform::ClockNow() >= deadline)
      break;
    textutil::ReleaseTimeSliceUntil(deadline);
  }
  bool wrapped_at_once = reports == 2 && columns[1] < kLateWrapColumn;
  FossilSendString(wrapped_at_once ? kProbeEraseWrapped : kProbeErase);
  charset.ahead = std::move(got);
  return {columns[0] == kUtf8Column, reports == 2 && columns[1] >= kLateWrapColumn};
}

// The next byte from the line, the probe's leftovers first. The driver's
// receive waits for a byte, or gives 0 once carrier is gone.
uint8_t next_line_byte() {
  if (charset.ahead.empty()) return platform::FossilReceive(ComPort());
  uint8_t b = static_cast<uint8_t>(charset.ahead.front());
  charset.ahead.erase(charset.ahead.begin());
  return b;
}

int decode(uint8_t b) {
  if (charset.in_use != LineCharset::kUtf8) return b;
  return DecodeUtf8Key(charset.decoder, b);
}

}  // namespace

void ChooseLineCharset() {
  charset.in_use = LineCharset::kCp437;
  charset.scan = AnsiScanner{};
  charset.decoder = Utf8Decoder{};
  charset.late_wrap = false;
  charset.wrap_pending = false;
  if (CommandLineOptions().charset == LineCharset::kCp437 || state.LocalMode || !ansi_caller())
    return;
  if (CommandLineOptions().charset == LineCharset::kUtf8) {
    charset.in_use = LineCharset::kUtf8;
    return;
  }
  ProbeAnswer answer = ask_terminal();
  if (answer.utf8) charset.in_use = LineCharset::kUtf8;
  charset.late_wrap = answer.late_wrap;
}

bool LineWrapsLate() { return charset.late_wrap; }

LineCharset LineCharsetInUse() { return charset.in_use; }

void RestartLineScan() { charset.scan = AnsiScanner{}; }

void ResetLineCharset() { charset = LineCharsetState{}; }

bool LineTranslates() { return charset.in_use == LineCharset::kUtf8 || charset.late_wrap; }

// The text is sent with the local cursor where its first byte goes; its
// place is followed through the characters and the bytes that move it
// within a row, which is all the door puts in one piece of text before a
// character lands in column 80.
std::string ToLineCharset(std::string_view cp437) {
  const bool utf8 = charset.in_use == LineCharset::kUtf8;
  const platform::Console& con = platform::console;
  const int right = con.win_right - con.win_left + 1;
  const int bottom = con.win_bottom - con.win_top + 1;
  int x = platform::WhereX(), y = platform::WhereY();
  std::string out;
  out.reserve(cp437.size() + cp437.size() / 2);
  for (char c : cp437) {
    uint8_t b = static_cast<uint8_t>(c);
    bool glyph = DrawnAsGlyph(charset.scan, b);
    if (!glyph && charset.wrap_pending) {
      out += "\x1B[" + textutil::IntToText(charset.wrap_y) + ";" +
             textutil::IntToText(charset.wrap_x) + "H";
      charset.wrap_pending = false;
    }
    if (glyph) {
      if (utf8)
        platform::AppendUtf8(out, platform::Cp437Glyph(b));
      else
        out.push_back(c);
      charset.wrap_pending = x >= right;
      if (x >= right) {
        x = 1;
        y = std::min(y + 1, bottom);
        charset.wrap_x = x;
        charset.wrap_y = y;
      } else {
        ++x;
      }
      continue;
    }
    out.push_back(c);
    if (b == '\r') x = 1;
    if (b == '\b' && x > 1) --x;
  }
  return out;
}

bool LineDecodes() {
  return charset.in_use == LineCharset::kUtf8 || !charset.ahead.empty() || charset.byte >= 0;
}

bool LineByteReady() {
  for (int i = 0; charset.byte < 0; ++i) {
    if (i >= kDecodeBudget || (charset.ahead.empty() && !data_ready())) return false;
    charset.byte = decode(next_line_byte());
  }
  return true;
}

uint8_t LineReadByte() {
  while (charset.byte < 0) charset.byte = decode(next_line_byte());
  uint8_t b = static_cast<uint8_t>(charset.byte);
  charset.byte = -1;
  return b;
}

int DecodeUtf8Key(Utf8Decoder& d, uint8_t b) {
  if (d.left > 0) {
    if (b >= d.lo && b <= d.hi) {  // a continuation byte in range
      d.code = (d.code << 6) | (b & 0x3Fu);
      d.lo = 0x80;
      d.hi = 0xBF;
      if (--d.left > 0) return -1;
      int ch = platform::Cp437FromCodePoint(d.code);
      return ch >= 0x80 ? ch : -1;
    }
    d.left = 0;  // cut off: the character is dropped, b stands on its own
  }
  d.lo = 0x80;
  d.hi = 0xBF;
  if (b < 0x80) return b;        // ASCII, the control keys and ESC as they are
  if (b >= 0xC2 && b <= 0xDF) {  // two bytes
    d.code = b & 0x1Fu;
    d.left = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {  // three: no overlong form, no surrogate
    d.code = b & 0x0Fu;
    d.left = 2;
    if (b == 0xE0) d.lo = 0xA0;
    if (b == 0xED) d.hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {  // four: no overlong form, nothing past 10FFFFh
    d.code = b & 0x07u;
    d.left = 3;
    if (b == 0xF0) d.lo = 0x90;
    if (b == 0xF4) d.hi = 0x8F;
  }
  // Anything else is a stray continuation byte or a byte UTF-8 never uses.
  return -1;
}

}  // namespace door
