// The headless console: what video memory and the cursor hold after the
// console library's operations.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace platform;

std::string row_text(int y, int x0 = 1, int x1 = kScreenCols) {
  std::string s;
  for (int x = x0; x <= x1; ++x) s += static_cast<char>(CellAt(x - 1, y - 1).ch);
  return s;
}

uint8_t attr_at(int x, int y) { return CellAt(x - 1, y - 1).attr; }

// Fills every cell with a letter per row ('a' for row 1 ...) in attribute 07h.
void fill_rows() {
  for (int y = 0; y < kScreenRows; ++y)
    for (int x = 0; x < kScreenCols; ++x) PutCell(x, y, {static_cast<uint8_t>('a' + y), 0x07});
}

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseTestClock(1000000000LL * 3600 * 24 * 365 * 30);
    ResetConsole();
  }
  void TearDown() override { UseSystemClock(); }
};

TEST_F(ConsoleTest, StartsBlankInGreyOnBlack) {
  EXPECT_EQ(row_text(1), std::string(80, ' '));
  EXPECT_EQ(attr_at(80, 25), 0x07);
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 1);
  EXPECT_EQ(LastMode(), 3);
}

TEST_F(ConsoleTest, WritingInTheLastColumnWrapsAtOnce) {
  TextAttr(0x1E);
  GotoXY(79, 1);
  ConsoleWrite("ABC");
  EXPECT_EQ(row_text(1, 79, 80), "AB");
  EXPECT_EQ(row_text(2, 1, 2), "C ");
  EXPECT_EQ(attr_at(80, 1), 0x1E);
  EXPECT_EQ(WhereX(), 2);
  EXPECT_EQ(WhereY(), 2);
  // The wrap happens as the last column is written, not at the next byte.
  GotoXY(80, 3);
  ConsoleWrite('Z');
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 4);
}

TEST_F(ConsoleTest, TheBottomRightCellScrollsTheScreen) {
  fill_rows();
  TextAttr(0x4F);
  GotoXY(80, 25);
  ConsoleWrite('!');
  EXPECT_EQ(row_text(24), std::string(79, 'y') + "!");
  EXPECT_EQ(row_text(25), std::string(80, ' '));
  EXPECT_EQ(attr_at(1, 25), 0x4F);
  EXPECT_EQ(row_text(1), std::string(80, 'b'));
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 25);
}

TEST_F(ConsoleTest, CursorIsRelativeToTheWindowAndStaysInIt) {
  Window(10, 5, 30, 12);
  EXPECT_EQ(WhereX(), 1);  // a window homes the cursor
  EXPECT_EQ(WhereY(), 1);
  EXPECT_EQ(console.cursor_x, 9);
  EXPECT_EQ(console.cursor_y, 4);
  GotoXY(3, 2);
  EXPECT_EQ(console.cursor_x, 11);
  EXPECT_EQ(console.cursor_y, 5);
  ConsoleWrite('Q');
  EXPECT_EQ(row_text(6, 12, 12), "Q");
  // Positions outside the window are ignored.
  struct Bad {
    int x, y;
  } bad[] = {{0, 1}, {1, 0}, {22, 1}, {1, 9}, {-3, 4}};
  for (Bad b : bad) {
    GotoXY(b.x, b.y);
    EXPECT_EQ(WhereX(), 4) << b.x << "," << b.y;
    EXPECT_EQ(WhereY(), 2) << b.x << "," << b.y;
  }
  GotoXY(21, 8);
  EXPECT_EQ(console.cursor_x, 29);
  EXPECT_EQ(console.cursor_y, 11);
  // An impossible window is ignored as well.
  Window(20, 5, 10, 12);
  Window(1, 1, 81, 25);
  EXPECT_EQ(console.win_left, 10);
  EXPECT_EQ(console.win_right, 30);
}

TEST_F(ConsoleTest, PassingTheWindowsLastRowScrollsOnlyTheWindow) {
  fill_rows();
  Window(11, 3, 20, 5);  // columns 11-20 of rows 3-5
  TextAttr(0x2A);
  ConsoleWrite("1\r\n2\r\n3\r\n4");
  EXPECT_EQ(row_text(3), std::string(10, 'c') + "2ddddddddd" + std::string(60, 'c'));
  EXPECT_EQ(row_text(4, 10, 21), "d3eeeeeeeeed");
  EXPECT_EQ(row_text(5, 10, 21), "e4         e");
  EXPECT_EQ(attr_at(12, 5), 0x2A);  // the new line is blank in the current attribute
  EXPECT_EQ(attr_at(10, 5), 0x07);
  EXPECT_EQ(row_text(2), std::string(80, 'b'));
  EXPECT_EQ(row_text(6), std::string(80, 'f'));
  // Wrapping in the window's last column goes to the window's left edge.
  GotoXY(10, 3);
  ConsoleWrite("xy");
  EXPECT_EQ(row_text(4, 10, 21), "d4        xd");
  EXPECT_EQ(row_text(5, 10, 21), "ey         e");
}

TEST_F(ConsoleTest, ControlCharacters) {
  Window(5, 2, 40, 10);
  GotoXY(1, 1);
  ConsoleWrite("ab\b");
  EXPECT_EQ(WhereX(), 2);
  ConsoleWrite("\b\b\b");  // BS stops at the window's left edge
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(row_text(2, 5, 6), "ab");  // and erases nothing
  GotoXY(7, 3);
  ConsoleWrite('\n');  // LF keeps the column
  EXPECT_EQ(WhereX(), 7);
  EXPECT_EQ(WhereY(), 4);
  ConsoleWrite('\r');
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 4);
  int bells = console.bells;
  ConsoleWrite("\a\a");
  EXPECT_EQ(console.bells, bells + 2);
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(row_text(5, 5, 6), "  ");
  // Other control codes are glyphs on a PC screen.
  ConsoleWrite("\x1\x1b\x1f");
  EXPECT_EQ(row_text(5, 5, 7), "\x1\x1b\x1f");
}

TEST_F(ConsoleTest, InsertAndDeleteLineUseTheCurrentAttribute) {
  fill_rows();
  Window(1, 3, 80, 6);  // rows c d e f
  TextAttr(0x5B);
  GotoXY(5, 2);
  InsLine();
  EXPECT_EQ(row_text(3)[0], 'c');
  EXPECT_EQ(row_text(4), std::string(80, ' '));
  EXPECT_EQ(attr_at(80, 4), 0x5B);
  EXPECT_EQ(row_text(5)[0], 'd');
  EXPECT_EQ(row_text(6)[0], 'e');  // f fell out of the window
  EXPECT_EQ(row_text(7)[0], 'g');  // below the window nothing moved
  EXPECT_EQ(WhereX(), 5);
  TextAttr(0x31);
  GotoXY(1, 1);
  DelLine();
  EXPECT_EQ(row_text(3), std::string(80, ' '));
  EXPECT_EQ(row_text(4)[0], 'd');
  EXPECT_EQ(row_text(5)[0], 'e');
  EXPECT_EQ(row_text(6), std::string(80, ' '));
  EXPECT_EQ(attr_at(1, 6), 0x31);
  EXPECT_EQ(attr_at(1, 3), 0x5B);
  EXPECT_EQ(row_text(2)[0], 'b');
}

TEST_F(ConsoleTest, ScrollWindowRowsBothWays) {
  fill_rows();
  Window(21, 1, 30, 25);
  TextAttr(0x70);
  ScrollWindow(2, 5, 2);  // rows b..e up by two
  EXPECT_EQ(row_text(1, 20, 22), "aaa");
  EXPECT_EQ(row_text(2, 20, 22), "bdd");
  EXPECT_EQ(row_text(3, 20, 22), "cee");
  EXPECT_EQ(row_text(4, 20, 22), "d  ");
  EXPECT_EQ(row_text(5, 20, 22), "e  ");
  EXPECT_EQ(attr_at(21, 5), 0x70);
  ScrollWindow(10, 12, -5);  // more than the height clears the rows
  EXPECT_EQ(row_text(10, 20, 31), "j          j");
  EXPECT_EQ(row_text(13, 20, 22), "mmm");
}

TEST_F(ConsoleTest, ClearingUsesTheWindowAndTheCurrentAttribute) {
  fill_rows();
  Window(3, 2, 6, 4);
  TextAttr(0x17);
  GotoXY(3, 2);
  ClrEol();
  EXPECT_EQ(row_text(3, 1, 8), "cccc  cc");
  EXPECT_EQ(attr_at(6, 3), 0x17);
  EXPECT_EQ(attr_at(4, 3), 0x07);
  ClrScr();
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 1);
  for (int y = 2; y <= 4; ++y)
    EXPECT_EQ(row_text(y, 1, 8), std::string(2, static_cast<char>('a' + y - 1)) + "    " +
                                     std::string(2, static_cast<char>('a' + y - 1)));
  EXPECT_EQ(attr_at(3, 2), 0x17);
  EXPECT_EQ(console.cursor_x, 2);
  EXPECT_EQ(console.cursor_y, 1);
}

TEST_F(ConsoleTest, CursorShapes) {
  SetCursorShape(0, 7);
  EXPECT_TRUE(console.cursor_visible);
  EXPECT_EQ(console.cursor_start, 0);
  SetCursorShape(0, 0);  // the BIOS's CX = 2000h
  EXPECT_FALSE(console.cursor_visible);
  EXPECT_EQ(console.cursor_start, 0x20);
  ShowCursor();
  EXPECT_TRUE(console.cursor_visible);
  EXPECT_EQ(console.cursor_start, 6);
  EXPECT_EQ(console.cursor_end, 7);
  HideCursor();
  EXPECT_FALSE(console.cursor_visible);
  SetCursorShape(12, 13);
  EXPECT_TRUE(console.cursor_visible);
}

TEST_F(ConsoleTest, KeysComeInOrderAndDelayMovesTheClock) {
  EXPECT_FALSE(KeyPressed());
  PushKeys(std::string("a\0\x48", 3));
  ASSERT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), 'a');
  EXPECT_EQ(ReadKey(), 0);
  EXPECT_EQ(ReadKey(), 0x48);
  EXPECT_FALSE(KeyPressed());
  int64_t before = ClockNow();
  Delay(250);
  EXPECT_EQ(ClockNow() - before, 250000000);
  Delay(0);
  EXPECT_EQ(ClockNow() - before, 250000000);
}

TEST_F(ConsoleTest, SoundRingsOncePerTone) {
  int bells = console.bells;
  Sound(440);
  Sound(880);
  NoSound();
  Sound(440);
  NoSound();
  EXPECT_EQ(console.bells, bells + 2);
}

}  // namespace
