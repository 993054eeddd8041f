// The AVATAR filter: AVATAR 0+ sequences written through the door reach the
// caller unchanged and land on the local screen (video memory) as they
// would on an AVATAR terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "door/call/ra_records.h"
#include "door/door.h"
#include "door/support/door_fixture.h"
#include "platform/platform.h"

namespace {

using doortest::Visible;
using namespace std::string_view_literals;

// Feeds command bytes through the door and checks three things together: the bytes queued for the
// caller, the cells in video memory, and the door's own state (both attributes and insert mode).
// Sent empties the line before it writes, so what it returns belongs to that write alone, and
// PlaceCursor throws away the bytes of its own move. Painted rows and alphabets give neighbouring
// cells different letters, so a shift by one cell shows up in a comparison. The last test calls
// the filter directly, without the fixture, and so resets the door and console itself.
class AvatarTest : public doortest::DoorFixture {
 protected:
  // AVATAR is only the starting terminal; a test may switch later, as the form feed test does with
  // UseAnsi and UsePlain.
  void SetUp() override {
    DoorFixture::SetUp();
    UseAvatar();
  }
  // Every row y filled with the letter 'a' + y - 1 in attribute 07h.
  static void Paint() {
    // Row 1 is a, row 24 is x and row 25 is y, so a scrolled row can be told by its letter.
    for (int y = 1; y <= 25; ++y)
      for (int x = 1; x <= 80; ++x)
        platform::PutCell(x - 1, y - 1, {static_cast<uint8_t>('a' + (y - 1) % 26), 0x07});
  }
  // Row y filled with A..Z, A.. by column.
  static void PaintAlphabet(int y) {
    // Column 26 is Z and column 27 is A again; the row ends with Y Z A B in columns 77 to 80.
    for (int x = 1; x <= 80; ++x)
      platform::PutChar(x - 1, y - 1, static_cast<uint8_t>('A' + (x - 1) % 26));
  }
  // The top-left cols x rows of the screen, a line per row.
  static std::string Region(int cols, int rows, int top = 1) {
    // A newline closes each row, the last one too, so a caller can count rows by counting
    // newlines.
    std::string out;
    for (int y = top; y < top + rows; ++y)
      out += Row(y).substr(0, static_cast<size_t>(cols)) + "\n";
    return out;
  }
  std::string Sent(std::string_view bytes) {
    // Drops bytes left over from earlier output; without this they would be returned as part of
    // this write.
    LineBytes();
    door::Write(bytes);
    return LineBytes();
  }
  // The move also ends insert mode, so a test that wants insert mode on must set it after calling
  // this.
  void PlaceCursor(int x, int y) {
    door::DoorGotoXY(x, y);
    LineBytes();
  }
};

TEST_F(AvatarTest, FormFeedClearsBothScreensInAttribute3OnEveryTerminal) {
  for (auto use : {UseAvatar, UseAnsi, UsePlain}) {
    use();
    Paint();
    PlaceCursor(10, 5);
    // Attribute 1Fh and insert mode are set so that the change to 03h and the end of insert mode
    // must come from the form feed.
    door::CurrentAttr() = 0x1F;
    door::SetAvatarInsertMode(true);
    // The caller gets an attribute command for 03h before the form feed itself, on ANSI and plain
    // terminals as well.
    EXPECT_EQ(Visible(Sent("\x0C")), "<16><01><03><0C>");
    EXPECT_EQ(Row(1), std::string(80, ' '));
    EXPECT_EQ(Row(25), std::string(80, ' '));
    EXPECT_EQ(AttrAt(40, 12), 0x03);
    EXPECT_EQ(CursorX(), 1);
    EXPECT_EQ(CursorY(), 1);
    EXPECT_EQ(door::CurrentAttr(), 0x03);
    EXPECT_EQ(door::RemoteAttr(), 0x03);
    EXPECT_FALSE(door::AvatarInsertMode());
  }
}

struct CommandCase {
  const char* name;
  // A view can hold zero bytes, but only if the literal has the sv suffix; a plain literal would
  // be cut at its first zero.
  std::string_view bytes;
  int x, y;      // cursor afterwards, from (10, 5)
  uint8_t attr;  // CurrentAttr and RemoteAttr afterwards, from 07h
};

TEST_F(AvatarTest, AttributeAndCursorCommands) {
  // The attribute command drops bit 7, so 9Fh becomes 1Fh, while blink on adds it, so 07h becomes
  // 87h. The position command takes the row first: 0Ch 14h is row 12, column 20, and 1Eh is row
  // 30, which the screen does not have.
  const CommandCase cases[] = {
      {"attribute without blink", "\x16\x01\x9F", 10, 5, 0x1F},
      {"blink on", "\x16\x02", 10, 5, 0x87},
      {"up", "\x16\x03", 10, 4, 0x07},
      {"down", "\x16\x04", 10, 6, 0x07},
      {"left", "\x16\x05", 9, 5, 0x07},
      {"right", "\x16\x06", 11, 5, 0x07},
      {"to row 12 column 20", "\x16\x08\x0C\x14", 20, 12, 0x07},
      {"to a row off the screen: ignored", "\x16\x08\x1E\x01", 10, 5, 0x07},
      {"to column 0: ignored", "\x16\x08\x02\x00"sv, 10, 5, 0x07},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cursor, attributes and insert mode are set afresh for each case, because the case before may
    // have changed them. Insert mode comes last since the cursor move would end it.
    PlaceCursor(10, 5);
    door::CurrentAttr() = 0x07;
    door::SetRemoteAttr(0x07);
    door::SetAvatarInsertMode(true);
    EXPECT_EQ(Visible(Sent(c.bytes)), Visible(c.bytes));
    EXPECT_EQ(CursorX(), c.x);
    EXPECT_EQ(CursorY(), c.y);
    EXPECT_EQ(door::CurrentAttr(), c.attr);
    EXPECT_EQ(door::RemoteAttr(), c.attr);
    EXPECT_FALSE(door::AvatarInsertMode());
  }
}

TEST_F(AvatarTest, MovesOffTheWindowEdgeAreIgnored) {
  // Up and left are tried in the top left corner, down and right in the bottom right, so each of
  // the four moves meets its own edge.
  PlaceCursor(1, 1);
  Sent("\x16\x03\x16\x05");
  EXPECT_EQ(CursorX(), 1);
  EXPECT_EQ(CursorY(), 1);
  PlaceCursor(80, 25);
  Sent("\x16\x04\x16\x06");
  EXPECT_EQ(CursorX(), 80);
  EXPECT_EQ(CursorY(), 25);
}

TEST_F(AvatarTest, AttributeCommandKeepsTheRemoteAttributeInStep) {
  Sent("\x16\x01\x1C");
  // 12 is 0Ch, the low half of 1Ch, so the colour asked for is the one the command has already
  // set.
  door::DoorTextColor(12);
  EXPECT_EQ(LineBytes(), "");  // the caller already has 1Ch
}

TEST_F(AvatarTest, ClearToEndOfLine) {
  Paint();
  PlaceCursor(5, 2);
  door::CurrentAttr() = 0x07;
  door::SetRemoteAttr(0x07);
  // The attribute command comes first in the same write, so the clear paints with 1Eh. It starts
  // at the cursor's own column, 5, and column 4 keeps 07h.
  Sent("\x16\x01\x1E\x16\x07");
  EXPECT_EQ(Region(8, 3), "aaaaaaaa\nbbbb    \ncccccccc\n");
  EXPECT_EQ(AttrAt(80, 2), 0x1E);
  EXPECT_EQ(AttrAt(4, 2), 0x07);
}

TEST_F(AvatarTest, RepeatsWriteToTheScreenAndPassToTheCaller) {
  door::SetAvatarInsertMode(true);  // not ended by a repeat
  // The literal is split because A is a hex digit and would otherwise be read as part of the
  // escape \x19.
  EXPECT_EQ(Visible(Sent("\x19"
                         "A\x05")),
            "<19>A<05>");
  EXPECT_EQ(Row(1).substr(0, 6), "AAAAA ");
  EXPECT_TRUE(door::AvatarInsertMode());
  door::SetAvatarInsertMode(false);

  // The pattern form carries a length, the pattern and then a count: 2, ab, 3 gives ababab in
  // columns 6 to 11.
  EXPECT_EQ(Visible(Sent("\x16\x19\x02"
                         "ab\x03")),
            "<16><19><02>ab<03>");
  EXPECT_EQ(Row(1).substr(0, 12), "AAAAAababab ");

  // An escape byte repeated is a character, not a sequence.
  Sent(
      "\x19\x1B\x02"
      "Z");
  EXPECT_EQ(Row(1).substr(11, 4), "\x1B\x1BZ ");
  EXPECT_EQ(CursorX(), 15);

  // An empty pattern, and a count of 0, write nothing.
  EXPECT_EQ(Visible(Sent("\x16\x19\x00\x05"
                         "\x19"
                         "q\x00"
                         "y"sv)),
            "<16><19><00><05><19>q<00>y");
  EXPECT_EQ(Row(1).substr(14, 2), "y ");
}

TEST_F(AvatarTest, LongestPatternIsCollectedWhole) {
  std::string pattern(255, 'p');
  // FFh is the largest length one byte can hold. The 255 pattern bytes are followed by a count of
  // 2, which makes 510 characters.
  std::string seq = std::string("\x16\x19\xFF", 3) + pattern + "\x02";
  EXPECT_EQ(Sent(seq + "Next"), seq + "Next");
  EXPECT_EQ(Row(1), std::string(80, 'p'));
  EXPECT_EQ(Row(7).substr(0, 30), std::string(30, 'p'));  // 510 = 6 rows + 30
  EXPECT_EQ(Row(7).substr(30, 5), "Next ");
}

TEST_F(AvatarTest, InsertModeShiftsTheRowUntilTheNextCommand) {
  PaintAlphabet(3);
  PlaceCursor(3, 3);
  Sent(
      "\x16\x09"
      "XY");
  // X and Y each push the row one column right before landing, so C moves from column 3 to column
  // 5.
  EXPECT_EQ(Row(3).substr(0, 8), "ABXYCDEF");
  EXPECT_EQ(Row(3).substr(76, 4), "WXYZ");  // old columns 79 and 80 are gone
  EXPECT_TRUE(door::AvatarInsertMode());

  Sent("\r\n\b");  // control characters move without shifting
  EXPECT_EQ(Row(4).substr(0, 3), "   ");
  EXPECT_EQ(Row(3).substr(0, 8), "ABXYCDEF");

  PlaceCursor(1, 3);  // a cursor command of the screen operations ends it
  EXPECT_FALSE(door::AvatarInsertMode());
  // With insert mode over, Q replaces the A instead of pushing it along.
  Sent("Q");
  EXPECT_EQ(Row(3).substr(0, 8), "QBXYCDEF");
}

TEST_F(AvatarTest, DeleteCharacterPullsTheRowLeft) {
  PaintAlphabet(2);
  PlaceCursor(3, 2);
  // Only the remote attribute is set here, and the blank that enters at column 80 must carry it.
  door::SetRemoteAttr(0x4E);
  door::SetAvatarInsertMode(true);
  EXPECT_EQ(Visible(Sent("\x16\x0E")), "<16><0E>");
  EXPECT_EQ(Row(2).substr(0, 6), "ABDEFG");
  // Z, A and B stood in columns 78 to 80 and have each moved one to the left.
  EXPECT_EQ(Row(2).substr(76, 4), "ZAB ");
  EXPECT_EQ(AttrAt(80, 2), 0x4E);
  EXPECT_EQ(CursorX(), 3);
  EXPECT_FALSE(door::AvatarInsertMode());

  PlaceCursor(80, 2);
  Sent("\x16\x0E");
  EXPECT_EQ(CharAt(80, 2), ' ');
}

struct ScrollCase {
  const char* name;
  std::string_view bytes;
  // Goes into ExitInfo before the case runs; with 10 the scroll may reach row 25, with 1 it stops
  // at row 23.
  int status_page;
  std::string region;  // the top-left 12 x 7 cells afterwards
  int check_top;       // and two bottom rows from this one
  std::string bottom;
};

TEST_F(AvatarTest, ScrollingAreas) {
  // After the command byte come the line count, top row, left column, bottom row and right column.
  // In the first case, 2 3 5 6 10 scrolls rows 3 to 6, columns 5 to 10: e and f move up into rows
  // 3 and 4, and rows 5 and 6 go blank there.
  const ScrollCase cases[] = {
      {"up two lines", "\x16\x0A\x02\x03\x05\x06\x0A", 10,
       "aaaaaaaaaaaa\nbbbbbbbbbbbb\ncccceeeeeecc\nddddffffffdd\neeee      ee\nffff      ff\ngggggggggggg\n",
       24, "xxxxxxxxxxxx\nyyyyyyyyyyyy\n"},
      {"down one line", "\x16\x0B\x01\x03\x05\x06\x0A", 10,
       "aaaaaaaaaaaa\nbbbbbbbbbbbb\ncccc      cc\nddddccccccdd\neeeeddddddee\nffffeeeeeeff\ngggggggggggg\n",
       24, "xxxxxxxxxxxx\nyyyyyyyyyyyy\n"},
      {"no lines clears the area", "\x16\x0A\x00\x02\x02\x03\x03"sv, 10,
       "aaaaaaaaaaaa\nb  bbbbbbbbb\nc  ccccccccc\ndddddddddddd\n", 24,
       "xxxxxxxxxxxx\nyyyyyyyyyyyy\n"},
      {"edges of 0 count as 1", "\x16\x0A\x01\x00\x00\x02\x02"sv, 10,
       "bbaaaaaaaaaa\n  bbbbbbbbbb\ncccccccccccc\n", 24, "xxxxxxxxxxxx\nyyyyyyyyyyyy\n"},
      {"more lines than the area clears it", "\x16\x0B\xFF\x01\x01\x02\x03", 10,
       "   aaaaaaaaa\n   bbbbbbbbb\ncccccccccccc\n", 24, "xxxxxxxxxxxx\nyyyyyyyyyyyy\n"},
      {"rows stop at 25 without a status line", "\x16\x0A\x01\x18\x01\x63\x0C", 10,
       "aaaaaaaaaaaa\n", 24, "yyyyyyyyyyyy\n            \n"},
      {"rows stop at 23 with a status line", "\x16\x0A\x01\x16\x01\x63\x0C", 1, "aaaaaaaaaaaa\n",
       23, "            \nxxxxxxxxxxxx\n"},
      {"crossed edges do nothing", "\x16\x0A\x01\x06\x01\x03\x0C", 10,
       "aaaaaaaaaaaa\nbbbbbbbbbbbb\ncccccccccccc\ndddddddddddd\neeeeeeeeeeee\nffffffffffff\n", 24,
       "xxxxxxxxxxxx\nyyyyyyyyyyyy\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    door::state.ExitInfo[door::exitinfo::kStatusPage] = static_cast<uint8_t>(c.status_page);
    Paint();
    PlaceCursor(40, 12);
    door::SetAvatarInsertMode(true);
    EXPECT_EQ(Visible(Sent(c.bytes)), Visible(c.bytes));
    // The expected text sets how many rows are compared, so a case lists just the rows that matter
    // to it.
    size_t rows = static_cast<size_t>(std::count(c.region.begin(), c.region.end(), '\n'));
    EXPECT_EQ(Region(12, static_cast<int>(rows)), c.region);
    EXPECT_EQ(Region(12, 2, c.check_top), c.bottom);
    EXPECT_EQ(CursorX(), 40);
    EXPECT_EQ(CursorY(), 12);
    // The window must be the full screen afterwards, or later text would wrap inside the scrolled
    // area.
    EXPECT_EQ(platform::console.win_top, 1);
    EXPECT_EQ(platform::console.win_bottom, 25);
    EXPECT_EQ(platform::console.win_right, 80);
    EXPECT_FALSE(door::AvatarInsertMode());
  }
}

TEST_F(AvatarTest, FillFromTheCursorIsClippedToTheScreen) {
  Paint();
  PlaceCursor(60, 10);
  std::string_view fill = "\x16\x0D\x1F\x2A\x1E\x64";  // attr 1Fh, '*', 30 rows, 100 cols
  EXPECT_EQ(Visible(Sent(fill)), Visible(fill));
  // 30 rows from row 10 are cut at row 25, and 100 columns from column 60 at column 80, which
  // leaves 21 cells a row.
  for (int y = 10; y <= 25; ++y) {
    EXPECT_EQ(Row(y).substr(59), std::string(21, '*')) << y;
    EXPECT_EQ(CharAt(59, y), 'a' + (y - 1) % 26) << y;
    EXPECT_EQ(AttrAt(60, y), 0x1F) << y;
    EXPECT_EQ(AttrAt(59, y), 0x07) << y;
  }
  EXPECT_EQ(Row(9), std::string(80, 'i'));
  EXPECT_EQ(CursorX(), 60);
  EXPECT_EQ(CursorY(), 10);
  EXPECT_EQ(door::CurrentAttr(), 0x1F);
  EXPECT_EQ(door::RemoteAttr(), 0x1F);
}

TEST_F(AvatarTest, FillStopsAboveTheStatusLine) {
  door::state.ExitInfo[door::exitinfo::kStatusPage] = 1;
  Paint();
  PlaceCursor(1, 20);
  // 10h asks for 16 rows from row 20, but with a status line the fill ends at row 23.
  Sent(
      "\x16\x0D\x70"
      "#\x10\x02");
  EXPECT_EQ(Row(23).substr(0, 3), "##w");
  EXPECT_EQ(Row(24).substr(0, 2), "xx");
  EXPECT_EQ(Row(25).substr(0, 2), "yy");
}

TEST_F(AvatarTest, BlankFillDropsBlinkAndZeroSizesFillNothing) {
  Paint();
  PlaceCursor(2, 2);
  // 2 rows by 3 columns from (2, 2) covers columns 2 to 4 of rows 2 and 3.
  Sent("\x16\x0C\x9F\x02\x03");
  EXPECT_EQ(Region(6, 4), "aaaaaa\nb   bb\nc   cc\ndddddd\n");
  EXPECT_EQ(AttrAt(2, 2), 0x1F);
  EXPECT_EQ(door::RemoteAttr(), 0x1F);
  Sent(
      "\x16\x0D\x4F"
      "+\x00\x05"
      "\x16\x0D\x4F"
      "+\x05\x00"sv);
  EXPECT_EQ(Region(6, 4), "aaaaaa\nb   bb\nc   cc\ndddddd\n");
}

TEST_F(AvatarTest, LeadByteBeforeANonCommandIsText) {
  // As scene art uses 16h as a glyph: 16h 16h, then 16h before an ESC.
  EXPECT_EQ(Visible(Sent("\x16 \x16\x16\x16\x1B[31mX")), "<16> <16><16><16><1B>[31mX");
  // The ESC sequence after the last 16h still works as a colour, so X follows directly in column
  // 6.
  EXPECT_EQ(Row(1).substr(0, 6), "\x16 \x16\x16\x16X");
  EXPECT_EQ(AttrAt(6, 1), 0x04);
}

TEST_F(AvatarTest, SequenceSplitOverWritesResumes) {
  Paint();
  PlaceCursor(60, 10);
  std::string_view fill = "\x16\x0D\x1F\x2A\x1E\x64";
  std::string line;
  // One byte per write: the filter has to keep its place between writes, and the joined output
  // must equal the whole sequence.
  for (char b : fill) line += Sent(std::string(1, b));
  EXPECT_EQ(Visible(line), Visible(fill));
  EXPECT_EQ(Row(25).substr(59), std::string(21, '*'));
  EXPECT_EQ(door::AvatarFilter('q'), "q");
}

TEST(AvatarFilterAlone, ReturnsTextAndHoldsSequences) {
  // There is no fixture here to do this, and state left by an earlier test would change the first
  // result.
  door::ResetDoorState();
  platform::ResetConsole();
  EXPECT_EQ(door::AvatarFilter('a'), "a");
  EXPECT_EQ(door::AvatarFilter(0x16), "");
  EXPECT_EQ(door::AvatarFilter(0x08), "");
  EXPECT_EQ(door::AvatarFilter(0x05), "");
  EXPECT_EQ(door::AvatarFilter(0x07), "");  // complete: cursor to row 5, column 7
  EXPECT_EQ(platform::WhereX(), 7);
  EXPECT_EQ(platform::WhereY(), 5);
  EXPECT_EQ(door::AvatarFilter(0x16), "");
  // 0Fh is no command, so the held 16h is given back together with it.
  EXPECT_EQ(door::AvatarFilter(0x0F), "\x16\x0F");
  EXPECT_EQ(door::AvatarFilter(0x19), "");
  // Drops the held 19h; otherwise b would be taken as the character to repeat.
  door::ResetEmulation();
  EXPECT_EQ(door::AvatarFilter('b'), "b");
}

}  // namespace
