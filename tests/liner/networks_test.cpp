// The door's side of the networks: a post as the wall line it shows as
// (its signature, its cells cut to the line length) and a saved wall line
// as it goes out.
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

TEST(WallLineOf, SignedNameAtBoardWithinTheWallsLength) {
  struct Case {
    std::string author, source, signed_as;
  } cases[] = {
      {"Ann", "Far Board", "Ann@Far Board"},
      {std::string(20, 'n'), std::string(14, 'b'),
       std::string(20, 'n') + "@" + std::string(14, 'b')},
      {std::string(20, 'n'), std::string(15, 'b'), std::string(20, 'n')},
      {std::string(300, 'n'), "B", std::string(35, 'n')},
  };
  for (const Case& c : cases)
    EXPECT_EQ(signature(liner::net::WallLineOf(post(c.author, c.source), 60)), c.signed_as);
}

TEST(WallLineOf, CellsCutToTheLineLength) {
  auto p = post("A", "B", std::string(5000, 'y'));
  p.text[1].colour = 12;
  auto line = liner::net::WallLineOf(p, 40);
  EXPECT_EQ(text_of(line), std::string(40, 'y'));
  EXPECT_EQ(liner::CellColor(line, 1), 7);
  EXPECT_EQ(liner::CellColor(line, 2), 12);
  EXPECT_EQ(text_of(liner::net::WallLineOf(post("A", "B", "short"), 60)), "short");
}

TEST(OutLineOf, TheSavedCellsUpToTheLineLength) {
  auto line = liner::net::WallLineOf(post("Ann", "", "abcdef"), 60);
  textutil::SetText(line, liner::kAuthor, liner::kAuthorMax, "Ann Writer");
  auto out = liner::net::OutLineOf(line, 4, 1'800'000'000);
  EXPECT_EQ(out.author, "Ann Writer");
  EXPECT_EQ(out.time, 1'800'000'000);
  ASSERT_EQ(out.text.size(), 4u);
  EXPECT_EQ(out.text[3].ch, 'd');
  EXPECT_EQ(liner::net::OutLineOf(line, 60, 0).text.size(), 6u);
}

}  // namespace
