// The local ANSI interpreter: escape sequences on their way to the local
// screen move the cursor, clear, insert and delete lines and set colours in
// video memory; everything else is written as text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "door/door.h"
#include "door/support/door_fixture.h"
#include "platform/platform.h"

namespace {

class AnsiTest : public doortest::DoorFixture {
 protected:
  static void Feed(std::string_view bytes) {
    for (char c : bytes) door::AnsiLocal(static_cast<uint8_t>(c));
  }
  static void At(int x, int y) { platform::GotoXY(x, y); }
  static void PaintRows() {
    for (int y = 1; y <= 25; ++y)
      for (int x = 1; x <= 80; ++x)
        platform::PutChar(x - 1, y - 1, static_cast<uint8_t>('a' + (y - 1) % 26));
  }
  static std::string Column(int x, int rows) {
    std::string out;
    for (int y = 1; y <= rows; ++y) out.push_back(static_cast<char>(CharAt(x, y)));
    return out;
  }
};

struct CursorCase {
  std::string_view bytes;
  int from_x, from_y;
  int x, y;
  std::string_view shown;  // text left at the starting cell, if any
};

TEST_F(AnsiTest, CursorSequences) {
  const CursorCase cases[] = {
      {"\x1B[A", 10, 5, 10, 4, ""},
      {"\x1B[3A", 10, 5, 10, 2, ""},
      {"\x1B[4A", 10, 5, 10, 1, ""},
      {"\x1B[5A", 10, 5, 10, 5, ""},  // would pass the top: not made
      {"\x1B[0A", 10, 5, 10, 5, ""},  // an explicit 0 stays 0
      {"\x1B[255A", 10, 5, 10, 5, ""},
      {"\x1B[256A", 10, 5, 11, 5, "A"},  // the 6 ends the sequence; A is text
      {"\x1B[B", 10, 5, 10, 6, ""},
      {"\x1B[30B", 10, 5, 10, 25, ""},  // stops at the bottom row
      {"\x1B[C", 10, 5, 11, 5, ""},
      {"\x1B[100C", 10, 5, 80, 5, ""},  // stops at the right edge
      {"\x1B[D", 10, 5, 9, 5, ""},
      {"\x1B[9D", 10, 5, 1, 5, ""},
      {"\x1B[10D", 10, 5, 10, 5, ""},  // would pass the left edge: not made
      {"\x1B[5;10H", 1, 1, 10, 5, ""},
      {"\x1B[H", 10, 5, 1, 1, ""},
      {"\x1B[7H", 10, 5, 1, 7, ""},
      {"\x1B[;5H", 10, 5, 5, 1, ""},
      {"\x1B[0;0f", 10, 5, 1, 1, ""},
      {"\x1B[30;90H", 1, 1, 80, 25, ""},
      {"\x1B[2;3;4A", 10, 5, 10, 3, ""},         // only the first counts
      {"\x1B\x1B[2C", 10, 5, 12, 5, ""},         // ESC again starts over
      {"\x1B[?25l\x1B[?25h", 10, 5, 10, 5, ""},  // private modes: nothing
      {"\x1B[=7h", 10, 5, 10, 5, ""},
      {"\x1B[5n\x1B[6n\x1B[x", 10, 5, 10, 5, ""},  // no local meaning, not shown
      {"\x1B[1\n", 10, 5, 10, 5, ""},              // a control byte ends it silently
      {"\x1B[2Cab", 10, 5, 14, 5, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(doortest::Visible(c.bytes));
    platform::ResetConsole();
    door::ResetEmulation();
    At(c.from_x, c.from_y);
    Feed(c.bytes);
    EXPECT_EQ(CursorX(), c.x);
    EXPECT_EQ(CursorY(), c.y);
    EXPECT_EQ(Row(c.from_y).substr(static_cast<size_t>(c.from_x - 1), c.shown.size()), c.shown);
  }
}

TEST_F(AnsiTest, TextAfterSequencesLandsWhereTheyLeaveTheCursor) {
  Feed("\x1B[3;5HX\x1B[2CY\x1B[sZ\x1B[10;1H\x1B[uW");
  EXPECT_EQ(Row(3).substr(0, 12), "    X  YW   ");
  EXPECT_EQ(CursorX(), 10);
  EXPECT_EQ(CursorY(), 3);
}

TEST_F(AnsiTest, EraseAndLineSequences) {
  PaintRows();
  At(5, 2);
  Feed("\x1B[3J\x1B[J\x1B[1J");  // only mode 2 clears
  EXPECT_EQ(Row(1), std::string(80, 'a'));
  EXPECT_EQ(CursorX(), 5);

  Feed("\x1B[K");
  EXPECT_EQ(Row(2).substr(0, 6), "bbbb  ");
  At(3, 3);
  Feed("\x1B[1K");  // every K clears to the end of the line
  EXPECT_EQ(Row(3).substr(0, 4), "cc  ");

  At(1, 4);
  Feed("\x1B[2L");
  EXPECT_EQ(Column(1, 8), "abc  def");
  Feed("\x1B[0L");  // 0 lines
  EXPECT_EQ(Column(1, 8), "abc  def");
  Feed("\x1B[M");
  EXPECT_EQ(Column(1, 8), "abc defg");
  Feed("\x1B[3M");
  EXPECT_EQ(Column(1, 8), "abcfghij");
  Feed("\x1B[99L");
  EXPECT_EQ(Column(1, 5), "abc  ");
  EXPECT_EQ(CharAt(1, 25), ' ');

  door::CurrentAttr() = 0x1F;
  Feed("\x1B[2J");
  EXPECT_EQ(Row(1), std::string(80, ' '));
  EXPECT_EQ(AttrAt(80, 25), 0x1F);
  EXPECT_EQ(CursorX(), 1);
  EXPECT_EQ(CursorY(), 1);
}

struct SgrCase {
  uint8_t from;
  std::string_view params;
  uint8_t to;
};

TEST_F(AnsiTest, ColourParameters) {
  const SgrCase cases[] = {
      {0x1F, "0", 0x07},      {0x1F, "", 0x07},        {0x07, "1", 0x0F},
      {0x0F, "2", 0x07},      {0x0F, "22", 0x07},      {0x9E, "4", 0x11},
      {0x07, "5", 0x87},      {0x1E, "7", 0x70},       {0x1E, "8", 0x00},
      {0x9E, "24", 0x17},     {0x9E, "25", 0x1E},      {0x9E, "27", 0x07},
      {0x0F, "31", 0x0C},     {0x8F, "32", 0x8A},      {0x07, "33", 0x06},
      {0x07, "34", 0x01},     {0x07, "35", 0x05},      {0x07, "36", 0x03},
      {0x07, "44", 0x17},     {0x07, "47", 0x77},      {0x17, "40", 0x07},
      {0x07, "41", 0x47},     {0x07, "1;31;44", 0x1C}, {0x07, "0;1;5;36;41", 0xCB},
      {0x07, "38;5;1", 0x8F}, {0x07, "99;3;6", 0x07},  {0x07, "30;40", 0x00},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.params));
    door::CurrentAttr() = c.from;
    door::SetRemoteAttr(c.from);
    Feed("\x1B[" + std::string(c.params) + "m");
    EXPECT_EQ(door::CurrentAttr(), c.to);
    EXPECT_EQ(door::RemoteAttr(), c.to);
  }
}

TEST_F(AnsiTest, BlinkOffTakesTheForegroundTheCallerHadBefore) {
  door::CurrentAttr() = 0x8F;
  door::SetRemoteAttr(0x1C);
  Feed("\x1B[25m");
  EXPECT_EQ(door::CurrentAttr(), 0x0C);
}

TEST_F(AnsiTest, ColourSequenceThroughTheDoorSetsTheCallersAttribute) {
  door::Write("\x1B[1;31;44mA");
  EXPECT_EQ(LineBytes(), "\x1B[1;31;44mA");
  EXPECT_EQ(AttrAt(1, 1), 0x1C);
  door::DoorTextColor(12);
  EXPECT_EQ(LineBytes(), "");
}

TEST_F(AnsiTest, SequenceSplitOverWritesResumes) {
  door::Write("x\x1B");
  door::Write("[3");
  door::Write("1mA\x1B[");
  door::Write("2C");
  door::Write("B");
  EXPECT_EQ(Row(1).substr(0, 6), "xA  B ");
  EXPECT_EQ(AttrAt(2, 1), 0x04);
}

TEST_F(AnsiTest, HostileParameterRuns) {
  // Over 100 parameters: the rest are dropped, the final byte still acts.
  std::string many = "\x1B[";
  for (int i = 0; i < 100; ++i) many += "1;";
  Feed(many + "44mX");
  EXPECT_EQ(door::CurrentAttr(), 0x0F);
  EXPECT_EQ(CharAt(1, 1), 'X');

  Feed("\x1B[" + std::string(100000, '0') + "1mY");
  EXPECT_EQ(door::CurrentAttr(), 0x0F);
  Feed("\x1B[" + std::string(100000, ';') + "31mZ");
  EXPECT_EQ(door::CurrentAttr(), 0x07);  // 100 zeros: reset; 31 is dropped
  Feed(
      "\x1B[99999999C"
      "W");  // the third 9 ends it: the rest is text
  EXPECT_EQ(Row(1).substr(0, 11), "XYZ99999CW ");
  Feed(std::string(1, '\0'));
  EXPECT_EQ(CharAt(11, 1), '\0');
}

TEST_F(AnsiTest, InsertModeShiftsTheRowBeforeEachCharacter) {
  for (int x = 1; x <= 80; ++x)
    platform::PutChar(x - 1, 0, static_cast<uint8_t>('A' + (x - 1) % 26));
  door::SetAvatarInsertMode(true);
  At(3, 1);
  Feed("XY\x1B[1m");
  EXPECT_EQ(Row(1).substr(0, 6), "ABXYCD");
  EXPECT_EQ(Row(1).substr(76, 4), "WXYZ");
  Feed("\r\a\b\n");  // control characters never shift
  EXPECT_EQ(Row(1).substr(0, 6), "ABXYCD");
  At(80, 1);
  Feed("!");
  EXPECT_EQ(CharAt(80, 1), '!');
}

// Real scene art leaves no escape bytes or broken sequences on the screen.
TEST_F(AnsiTest, RealArtLeavesNoEscapeBytes) {
  std::filesystem::path dir = std::filesystem::path(LINER_SOURCE_DIR) / "../shared/testdata/ansi";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no ANSI art in " << dir;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".ans") continue;
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    std::string art((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    art = art.substr(0, art.find('\x1A'));
    platform::ResetConsole();
    door::ResetEmulation();
    Feed(art);
    ++files;
    for (int y = 1; y <= 25; ++y)
      for (int x = 1; x <= 80; ++x) ASSERT_NE(CharAt(x, y), 0x1B) << x << "," << y;
  }
  EXPECT_GT(files, 0);
}

}  // namespace
