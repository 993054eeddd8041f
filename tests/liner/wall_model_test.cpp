// The wall's model against its record: any TESKORN.DAT image read into the
// model and written back is the same bytes (signature tails and all), and
// placing a line moves the lines and their times together.
#include <gtest/gtest.h>

#include <random>

#include "liner/wall/wall.h"

namespace {

TEST(WallModel, AnyRecordReadAndWrittenAgainIsItsBytes) {
  std::mt19937 random(20);
  for (int round = 0; round < 50; ++round) {
    liner::WallRecord record{};
    for (uint8_t& b : record) b = static_cast<uint8_t>(random());
    liner::WallTimes times{};
    for (int64_t& t : times) t = static_cast<int64_t>(random());
    liner::Wall wall = liner::WallOfRecord(record, times);
    EXPECT_EQ(liner::RecordOfWall(wall), record);
    EXPECT_EQ(liner::TimesOfWall(wall), times);
  }
}

// A wall of n lines "1".."n" saved at 100 * their number.
liner::Wall wall_of(int n) {
  liner::Wall wall;
  for (int i = 0; i < n; ++i) {
    liner::Line& line = wall.lines[static_cast<size_t>(i)];
    line.cells[0] = {static_cast<uint8_t>('1' + i), 7};
    line.time = 100 * (i + 1);
  }
  return wall;
}

TEST(WallModel, PlacingALineFillsBelowOrScrollsWithTheTimes) {
  struct Case {
    int lines, max;
    std::string texts;  // the first cell of lines 1..6 afterwards ('.' empty)
    std::vector<int64_t> times;
  };
  const Case cases[] = {
      {0, 4, "N.....", {7, 0, 0, 0, 0, 0}},
      {2, 4, "12N...", {100, 200, 7, 0, 0, 0}},
      {4, 4, "234N..", {200, 300, 400, 7, 0, 0}},
      // Past MaxLines: carried through, never counted or moved.
      {6, 4, "234N56", {200, 300, 400, 7, 500, 600}},
      {3, 1, "N23...", {7, 200, 300, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    liner::Wall wall = wall_of(c.lines);
    liner::Line line;
    line.cells[0] = {'N', 15};
    line.time = 7;
    liner::PlaceLine(wall, c.max, line);
    std::string texts;
    std::vector<int64_t> times;
    for (size_t i = 0; i < 6; ++i) {
      uint8_t ch = wall.lines[i].cells[0].ch;
      texts.push_back(ch == liner::kEmptyCell ? '.' : static_cast<char>(ch));
      times.push_back(wall.lines[i].time);
    }
    EXPECT_EQ(texts, c.texts) << c.lines << " of " << c.max;
    EXPECT_EQ(times, c.times) << c.lines << " of " << c.max;
  }
}

}  // namespace
