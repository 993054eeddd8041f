// IBOL messages, the one-liners that boards exchange in their FTN echo:
//
//   To       IBBS1LINE
//   From     the writer as signed (35 characters at most)
//   Subject  InterBBS Oneliner
//   ^AMSGID: <address> <8 hex digits>      ^ATZUTC: <zone>
//   ^ACHRS: CP437 2                         ^APID: liner <version>
//   Author: <writer>
//   Source: <board>
//   Oneliner: <text with pipe codes>
//   --- liner <version>
//    * Origin: <board> (<address>)
//
// Every line ends in CR. Colours are pipe codes: |00..|15 the foreground,
// |16..|31 the background. What this board sends is pure ASCII when the
// caller typed ASCII: a caller's own "|" before two digits (or before an
// action code) goes as "| " and the digits, which no reader takes for a
// code, and only the colour changes are pipe codes.
//
// A message from another board is hostile text: its bytes below 32 (ESC
// among them) are dropped, the action codes of the usual BBS packages
// (Mystic's |CL, |PA, |DE, ...) are dropped, other pipe codes that are no
// colour stay as they are, a backquote is an ordinary character of the
// line (the wall shows its lines literally), and a byte 255 (which marks an
// empty cell in the wall file) becomes a blank. It is taken when To is
// IBBS1LINE and Subject "InterBBS Oneliner", in any case, with or without
// "Re: "; its lines may end in CR, CR LF or LF; of a field given twice the
// last one counts.
#include <algorithm>
#include <cstdio>

#include "door/door.h"
#include "liner/net/ibol/ibol.h"
#include "platform/platform.h"
#include "textutil/textutil.h"
#include "textutil/version.h"

namespace liner::ibol {
namespace {

using net::Cell;

constexpr uint8_t kEmptyCell = 255;  // an empty cell in the wall file

// Pipe codes that act rather than colour (Mystic's clear screen, new line,
// delay, the pauses, bell, backspace): never shown, never sent as typed.
constexpr std::string_view kActionCodes[] = {"CL", "CR", "DE", "PA", "PB", "PN", "PO", "BE", "BS"};
constexpr int kLastColourCode = 31;    // |16..|31: backgrounds
constexpr uint8_t kDefaultColour = 7;  // text before any pipe code
constexpr uint8_t kBlackShownAs = 8;   // |00 on the wall's black: dark grey

bool digit(uint8_t c) { return c >= '0' && c <= '9'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The value of a body line "<key>:<value>" for key (any case), or false.
bool field(std::string_view line, std::string_view key, std::string_view& value) {
  if (line.size() <= key.size() || line[key.size()] != ':') return false;
  if (textutil::LowerAscii(line.substr(0, key.size())) != key) return false;
  value = trimmed(line.substr(key.size() + 1));
  return true;
}

// A pipe code at text[i]: "|" and two digits; its number, or -1.
bool action_code(uint8_t a, uint8_t b) {
  for (std::string_view code : kActionCodes)
    if (a == static_cast<uint8_t>(code[0]) && b == static_cast<uint8_t>(code[1])) return true;
  return false;
}

// An action code at text[i]: "|" and one of kActionCodes.
bool action_at(std::string_view text, size_t i) {
  return i + 2 < text.size() && text[i] == '|' &&
         action_code(static_cast<uint8_t>(text[i + 1]), static_cast<uint8_t>(text[i + 2]));
}

// Whether "|" followed by a and b would be read as a code by some board.
bool read_as_code(uint8_t a, uint8_t b) { return (digit(a) && digit(b)) || action_code(a, b); }

int pipe_code(std::string_view text, size_t i) {
  if (i + 2 >= text.size() || text[i] != '|') return -1;
  auto a = static_cast<uint8_t>(text[i + 1]);
  auto b = static_cast<uint8_t>(text[i + 2]);
  if (!digit(a) || !digit(b)) return -1;
  return (a - '0') * 10 + (b - '0');
}

enum class Charset { kCp437, kUtf8, kLatin1, kOther };

Charset charset_of(const ftn::JamMessage& message) {
  for (const std::string& kludge : message.kludges) {
    std::string_view value;
    if (!field(kludge, "chrs", value) && !field(kludge, "charset", value)) continue;
    std::string name = textutil::LowerAscii(value.substr(0, value.find(' ')));
    if (name == "utf-8" || name == "utf8") return Charset::kUtf8;
    if (name == "cp437" || name == "ibmpc" || name == "pc-8" || name == "ascii")
      return Charset::kCp437;
    if (name == "latin-1" || name == "iso-8859-1") return Charset::kLatin1;
    return Charset::kOther;
  }
  return Charset::kCp437;
}

// The message's text in CP437: UTF-8 through the glyph tables (a character
// without a CP437 glyph is dropped), Latin-1 likewise, another character
// set's bytes above 7Fh dropped.
std::string to_cp437(std::string_view text, Charset charset) {
  std::string out;
  out.reserve(text.size());
  door::Utf8Decoder decoder;
  for (char c : text) {
    auto b = static_cast<uint8_t>(c);
    switch (charset) {
      case Charset::kCp437: out.push_back(c); break;
      case Charset::kUtf8: {
        int ch = door::DecodeUtf8Key(decoder, b);
        if (ch >= 0) out.push_back(static_cast<char>(ch));
        break;
      }
      case Charset::kLatin1: {
        int ch = platform::Cp437FromCodePoint(b);
        if (b < 0x80 || ch >= 0x80) out.push_back(static_cast<char>(ch));
        break;
      }
      case Charset::kOther:
        if (b < 0x80) out.push_back(c);
        break;
    }
  }
  return out;
}

// A character of another board that may stand in a wall cell or a
// signature: none below 32 or DEL; 255 is a blank.
bool keep(uint8_t c) { return c >= 0x20 && c != 0x7F; }
uint8_t cell_char(uint8_t c) { return c == kEmptyCell ? ' ' : c; }

std::string printable(std::string_view text) {
  std::string out;
  for (char c : text)
    if (keep(static_cast<uint8_t>(c)))
      out.push_back(static_cast<char>(cell_char(static_cast<uint8_t>(c))));
  return std::string(trimmed(out));
}

std::string cut(std::string_view text, size_t max) { return textutil::Fit(text, max); }

// A caller's "|" before what other boards would read as a code, followed
// by a blank: "|42" goes as "| 42".
std::string without_codes(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    out.push_back(text[i]);
    if (text[i] == '|' && i + 2 < text.size() &&
        read_as_code(static_cast<uint8_t>(text[i + 1]), static_cast<uint8_t>(text[i + 2])))
      out.push_back(' ');
  }
  return out;
}

}  // namespace

std::string TzutcText(int minutes_east) {
  int m = minutes_east < 0 ? -minutes_east : minutes_east;
  char text[16];
  std::snprintf(text, sizeof text, "%s%02d%02d", minutes_east < 0 ? "-" : "", (m / 60) % 100,
                m % 60);
  return text;
}

bool ParseTzutc(std::string_view text, int* minutes_east) {
  text = trimmed(text);
  int sign = 1;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    sign = text[0] == '-' ? -1 : 1;
    text.remove_prefix(1);
  }
  // One to four digits, hours and two digits of minutes: "100" as one
  // writer has it is +01:00, "0" and "000" are UTC.
  int64_t number = 0;
  if (text.size() > 4 || !textutil::ParseWholeNumber(text, 0, 9999, &number, nullptr)) return false;
  auto hours = static_cast<int>(number / 100);
  auto minutes = static_cast<int>(number % 100);
  if (hours > 14 || minutes > 59) return false;
  *minutes_east = sign * (hours * 60 + minutes);
  return true;
}

std::string WithoutPipeCodes(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    int code = pipe_code(text, i);
    if ((code >= 0 && code <= kLastColourCode) || action_at(text, i)) {
      i += 2;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string PipeText(std::span<const Cell> text) {
  size_t n = text.size();
  // Trailing blanks say nothing; the strictest readers' length is the cut.
  while (n > 0 && text[n - 1].ch == ' ') --n;
  std::string out;
  int colour = -1;
  size_t shown = 0;
  for (size_t j = 0; j < n && shown < kIbolVisibleMax; ++j) {
    uint8_t ch = text[j].ch;
    int c = text[j].colour & 0x0F;
    if (c != colour) {
      char code[4];
      std::snprintf(code, sizeof code, "|%02d", c);
      out += code;
      colour = c;
    }
    out.push_back(static_cast<char>(ch));
    ++shown;
    // The caller's "|" is read as a code only when the two characters after
    // it follow with no colour code between.
    if (ch == '|' && j + 2 < n && (text[j + 1].colour & 0x0F) == c &&
        (text[j + 2].colour & 0x0F) == c && read_as_code(text[j + 1].ch, text[j + 2].ch) &&
        shown < kIbolVisibleMax) {
      out.push_back(' ');
      ++shown;
    }
  }
  return out;
}

ftn::PacketMessage ComposeIbol(const IbolConfig& config, const net::OutLine& line, uint32_t serial,
                               int minutes_east) {
  std::string author = without_codes(printable(line.author));
  std::string address = ftn::FormatAddress(config.address);
  char id[16];
  std::snprintf(id, sizeof id, "%08x", serial);
  std::string version(textutil::kVersion);

  ftn::PacketMessage m;
  m.area = config.area;
  m.from = cut(author, kFromMax);
  m.to = std::string(kIbolTo);
  m.subject = std::string(kIbolSubject);
  m.written = line.time + int64_t{minutes_east} * 60;
  std::string& b = m.body;
  b += "\x01"
       "MSGID: " +
       address + " " + id + "\r";
  b += "\x01"
       "TZUTC: " +
       TzutcText(minutes_east) + "\r";
  b += "\x01"
       "CHRS: CP437 2\r";
  b += "\x01"
       "PID: liner " +
       version + "\r";
  b += "Author: " + author + "\r";
  b += "Source: " + config.board + "\r";
  b += "Oneliner: " + PipeText(line.text) + "\r";
  b += "\r";
  b += "--- liner " + version + "\r";
  // The Origin line is read as plain text: the board without its colours,
  // the whole line within 79 characters.
  std::string tail = " (" + address + ")";
  std::string origin = " * Origin: " + printable(WithoutPipeCodes(config.board));
  if (origin.size() + tail.size() > 79) origin.resize(79 - tail.size());
  b += origin + tail + "\r";
  return m;
}

Parsed ParseIbol(const ftn::JamMessage& message, int local_minutes_east, net::InLine& out) {
  if (textutil::LowerAscii(trimmed(message.to)) != textutil::LowerAscii(kIbolTo))
    return Parsed::kOther;
  std::string subject = textutil::LowerAscii(trimmed(message.subject));
  if (subject.starts_with("re:")) subject = std::string(trimmed(subject.substr(3)));
  if (subject != textutil::LowerAscii(kIbolSubject)) return Parsed::kOther;
  out = net::InLine{};
  Charset charset = charset_of(message);
  std::string text = to_cp437(message.text, charset);

  std::string author, source, oneliner;
  bool have_text = false;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    std::string_view row = std::string_view(text).substr(pos, end - pos);
    pos = end + 1;
    if (row.starts_with('\x01')) continue;
    std::string_view value;
    if (field(row, "author", value)) {
      author = std::string(value);
    } else if (field(row, "source", value)) {
      source = std::string(value);
    } else if (field(row, "oneliner", value)) {
      // Several "Oneliner:" lines are one text joined with blanks.
      if (have_text) oneliner += ' ';
      oneliner.append(value.substr(0, 1024));
      have_text = true;
      if (oneliner.size() > 4096) break;
    }
  }
  std::string msgid = cut(printable(message.msgid), 100);
  author = printable(WithoutPipeCodes(author));
  source = printable(WithoutPipeCodes(source));

  // The text's cells: pipe codes to colours, the background dropped.
  std::vector<Cell> cells;
  uint8_t colour = kDefaultColour;
  for (size_t i = 0; i < oneliner.size(); ++i) {
    int code = pipe_code(oneliner, i);
    if ((code >= 0 && code <= kLastColourCode) || action_at(oneliner, i)) {
      if (code >= 0 && code < 16) colour = code == 0 ? kBlackShownAs : static_cast<uint8_t>(code);
      i += 2;
      continue;
    }
    auto c = static_cast<uint8_t>(oneliner[i]);
    if (!keep(c)) continue;
    cells.push_back({cell_char(c), colour});
  }
  auto text_start =
      std::find_if(cells.begin(), cells.end(), [](const Cell& c) { return c.ch != ' '; });
  cells.erase(cells.begin(), text_start);
  while (!cells.empty() && cells.back().ch == ' ') cells.pop_back();
  // Without a Source the post is shown with its author alone.
  if (author.empty() || cells.empty() || msgid.empty()) return Parsed::kMalformed;
  out.text = std::move(cells);
  out.author = author;
  out.board = source;
  out.network = kNetworkName;

  // The zone: JAM's own TZUTC subfield, else the first TZUTC kludge, else
  // this system's.
  int minutes_east = local_minutes_east;
  int zone = 0;
  if (!message.tzutc.empty() && ParseTzutc(trimmed(message.tzutc), &zone)) {
    minutes_east = zone;
  } else {
    for (const std::string& kludge : message.kludges) {
      std::string_view value;
      if (field(kludge, "tzutc", value)) {
        if (ParseTzutc(value, &zone)) minutes_east = zone;
        break;
      }
    }
  }
  int64_t utc = int64_t{message.date_written} - int64_t{minutes_east} * 60;
  out.time = message.date_written != 0 && utc >= 1 ? utc : 0;
  out.msgid = msgid;
  return Parsed::kLine;
}

}  // namespace liner::ibol
