// The code interpreter: the stage of the output pipeline between the AVATAR
// filter and the two screens. Expand takes one character and returns what
// is shown in its place, carrying out the code it completes:
//   - backquote codes, "`" letter [number[,number]] ":", which set colours,
//     move the cursor and clear (on both terminals, through the screen
//     operations);
//   - the BBS's control characters: Ctrl-A wait for Enter, Ctrl-G bell to
//     the caller, Ctrl-W pause, Ctrl-X run a command, and the two-character
//     Ctrl-F and Ctrl-K codes that print facts about the caller and the
//     system (code_facts.cpp) or act: hang up, clear to the end of the
//     line, or begin a capture;
//   - the captures that some Ctrl-K codes and Ctrl-X begin: two hex digits
//     of a colour, three digits of a language text number, a display-file
//     name or a command ended by "|".
//
// All of it lives in one record, `codes`, kept across calls and writes: the
// backquote code being collected, and one state for what the next character
// means (text, a Ctrl-F or Ctrl-K code, or a capture with its characters).
// A code that writes to standard output re-enters the pipeline and this
// interpreter; every code is taken out of the record before it is carried
// out, so the nested text is never read as part of it.
//
// Language texts that a code shows may begin with a colour code of their
// own ("`A14:"): such texts pass through the backquote stage once more, so
// the colour takes effect instead of showing as text. Facts from the BBS's
// files (names, comments) never do, and their bytes below 32 are dropped
// (WithoutControls): a caller cannot run codes through them, nor send
// controls to the terminals of those who see them.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "door/door.h"
#include "door/door_internal.h"
#include "platform/platform.h"

namespace door {

namespace {

constexpr uint8_t kBackquote = '`';
constexpr uint8_t kCtrlA = 0x01;
constexpr uint8_t kCtrlF = 0x06;
constexpr uint8_t kCtrlG = 0x07;
constexpr uint8_t kCtrlK = 0x0B;
constexpr uint8_t kCtrlW = 0x17;
constexpr uint8_t kCtrlX = 0x18;
constexpr uint8_t kCaptureEnd = '|';

// A backquote code may run to 255 characters (backquote to colon); a longer
// run is shown as text.
constexpr size_t kMaxCode = 255;
constexpr size_t kColourDigits = 2;
constexpr size_t kTextNumberDigits = 3;
constexpr size_t kMaxCaptureName = 80;  // display-file name or command
constexpr unsigned kPauseMs = 1000;

enum class CodeState : uint8_t {
  Text,        // ordinary text
  CtrlF,       // 06h seen: the Ctrl-F code letter comes next
  CtrlK,       // 0Bh seen: the Ctrl-K code letter comes next
  Colour,      // Ctrl-K [: two hexadecimal digits
  TextNumber,  // Ctrl-K ]: three decimal digits
  FileName,    // Ctrl-K !: a display-file name up to "|"
  Command,     // Ctrl-X: a command up to "|"
};

struct CodeInterpreter {
  Text pending;  // the backquote code so far, from its backquote
  CodeState state = CodeState::Text;
  Text capture;  // characters of the capture in progress
};

CodeInterpreter codes;

Text one(uint8_t ch) { return Text(1, static_cast<char>(ch)); }

bool is_param_char(uint8_t ch) {
  return ch == '+' || ch == ',' || ch == '-' || ch == ':' || (ch >= '0' && ch <= '9');
}

// ---------------------------------------------------------------------------
// Backquote codes.

struct CodeParam {
  int64_t value = 0;
  bool relative = false;  // begins with "+" or "-"
};

CodeParam code_param(std::string_view text) {
  CodeParam p;
  p.value = textutil::TextToInt(text);
  p.relative = !text.empty() && (text[0] == '+' || text[0] == '-');
  return p;
}

// A coordinate of G, X and Y: relative ones count from the cursor; the
// result is at least 1 (DoorGotoXY keeps it to the screen).
int coordinate(const CodeParam& p, int cursor) {
  int64_t v = p.relative ? cursor + p.value : p.value;
  return static_cast<int>(std::clamp<int64_t>(v, 1, 255));
}

// Carries out a complete code: its letter and the text between the letter
// and the colon. A code with one number where two belong (G, D) takes the
// second from the cursor row (G) or as a count of 1 (D).
void run_code(uint8_t letter, std::string_view params) {
  size_t comma = params.find(',');
  bool two = comma != std::string_view::npos;
  std::string_view first_text = params.substr(0, comma);
  std::string_view second_text = two ? params.substr(comma + 1) : std::string_view{};
  second_text = second_text.substr(0, second_text.find(','));
  CodeParam first = code_param(first_text);
  CodeParam second = code_param(second_text);
  auto low_byte = [](int64_t v) { return static_cast<uint8_t>(v & 0xFF); };

  switch (letter) {
    case 'A':  // attribute, on terminals that take colour
      if (AnsiMode() || AvatarMode()) {
        CurrentAttr() = low_byte(first.value);
        SendAttribute();
      }
      break;
    case 'B':  // background colour
      DoorTextBackground(low_byte(first.value));
      break;
    case 'C':  // centring: done by the text device at the start of a write
      break;
    case 'D': {  // a character repeated
      int64_t count = two ? second.value : 1;
      DoorRepeatChar(low_byte(first.value), static_cast<int>(std::clamp<int64_t>(count, 0, 255)));
      break;
    }
    case 'E':  // clear to the end of the line
      DoorClrEol();
      break;
    case 'F':  // foreground colour
      DoorTextColor(low_byte(first.value));
      break;
    case 'G': {  // cursor to column, row
      int x = coordinate(first, DoorWhereX());
      int y = two ? coordinate(second, DoorWhereY()) : DoorWhereY();
      DoorGotoXY(x, y);
      break;
    }
    case 'H':  // high intensity
      DoorHighVideo();
      break;
    case 'L':  // low intensity
      DoorLowVideo();
      break;
    case 'S':  // clear the screen
      DoorClrScr();
      break;
    case 'X':  // cursor to a column of this row
      DoorGotoXY(coordinate(first, DoorWhereX()), DoorWhereY());
      break;
    case 'Y':  // cursor to a row in this column
      DoorGotoXY(DoorWhereX(), coordinate(first, DoorWhereY()));
      break;
    default: break;
  }
}

// Takes ch while a backquote code is pending (or ch begins one).
Text backquote(uint8_t ch) {
  uint8_t up = textutil::UpCaseChar(ch);
  if (!is_param_char(up) && !IsCodeLetter(up) && up != kBackquote) {
    Text shown = codes.pending + one(ch);
    codes.pending.clear();
    return shown;
  }
  if (codes.pending.size() >= kMaxCode) {  // no colon in sight: text
    Text shown = codes.pending + one(ch);
    codes.pending.clear();
    return shown;
  }
  codes.pending += static_cast<char>(ch);
  size_t len = codes.pending.size();
  if (len == 1) return {};
  if (len == 2) {
    if (!IsCodeLetter(up)) {
      Text shown = codes.pending == "``" ? one(kBackquote) : codes.pending;
      codes.pending.clear();
      return shown;
    }
    return {};
  }
  if (!is_param_char(ch)) {
    Text shown = codes.pending;
    codes.pending.clear();
    return shown;
  }
  if (ch != ':') return {};
  Text code = codes.pending;
  codes.pending.clear();  // before the code runs: it may write
  run_code(textutil::UpCaseChar(static_cast<uint8_t>(code[1])),
           std::string_view(code).substr(2, code.size() - 3));
  return {};
}


// The Ctrl-K code ch (taken as it is, not in upper case): the codes that act
// are carried out here, the rest are facts.
Text ctrl_k(uint8_t ch) {
  switch (ch) {
    case 'X':  // hang up
      if (!state.LocalMode) FossilSetDTR(false);
      return {};
    case '[':  // two hex digits of a colour follow
      codes.state = CodeState::Colour;
      return {};
    case '\\':  // clear to the end of the line
      DoorClrEol();
      return {};
    case ']':  // three digits of a language text number follow
      codes.state = CodeState::TextNumber;
      return {};
    case '!':  // a display-file name up to "|" follows
      codes.state = CodeState::FileName;
      return {};
    default: return CtrlKFact(ch);
  }
}

// ---------------------------------------------------------------------------
// Captures.

// "|" ends a file-name capture: the name is shown as a display file.
Text end_file_name() {
  Text name = codes.capture;
  codes.capture.clear();
  codes.state = CodeState::Text;  // before the display re-enters us
  ShowDisplayFile(name, "sS", MorePromptOn());
  return {};
}

// "|" ends a command capture: the command runs on a cleared local screen,
// which is put back afterwards.
Text end_command() {
  Text command = codes.capture;
  codes.capture.clear();
  codes.state = CodeState::Text;  // output during the run is shown normally
  ScreenRect screen = SaveScreenRect(1, 1, platform::kScreenCols, platform::kScreenRows);
  platform::ClrScr();
  RunExternal(command);
  RestoreScreenRect(screen);
  return {};
}

void add_to_capture(uint8_t ch, size_t max) {
  if (codes.capture.size() < max) codes.capture += static_cast<char>(ch);
}

}  // namespace

bool CodesIdle() { return codes.pending.empty() && codes.state == CodeState::Text; }

bool IsCodeLetter(uint8_t up) {
  return (up >= 'A' && up <= 'H') || up == 'L' || up == 'S' || up == 'X' || up == 'Y';
}

Text ShownText(std::string_view text) {
  Text out;
  for (char c : text) {
    uint8_t ch = static_cast<uint8_t>(c);
    out += (ch == kBackquote || !codes.pending.empty()) ? backquote(ch) : one(ch);
  }
  out += codes.pending;  // an unfinished code stays text
  codes.pending.clear();
  return textutil::Fit(out);
}

Text ShownLangText(int n) { return ShownText(GetLangText(n)); }

// The text shown for ch, after carrying out the code that ch completes.
Text Expand(uint8_t ch) {
  if (ch == kBackquote || !codes.pending.empty()) return backquote(ch);
  switch (codes.state) {
    case CodeState::FileName:  // name characters until "|"
      if (ch == kCaptureEnd) return end_file_name();
      add_to_capture(ch, kMaxCaptureName);
      return {};
    case CodeState::Command:  // command characters until "|"
      if (ch == kCaptureEnd) return end_command();
      add_to_capture(ch, kMaxCaptureName);
      return {};
    case CodeState::Colour:  // two hex digits: the new attribute
      codes.capture += static_cast<char>(textutil::UpCaseChar(ch));
      if (codes.capture.size() == kColourDigits) {
        CurrentAttr() = textutil::HexToByte(codes.capture);
        codes.capture.clear();
        codes.state = CodeState::Text;
        SendAttribute();
      }
      return {};
    case CodeState::TextNumber:  // three digits: that language text
      codes.capture += static_cast<char>(textutil::UpCaseChar(ch));
      if (codes.capture.size() == kTextNumberDigits) {
        int n = textutil::TextToInt(codes.capture);
        codes.capture.clear();
        codes.state = CodeState::Text;
        return ShownLangText(n);
      }
      return {};
    case CodeState::CtrlK:  // the Ctrl-K code letter
      codes.state = CodeState::Text;
      return ctrl_k(ch);
    case CodeState::CtrlF:  // the Ctrl-F code letter
      codes.state = CodeState::Text;
      return CtrlFFact(textutil::UpCaseChar(ch));
    case CodeState::Text: break;
  }
  switch (ch) {
    case kCtrlA:  // wait for Enter
      DoorWaitKeyIn("\r");
      return {};
    case kCtrlF:  // a Ctrl-F code follows
      codes.state = CodeState::CtrlF;
      return {};
    case kCtrlG:  // bell on the caller's terminal only
      FossilSendChar(0x07);
      return {};
    case kCtrlK:  // a Ctrl-K code follows
      codes.state = CodeState::CtrlK;
      return {};
    case kCtrlW:  // pause a second, still polling
      DoorDelay(kPauseMs);
      return {};
    case kCtrlX:  // a command follows, when the BBS allows them in text
      if (CtrlXShellAllowed()) {
        codes.state = CodeState::Command;
        codes.capture.clear();
      }
      return {};
    case platform::kCtrlZ:  // end-of-file mark: nothing
      return {};
    default: return one(ch);
  }
}

void ResetCodes() { codes = CodeInterpreter{}; }

}  // namespace door
