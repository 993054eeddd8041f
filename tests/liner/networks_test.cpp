// The door's side of the networks: a post's signature within the wall's 35,
// a post as the wall lines it shows as (wrapped at blanks, the continued
// lines marked, no more lines than allowed), and a saved wall line as it
// goes out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "liner/networks.h"

namespace {

using liner::kLineSize;
using liner::net::Cell;

std::vector<Cell> cells_of(std::string_view text, uint8_t colour) {
  std::vector<Cell> cells;
  for (char c : text) cells.push_back({static_cast<uint8_t>(c), colour});
  return cells;
}

std::string text_of(const std::array<uint8_t, kLineSize>& line) {
  std::string out;
  for (int j = 1; j <= liner::kCellsPerLine && liner::CellChar(line, j) != liner::kEmptyCell; ++j)
    out.push_back(static_cast<char>(liner::CellChar(line, j)));
  return out;
}

std::vector<uint8_t> colours_of(const std::array<uint8_t, kLineSize>& line) {
  std::vector<uint8_t> out;
  for (int j = 1; j <= liner::kCellsPerLine && liner::CellChar(line, j) != liner::kEmptyCell; ++j)
    out.push_back(liner::CellColor(line, j));
  return out;
}

std::string signature(const std::array<uint8_t, kLineSize>& line) {
  return textutil::GetText(line, liner::kAuthor, liner::kAuthorMax);
}

liner::net::InLine post(std::string author, std::string board, std::string_view text = "x") {
  liner::net::InLine p;
  p.author = std::move(author);
  p.board = std::move(board);
  p.text = cells_of(text, 7);
  return p;
}

TEST(SignatureOf, NameAtBoardWithinTheWallsLength) {
  const std::string n20(20, 'n'), n40(40, 'n');
  struct Case {
    std::string author, board, signed_as;
  } cases[] = {
      {"Ann", "Far Board", "Ann@Far Board"},
      {n20, std::string(14, 'b'), n20 + "@" + std::string(14, 'b')},
      // The name is cut first, the board kept whole...
      {n20, std::string(15, 'b'), std::string(19, 'n') + "@" + std::string(15, 'b')},
      {std::string(300, 'n'), "B", std::string(33, 'n') + "@B"},
      // ...down to 16 characters of it; then the board is cut too.
      {n40, std::string(40, 'b'), std::string(16, 'n') + "@" + std::string(18, 'b')},
      {"Ann", std::string(60, 'b'), "Ann@" + std::string(31, 'b')},
      // Without a board, the name alone; never this board's anonymous text.
      {"Zed", "", "Zed"},
      {std::string(liner::kAnonymousName), "", std::string(liner::kAnonymousName) + "@"},
      {std::string(liner::kAnonymousName), "Far", std::string(liner::kAnonymousName) + "@Far"},
  };
  for (const Case& c : cases) {
    std::string got = liner::net::SignatureOf(post(c.author, c.board));
    EXPECT_EQ(got, c.signed_as) << c.author << "@" << c.board;
    EXPECT_LE(got.size(), liner::kAuthorMax);
    auto lines = liner::net::WallLinesOf(post(c.author, c.board), 60, 3);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(signature(lines[0]), c.signed_as);
  }
}

TEST(WallLinesOf, WrappedAtBlanksIntoMarkedContinuations) {
  struct Case {
    std::string text;
    int length, max_lines;
    std::vector<std::string> lines;
  } cases[] = {
      {"short", 60, 3, {"short"}},
      {"one two three four", 9, 3, {"one two", "  three", "  four"}},
      // No more lines than allowed: the rest is not shown.
      {"one two three four", 9, 2, {"one two", "  three"}},
      {"one two three four", 9, 1, {"one two"}},
      // A word longer than a line is cut where the line ends.
      {"abcdefghijkl mn", 5, 4, {"abcde", "  fgh", "  ijk", "  l"}},
      // Blanks at a wrap go; the record's line length is where a line ends.
      {"aaaa     bbbb", 6, 3, {"aaaa", "  bbbb"}},
      {std::string(5000, 'y'), 40, 1, {std::string(40, 'y')}},
      // A line too narrow for the mark goes on without it.
      {"ab cd", 2, 3, {"ab", "cd"}},
  };
  for (const Case& c : cases) {
    auto lines = liner::net::WallLinesOf(post("Ann", "Far", c.text), c.length, c.max_lines);
    std::vector<std::string> texts;
    for (const auto& line : lines) {
      texts.push_back(text_of(line));
      EXPECT_EQ(signature(line), "Ann@Far");
    }
    EXPECT_EQ(texts, c.lines) << c.text;
  }
  // The colours go on where the text does, the mark in the colour after it.
  auto p = post("A", "B");
  p.text = {{'a', 1}, {'b', 2}, {' ', 3}, {'c', 4}, {'d', 5}};
  auto lines = liner::net::WallLinesOf(p, 4, 3);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(colours_of(lines[0]), (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(colours_of(lines[1]), (std::vector<uint8_t>{4, 4, 4, 5}));
  EXPECT_EQ(text_of(lines[1]), "  cd");
}

TEST(OutLineOf, TheSavedCellsUpToTheLineLength) {
  auto record = liner::net::WallLinesOf(post("Ann", "", "abcdef"), 60, 1)[0];
  liner::Line line = liner::LineOfRecord(record, 1'800'000'000);
  liner::Sign(line, "Ann Writer");
  auto out = liner::net::OutLineOf(line, 4);
  EXPECT_EQ(out.author, "Ann Writer");
  EXPECT_EQ(out.time, 1'800'000'000);
  ASSERT_EQ(out.text.size(), 4u);
  EXPECT_EQ(out.text[3].ch, 'd');
  EXPECT_EQ(liner::net::OutLineOf(line, 60).text.size(), 6u);
}

}  // namespace
