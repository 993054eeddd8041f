// Text routines: one table of inputs and expected texts, the number
// conversions (the lenient one and the strict parse), ASCII lower case, the
// archive's time and JSON texts, the direct screen write on a headless
// console, the multitasker at start-up, and the date and time texts under a test clock.
#include "textutil/textutil.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <limits>
#include <string>

#include "platform/platform.h"

namespace {

using namespace textutil;

std::string num(int64_t n) { return std::to_string(n); }

struct TextCase {
  const char* what;
  std::function<Text()> run;
  std::string expected;
};

const TextCase kTextCases[] = {
    {"IntToText negative", [] { return IntToText(-5); }, "0"},
    {"IntToText zero", [] { return IntToText(0); }, "0"},
    {"IntToText max", [] { return IntToText(2147483647); }, "2147483647"},
    {"IntToText min", [] { return IntToText(-2147483647 - 1); }, "0"},
    {"CharString", [] { return CharString(0xB1, 3); }, "\xB1\xB1\xB1"},
    {"CharString none", [] { return CharString('x', 0); }, ""},
    {"PadLeftWith short", [] { return PadLeftWith("7", 2, '0'); }, "07"},
    {"PadLeftWith long", [] { return PadLeftWith("123", 2, '0'); }, "123"},
    {"PadLeft", [] { return PadLeft("ab", 4); }, "  ab"},
    {"PadRightWith", [] { return PadRightWith("ab", 4, '.'); }, "ab.."},
    {"PadRight never cuts", [] { return PadRight("abcdef", 4); }, "abcdef"},
    {"PadLeft stops at 255", [] { return PadLeft("x", 400); }, std::string(255, ' ')},
    {"PadRight stops at 255", [] { return PadRight("x", 400); }, "x" + std::string(254, ' ')},
    {"Trim blanks tabs 255 and 0",
     [] {
       return Trim(
           std::string("\t \xFF"
                       "a b\0\xFF ",
                       9));
     },
     "a b"},
    {"TrimLeft", [] { return TrimLeft("  a "); }, "a "},
    {"TrimRight", [] { return TrimRight("  a \t"); }, "  a"},
    {"AddBackslash drive", [] { return AddBackslash("  C:  "); }, "C:"},
    {"AddBackslash dir", [] { return AddBackslash(" /bbs/liner "); }, "/bbs/liner/"},
    {"AddBackslash slash", [] { return AddBackslash("/bbs/"); }, "/bbs/"},
    {"AddBackslash backslash", [] { return AddBackslash("C:\\BBS\\"); }, "C:\\BBS\\"},
    {"AddBackslash empty", [] { return AddBackslash("   "); }, ""},
    {"UpperText letters", [] { return UpperText("abz\x81\x82\x84\x86\x87\x91\x94\xA4"); },
     "ABZ\x9A\x90\x8E\x8F\x80\x92\x99\xA5"},
    {"UpperText leaves sharp s and capitals", [] { return UpperText("\xE1\x9A\x90{"); },
     "\xE1\x9A\x90{"},
    {"ByteToHex", [] { return ByteToHex(0x1F); }, "1F"},
    {"ByteToHex zero", [] { return ByteToHex(0); }, "00"},
    {"LastChar", [] { return Text(1, static_cast<char>(LastChar("abc"))); }, "c"},
    {"LastChar empty", [] { return Text(1, static_cast<char>(LastChar(""))); },
     std::string(1, '\0')},
    {"TextToInt blanks", [] { return num(TextToInt(" 42 ")); }, "42"},
    {"TextToInt hex", [] { return num(TextToInt("$1F")); }, "31"},
    {"TextToInt hex lower case", [] { return num(TextToInt("$1f")); }, "31"},
    {"TextToInt stray letter", [] { return num(TextToInt("4a")); }, "0"},
    {"TextToInt empty", [] { return num(TextToInt("")); }, "0"},
    {"TextToInt signs", [] { return num(TextToInt("-17") + TextToInt("+8")); }, "-9"},
    {"TextToInt sign alone", [] { return num(TextToInt("-")); }, "0"},
    {"TextToInt dollar alone", [] { return num(TextToInt("$")); }, "0"},
    {"TextToInt max", [] { return num(TextToInt("2147483647")); }, "2147483647"},
    {"TextToInt overflow", [] { return num(TextToInt("2147483648")); }, "0"},
    {"TextToInt min", [] { return num(TextToInt("-2147483648")); }, "-2147483648"},
    {"TextToInt below min", [] { return num(TextToInt("-2147483649")); }, "0"},
    {"TextToInt hex pattern", [] { return num(TextToInt("$FFFFFFFF")); }, "-1"},
    {"TextToInt hex overflow", [] { return num(TextToInt("$100000000")); }, "0"},
    {"TextToInt inner blank", [] { return num(TextToInt("1 2")); }, "0"},
    {"TextToInt tab and 255", [] { return num(TextToInt("\t7\xFF")); }, "7"},
    {"HexToByte lower case", [] { return num(HexToByte("1f")); }, "31"},
    {"HexToByte skips G", [] { return num(HexToByte("G1")); }, "1"},
    {"HexToByte keeps 8 bits", [] { return num(HexToByte("123")); }, "35"},
    {"HexToByte empty", [] { return num(HexToByte("")); }, "0"},
    {"HexToByte ff", [] { return num(HexToByte("ff")); }, "255"},
};

TEST(TextUtil, TextRoutines) {
  for (const TextCase& c : kTextCases) EXPECT_EQ(c.run(), c.expected) << c.what;
}

// The strict parse: each text with its range, and what comes out: the
// number, or the error phrase (and the output left as it was).
struct WholeCase {
  const char* text;
  int64_t min, max;
  const char* expected;  // "=n" for a number, else the error
};

constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();

const WholeCase kWholeCases[] = {
    {"0", 0, 9, "=0"},
    {"007", 0, 9, "=7"},
    {"255", 1, 255, "=255"},
    {"256", 1, 255, "must be from 1 to 255"},
    {"0", 1, 255, "must be from 1 to 255"},
    {"", 0, 9, "is empty"},
    {" 5", 0, 9, "is not a whole number"},
    {"5 ", 0, 9, "is not a whole number"},
    {"1a", 0, 99, "is not a whole number"},
    {"$1F", 0, 99, "is not a whole number"},
    {"1.0", 0, 99, "is not a whole number"},
    {"-1", 0, 9, "is not a whole number"},  // no sign where no negative fits
    {"+1", 0, 9, "is not a whole number"},
    {"-12", -20, 20, "=-12"},
    {"+12", -20, 20, "=12"},
    {"-21", -20, 20, "must be from -20 to 20"},
    {"-", -20, 20, "is not a whole number"},
    {"--1", -20, 20, "is not a whole number"},
    {"9223372036854775807", 0, kMax64, "=9223372036854775807"},
    {"9223372036854775808", 0, kMax64, "must be from 0 to 9223372036854775807"},
    {"-9223372036854775808", kMin64, kMax64, "=-9223372036854775808"},
    {"-9223372036854775809", kMin64, 0, "must be from -9223372036854775808 to 0"},
    {"99999999999999999999999999", 0, 9, "must be from 0 to 9"},
    {"\xB3"
     "5",
     0, 9, "is not a whole number"},
};

TEST(TextUtil, ParseWholeNumber) {
  for (const WholeCase& c : kWholeCases) {
    int64_t value = 42;
    std::string error = "untouched";
    bool ok = ParseWholeNumber(c.text, c.min, c.max, &value, &error);
    std::string got = ok ? "=" + num(value) : error;
    EXPECT_EQ(got, c.expected) << '"' << c.text << '"';
    // A refusal leaves the output alone; a number leaves the error alone.
    EXPECT_EQ(ok ? error : num(value), ok ? "untouched" : "42") << '"' << c.text << '"';
  }
  int64_t value = 0;
  EXPECT_FALSE(ParseWholeNumber("x", 0, 9, &value, nullptr));  // no error asked for
}

TEST(TextUtil, LowerAscii) {
  EXPECT_EQ(LowerAscii("UTF-8 Ansi [AZ@]"), "utf-8 ansi [az@]");
  // CP437 letters and every other byte stay as they are; nothing is cut.
  EXPECT_EQ(LowerAscii("\x80\x8E\x9A\xFF"), "\x80\x8E\x9A\xFF");
  EXPECT_EQ(LowerAscii(std::string(300, 'Q')), std::string(300, 'q'));
  EXPECT_EQ(UpperAscii("utf-8 Ansi [az@`{]"), "UTF-8 ANSI [AZ@`{]");
  EXPECT_EQ(UpperAscii("\x81\x84\xE1"), "\x81\x84\xE1");  // CP437 letters stay
}

TEST(TextUtil, UtcIsoText) {
  struct Case {
    int64_t seconds;
    const char* text;
  };
  // Moments before 1970 and across a leap day are where a hand-made
  // conversion goes wrong.
  const Case cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {-86400 * 365, "1969-01-01T00:00:00Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {253402300799, "9999-12-31T23:59:59Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(UtcIsoText(c.seconds), c.text) << c.seconds;
}

TEST(TextUtil, JsonStringOfCp437) {
  // Markup characters escaped for a script; CP437 as UTF-8; controls as
  // their glyphs (CP437 shows them), so none reaches the JSON raw.
  EXPECT_EQ(JsonStringOfCp437("a\"b\\<&>'"), R"("a\"b\\\u003c\u0026\u003e\u0027")");
  EXPECT_EQ(JsonStringOfCp437("\x01\x82\xB3"), "\"\u263A\u00E9\u2502\"");
}

TEST(TextUtil, IsBlank) {
  for (int c = 0; c < 256; ++c)
    EXPECT_EQ(IsBlank(static_cast<uint8_t>(c)), c == 0 || c == 9 || c == 32 || c == 255) << c;
}

std::string cells(int x, int y, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    platform::Cell cell = platform::CellAt(platform::CellNumber(x + i, y));
    out += static_cast<char>(cell.ch);
    out += static_cast<char>(cell.attr);
  }
  return out;
}

TEST(TextUtil, DirectWriteOnHeadlessConsole) {
  platform::ResetConsole();
  for (int i = 0; i < platform::kScreenCells; ++i) platform::PutCell(i, {' ', 0x07});
  platform::console.attr = 0x1E;
  platform::console.cursor_x = 3;
  platform::console.cursor_y = 4;
  platform::console.dirty = false;

  DirectWrite(75, 2, "0123456789");
  EXPECT_EQ(cells(74, 2, 6),
            " \x07"
            "0\x1E"
            "1\x1E"
            "2\x1E"
            "3\x1E"
            "4\x1E");
  EXPECT_EQ(cells(0, 3, 1), " \x07") << "nothing spills into the next row";
  EXPECT_TRUE(platform::console.dirty);
  EXPECT_EQ(platform::console.cursor_x, 3);
  EXPECT_EQ(platform::console.cursor_y, 4);

  DirectWrite(0, 24, std::string(100, 'x'));
  EXPECT_EQ(cells(79, 24, 1), "x\x1E");
  EXPECT_EQ(cells(0, 0, 1), " \x07") << "a long text is cut, not wrapped";

  platform::ExitCode = 0;
  try {
    DirectWrite(0, 25, "x");
    FAIL() << "row 25 must be a run-time error";
  } catch (const platform::HaltSignal& h) {
    EXPECT_EQ(h.code, 255);
    EXPECT_EQ(platform::ExitCode, 255);
    EXPECT_NE(platform::ErrorAddr, 0u);
  }
  platform::ExitCode = 0;
  platform::ErrorAddr = 0;
}

TEST(TextUtil, InitChoosesSegmentAndMultitasker) {
  platform::console.mode = 7;
  TextUtilsInit();
  EXPECT_EQ(multitasker.VideoSegment, 0xB000);
  platform::console.mode = 3;
  TextUtilsInit();
  EXPECT_EQ(multitasker.VideoSegment, 0xB800);
  EXPECT_TRUE(multitasker.DesqviewPresent);
  EXPECT_NE(multitasker.DesqviewVersion, 0);
  EXPECT_FALSE(platform::console.direct_video);
}

TEST(TextUtil, DateAndTimeTexts) {
  std::tm tm{};
  tm.tm_year = 2003 - 1900;
  tm.tm_mon = 1;
  tm.tm_mday = 7;
  tm.tm_hour = 9;
  tm.tm_min = 5;
  tm.tm_sec = 3;
  tm.tm_isdst = -1;
  int64_t start = static_cast<int64_t>(mktime(&tm)) * 1000000000LL + 40000000LL;
  platform::UseTestClock(start);
  EXPECT_EQ(DateText(), "02-07-03");
  EXPECT_EQ(TimeText(false, false), "09:05");
  EXPECT_EQ(TimeText(true, false), "09:05:03");
  EXPECT_EQ(TimeText(true, true), "09:05:03.04");
  platform::UseSystemClock();
}

}  // namespace
