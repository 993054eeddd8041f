// Text, number, date and direct-screen routines shared by both programs,
// and the library's machine state: whether the multitasker runs, which
// video segment direct writes go to, and the time-slice release.
//
// Texts are std::string of code page 437 bytes; every routine that builds a
// text keeps it to at most 255 bytes. On this platform the multitasker is the
// host OS: its install check always answers, and both video segments name the
// one video memory of the console.
#include "textutil/textutil.h"

#include <cstdio>
#include <limits>
#include <string>
#include <utility>

#include "platform/platform.h"

namespace textutil {

// The state the routines here share. TextUtilsInit fills it, and both time-slice routines test its
// DesqviewPresent flag, which starts false: until TextUtilsInit has run they return at once, so a
// waiting loop would give no time back.
Multitasker multitasker;

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
// What the multitasker's install check reports as its version (2.00).
constexpr uint16_t kHostVersion = 0x0200;

// Takes any count, so the padding routines can pass a plain difference of lengths: zero or less
// gives an empty text, and more than 255 gives 255.
Text repeat(uint8_t ch, int count) {
  if (count <= 0) return {};
  if (count > static_cast<int>(kMaxText)) count = kMaxText;
  return Text(static_cast<size_t>(count), static_cast<char>(ch));
}

// Fills up to two digits but never cuts: 7 becomes "07", 123 stays "123".
Text two_digits(int n) { return PadLeftWith(IntToText(n), 2, '0'); }

// Unlike two_digits this is always two characters, the last two digits of v: 107 gives "07". v
// must not be negative, or the characters fall below '0'.
std::string two_of(int v) {
  return std::string{static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10)};
}

std::string four_of(int v) {
  std::string s = std::to_string(v);
  return std::string(s.size() < 4 ? 4 - s.size() : 0, '0') + s;
}

int hex_value(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

void TextUtilsInit() {
  platform::console.direct_video = false;
  multitasker.VideoSegment = platform::VideoSegment();
  multitasker.DesqviewPresent = true;
  multitasker.DesqviewVersion = kHostVersion;
}

void ReleaseTimeSlice() {
  if (multitasker.DesqviewPresent) platform::ReleaseTimeSlice();
}

void ReleaseTimeSliceUntil(int64_t deadline_ns) {
  if (multitasker.DesqviewPresent) platform::ReleaseTimeSliceUntil(deadline_ns);
}

Text IntToText(int32_t value) {
  // The loop yields no digit for 0, so 0 is answered here; a negative value also comes out as "0",
  // without a sign.
  if (value <= 0) return "0";
  Text digits;
  while (value > 0) {
    // The digits arrive lowest first, so each goes in front: 407 grows as "7", "07", "407".
    digits.insert(digits.begin(), static_cast<char>('0' + value % 10));
    value /= 10;
  }
  return digits;
}

Text CharString(uint8_t ch, int count) { return repeat(ch, count); }

Text PadLeftWith(std::string_view s, int width, uint8_t ch) {
  Text text = Fit(s);
  // A text already as wide as asked comes back whole; width is a minimum, not a limit.
  if (static_cast<int>(text.size()) >= width) return text;
  return Fit(repeat(ch, width - static_cast<int>(text.size())) + text);
}

Text PadLeft(std::string_view s, int width) { return PadLeftWith(s, width, ' '); }

Text PadRightWith(std::string_view s, int width, uint8_t ch) {
  Text text = Fit(s);
  if (static_cast<int>(text.size()) >= width) return text;
  // The text stands first, so the cut to 255 bytes can only take fill characters.
  return Fit(text + repeat(ch, width - static_cast<int>(text.size())));
}

Text PadRight(std::string_view s, int width) { return PadRightWith(s, width, ' '); }

void DirectWrite(int x, int y, std::string_view s) {
  // The row check guards the 25 rows of video memory; a column or row
  // before the screen would write outside it just the same.
  if (y > 24 || y < 0 || x < 0) platform::RunError(255, PLATFORM_SITE);
  if (s.size() > 80) s = s.substr(0, 80);
  // Must come before the next line: for x above 80 the difference 80 - x is negative and would
  // turn into a huge size_t, so nothing would be cut.
  if (x >= 80) return;
  // Keeps the text from running on into the next row: at x = 70 only 10 characters are written.
  if (s.size() > static_cast<size_t>(80 - x)) s = s.substr(0, static_cast<size_t>(80 - x));
  platform::PutCells(platform::CellNumber(x, y), s, platform::console.attr);
}

Text DateText() {
  platform::DateTime now = platform::LocalNow();
  return two_digits(now.month) + "-" + two_digits(now.day) + "-" + two_digits(now.year % 100);
}

std::string LocalMinuteText(int64_t seconds) {
  const platform::DateTime d = platform::LocalTimeAt(seconds);
  return four_of(d.year) + "-" + two_of(d.month) + "-" + two_of(d.day) + " " + two_of(d.hour) +
         ":" + two_of(d.minute);
}

std::string UtcIsoText(int64_t seconds) {
  const platform::DateTime t = platform::UtcTimeAt(seconds);
  return four_of(t.year) + "-" + two_of(t.month) + "-" + two_of(t.day) + "T" + two_of(t.hour) +
         ":" + two_of(t.minute) + ":" + two_of(t.second) + "Z";
}

std::string JsonStringOfCp437(std::string_view cp437) {
  std::string out = "\"";
  for (char c : cp437) {
    // The cases test the Unicode character, not the code page byte.
    char32_t g = platform::Cp437Glyph(static_cast<uint8_t>(c));
    switch (g) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'<': out += "\\u003c"; break;
      case U'>': out += "\\u003e"; break;
      case U'&': out += "\\u0026"; break;
      case U'\'': out += "\\u0027"; break;
      default:
        if (g < 0x20 || g == 0x7F) {
          // Room for the backslash, the u, four hexadecimal digits and the closing zero, 7 bytes;
          // g is below 80h here, so four digits are enough.
          char esc[8];
          std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(g));
          out += esc;
        } else {
          platform::AppendUtf8(out, g);
        }
    }
  }
  return out + "\"";
}

Text TimeText(bool seconds, bool hundredths) {
  // One clock reading serves all the parts, so they cannot straddle a change of minute or second.
  platform::DateTime now = platform::LocalNow();
  Text text = two_digits(now.hour) + ":" + two_digits(now.minute);
  if (seconds) text += ":" + two_digits(now.second);
  if (hundredths) text += "." + two_digits(now.hundredths);
  return text;
}

uint8_t LastChar(std::string_view s) { return s.empty() ? 0 : static_cast<uint8_t>(s.back()); }

// Zero, tab, space and 255, the no-break space of code page 437. Carriage return and line feed are
// not blanks, so the trim routines keep them.
bool IsBlank(uint8_t ch) { return ch == 0 || ch == 9 || ch == 32 || ch == 255; }

Text PrintableText(std::string_view s, size_t max) {
  Text out;
  for (char c : s) {
    // Counts the bytes kept, not those read: "A", a tab and "B" with max 2 give "AB".
    if (out.size() >= max) break;
    uint8_t b = static_cast<uint8_t>(c);
    if (b >= 0x20 && b != 0x7F) out.push_back(c);
  }
  return out;
}

Text TrimLeft(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsBlank(static_cast<uint8_t>(s[i]))) ++i;
  return Fit(s.substr(i));
}

Text TrimRight(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && IsBlank(static_cast<uint8_t>(s[n - 1]))) --n;
  return Fit(s.substr(0, n));
}

// TrimRight cuts to 255 bytes while the leading blanks are still there, so they count towards the
// limit: 100 blanks and 200 letters give 155 letters.
Text Trim(std::string_view s) { return TrimLeft(TrimRight(s)); }

Text AddBackslash(std::string_view s) {
  Text text = Trim(s);
  // An empty path stays empty; with a slash added it would name the root directory.
  if (text.empty()) return text;
  uint8_t last = LastChar(text);
  if (last == ':' || last == '\\' || last == '/') return text;
  return Fit(text + "/");
}

uint8_t UpCaseChar(uint8_t ch) {
  if (ch >= 'a' && ch <= 'z') return static_cast<uint8_t>(ch - 'a' + 'A');
  // Code page 437 keeps no fixed distance between small and capital accented letters, so each pair
  // is listed. A letter without a capital there, such as e grave (138), stays as it is.
  switch (ch) {
    case 129: return 154;  // u umlaut
    case 130: return 144;  // e acute
    case 132: return 142;  // a umlaut
    case 134: return 143;  // a ring
    case 135: return 128;  // c cedilla
    case 145: return 146;  // ae
    case 148: return 153;  // o umlaut
    case 164: return 165;  // n tilde
    default: return ch;
  }
}

Text UpperText(std::string_view s) {
  Text text = Fit(s);
  for (char& c : text) c = static_cast<char>(UpCaseChar(static_cast<uint8_t>(c)));
  return text;
}

// Decimal with an optional sign, or "$" and hexadecimal digits; anything
// that does not convert completely, or leaves the 32-bit range, is 0. A
// hexadecimal number is a 32-bit pattern ($FFFFFFFF is -1).
int32_t TextToInt(std::string_view s) {
  Text text = Trim(s);
  size_t i = 0;
  bool negative = false;
  // Steps over either sign, but only '-' sets negative.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i < text.size() && text[i] == '$') {
    ++i;
    if (i == text.size()) return 0;
    uint64_t v = 0;
    for (; i < text.size(); ++i) {
      int d = hex_value(static_cast<uint8_t>(text[i]));
      if (d < 0) return 0;
      v = v * 16 + static_cast<uint64_t>(d);
      // Tested after each digit, so v is at most 32 bits wide before the next multiplication and
      // cannot overflow, however long the text; leading zeros do no harm.
      if (v > 0xFFFFFFFFull) return 0;
    }
    uint32_t bits = static_cast<uint32_t>(v);
    // Negated as unsigned, where wrapping is defined: "-$1" becomes FFFFFFFFh, which reads as -1.
    if (negative) bits = 0u - bits;
    return static_cast<int32_t>(bits);
  }
  int64_t v = 0;
  // Gets the whole text, sign included, since ParseWholeNumber reads the sign itself; i and
  // negative serve only the hexadecimal branch.
  if (!ParseWholeNumber(text, std::numeric_limits<int32_t>::min(),
                        std::numeric_limits<int32_t>::max(), &v, nullptr))
    return 0;
  return static_cast<int32_t>(v);
}

bool ParseWholeNumber(std::string_view text, int64_t min, int64_t max, int64_t* out,
                      std::string* error) {
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  auto out_of_range = [&] {
    return fail("must be from " + std::to_string(min) + " to " + std::to_string(max));
  };
  if (text.empty()) return fail("is empty");
  size_t i = 0;
  bool negative = false;
  // With min at 0 or above a sign is not skipped, so the digit loop meets it and "+5" is not a
  // whole number.
  if (min < 0 && (text[0] == '+' || text[0] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return fail("is not a whole number");
  // The magnitude, refused as soon as it passes what any int64_t can hold
  // (2^63 for the most negative one).
  constexpr uint64_t kLimit = uint64_t{1} << 63;
  uint64_t magnitude = 0;
  // The loop runs on after an overflow, so that a later stray character is still reported as not a
  // whole number rather than as out of range.
  bool too_big = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return fail("is not a whole number");
    auto digit = static_cast<uint64_t>(c - '0');
    // Checks before multiplying that the result stays within 2^63. For 9223372036854775808 the
    // last step compares 922337203685477580 with the same number and passes; a final 9 would lower
    // the bound by one and fail.
    if (magnitude > (kLimit - digit) / 10) too_big = true;
    if (!too_big) magnitude = magnitude * 10 + digit;
  }
  // A magnitude of exactly 2^63 fits an int64_t only as a negative number.
  if (too_big || (!negative && magnitude == kLimit)) return out_of_range();
  // The subtraction is unsigned, so 2^63 turns into the lowest int64_t without signed overflow.
  int64_t value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  if (value < min || value > max) return out_of_range();
  *out = value;
  return true;
}

// Unlike UpperText, this and UpperAscii neither cut at 255 bytes nor touch accented letters.
std::string LowerAscii(std::string_view s) {
  std::string text(s);
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string UpperAscii(std::string_view s) {
  std::string text(s);
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

Text ByteToHex(uint8_t b) {
  Text text(2, ' ');
  text[0] = kHexDigits[b >> 4];
  text[1] = kHexDigits[b & 0x0F];
  return text;
}

uint8_t HexToByte(std::string_view s) {
  uint8_t value = 0;
  // Characters that are not hexadecimal digits are skipped, not refused: "$1F" gives 31, and a
  // text without digits gives 0.
  for (char c : UpperText(s)) {
    uint8_t u = static_cast<uint8_t>(c);
    int d = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'F') ? hex_value(u) : -1;
    // The cast drops all but the low 8 bits, so the last two digits decide: "123" gives 23h.
    if (d >= 0) value = static_cast<uint8_t>(value * 16 + d);
  }
  return value;
}

}  // namespace textutil
