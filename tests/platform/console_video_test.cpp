// Video memory through the console's cell API: rectangles cut at the
// screen's edges, runs in memory order, row edits at the last column, and
// the dirty marking the presenter relies on.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace platform;

// A cell no other cell holds: its number split into the two bytes.
Cell marked(int number) {
  return {static_cast<uint8_t>(number & 0xFF), static_cast<uint8_t>(number >> 8)};
}
const Cell kOver{'.', 0x70};

void mark_every_cell() {
  for (int i = 0; i < kScreenCells; ++i) PutCell(i, marked(i));
}

class ConsoleVideo : public ::testing::Test {
 protected:
  void SetUp() override { ResetConsole(); }
};

// Saved, painted over, put back: exactly the cells of the rectangle that lie
// on the screen come back, the rest keeps the paint; a cut rectangle keeps
// its own row length, so no row is shifted.
TEST_F(ConsoleVideo, RectanglesAreCutToTheScreenTheSameWayBothWays) {
  struct Case {
    const char* name;
    int x, y, width, height;
    int x0, y0, x1, y1;  // the part on the screen, inclusive; x1 < x0 for none
  } cases[] = {
      {"inside", 10, 5, 20, 3, 10, 5, 29, 7},
      {"whole screen", 0, 0, 80, 25, 0, 0, 79, 24},
      {"over the bottom right", 75, 22, 10, 6, 75, 22, 79, 24},
      {"over the top left", -3, -2, 6, 4, 0, 0, 2, 1},
      {"one cell in the corner", 79, 24, 1, 1, 79, 24, 79, 24},
      {"right of the screen", 80, 3, 5, 2, 0, 0, -1, -1},
      {"below the screen", 4, 25, 5, 2, 0, 0, -1, -1},
      {"no width", 10, 10, 0, 3, 0, 0, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mark_every_cell();
    std::vector<uint8_t> saved;
    SaveRect(c.x, c.y, c.width, c.height, saved);
    size_t cells = c.x1 < c.x0 ? 0 : static_cast<size_t>((c.x1 - c.x0 + 1) * (c.y1 - c.y0 + 1));
    EXPECT_EQ(saved.size(), cells * 2);
    FillRect(0, 0, kScreenCols - 1, kScreenRows - 1, kOver);
    RestoreRect(c.x, c.y, c.width, c.height, saved);
    int wrong = 0;
    for (int y = 0; y < kScreenRows; ++y)
      for (int x = 0; x < kScreenCols; ++x) {
        bool inside = x >= c.x0 && x <= c.x1 && y >= c.y0 && y <= c.y1;
        Cell want = inside ? marked(CellNumber(x, y)) : kOver;
        if (CellAt(x, y) != want && wrong++ < 3) ADD_FAILURE() << "cell (" << x << ", " << y << ")";
      }
    EXPECT_EQ(wrong, 0);
  }
}

// Cells short of a whole last row put back the whole rows only.
TEST_F(ConsoleVideo, RestoringFewerCellsPutsBackWholeRowsOnly) {
  mark_every_cell();
  std::vector<uint8_t> saved;
  SaveRect(78, 10, 2, 3, saved);
  saved.resize(saved.size() - 1);
  FillRect(0, 0, kScreenCols - 1, kScreenRows - 1, kOver);
  RestoreRect(78, 10, 2, 3, saved);
  EXPECT_EQ(CellAt(79, 11), marked(CellNumber(79, 11)));
  EXPECT_EQ(CellAt(78, 12), kOver);
  EXPECT_EQ(CellAt(79, 12), kOver);
}

// A run goes on in the next row past column 80 and stops at the end of
// video memory; the row edits never reach past the last column.
TEST_F(ConsoleVideo, RunsAndRowEditsAtTheEdges) {
  PutCells(CellNumber(78, 0), "abcd", 0x1E);
  EXPECT_EQ(CellAt(79, 0), (Cell{'b', 0x1E}));
  EXPECT_EQ(CellAt(0, 1), (Cell{'c', 0x1E}));
  EXPECT_EQ(CellAt(1, 1), (Cell{'d', 0x1E}));
  EXPECT_EQ(CellAt(2, 1), Cell{});
  PutCells(kScreenCells - 1, "xyz", 0x2F);
  EXPECT_EQ(CellAt(79, 24), (Cell{'x', 0x2F}));

  mark_every_cell();
  InsertCell(78, 3);  // column 79 moves to 80, column 80 is lost
  EXPECT_EQ(CellAt(78, 3), marked(CellNumber(78, 3)));
  EXPECT_EQ(CellAt(79, 3), marked(CellNumber(78, 3)));
  EXPECT_EQ(CellAt(0, 4), marked(CellNumber(0, 4)));
  InsertCell(79, 5);  // nothing to move
  EXPECT_EQ(CellAt(79, 5), marked(CellNumber(79, 5)));
  EXPECT_EQ(CellAt(0, 6), marked(CellNumber(0, 6)));

  DeleteCell(0, 7, kOver);
  EXPECT_EQ(CellAt(0, 7), marked(CellNumber(1, 7)));
  EXPECT_EQ(CellAt(78, 7), marked(CellNumber(79, 7)));
  EXPECT_EQ(CellAt(79, 7), kOver);
  EXPECT_EQ(CellAt(0, 8), marked(CellNumber(0, 8)));
  DeleteCell(79, 9, kOver);
  EXPECT_EQ(CellAt(78, 9), marked(CellNumber(78, 9)));
  EXPECT_EQ(CellAt(79, 9), kOver);
  EXPECT_EQ(CellAt(0, 10), marked(CellNumber(0, 10)));
}

// The presenter redraws only a dirty console: every way of writing marks it.
TEST_F(ConsoleVideo, EveryWriteMarksTheConsoleDirty) {
  std::vector<uint8_t> saved(2 * 2 * 2, 'r');
  std::vector<uint8_t> image(kVideoBytes, 'i');
  struct Case {
    const char* name;
    std::function<void()> write;
    int x, y;  // a cell the write changed
  } cases[] = {
      {"PutCell",
       [] {
         PutCell(3, 4, {'p', 0x12});
       },
       3, 4},
      {"PutChar", [] { PutChar(5, 6, 'c'); }, 5, 6},
      {"PutCells", [] { PutCells(CellNumber(7, 8), "run", 0x13); }, 9, 8},
      {"FillRect",
       [] {
         FillRect(1, 1, 2, 2, {'f', 0x14});
       },
       2, 2},
      {"RestoreRect", [&] { RestoreRect(40, 20, 2, 2, saved); }, 41, 21},
      {"InsertCell",
       [] {
         PutChar(10, 3, 'n');
         console.dirty = false;
         InsertCell(10, 3);
       },
       11, 3},
      {"DeleteCell",
       [] {
         DeleteCell(0, 12, {'d', 0x15});
       },
       79, 12},
      {"LoadVideo", [&] { LoadVideo(std::span<const uint8_t, kVideoBytes>(image)); }, 79, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetConsole();
    console.dirty = false;
    c.write();
    EXPECT_NE(CellAt(c.x, c.y), Cell{});
    EXPECT_TRUE(console.dirty);
  }
}

}  // namespace
