// The hub's records and the wall's cells: Ctrl-A colours both ways, the
// ASCII the hub gets, hostile records made inert, own lines and malformed
// records told apart, the digest that stands for a record's id.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "liner/net/hub/hub.h"

namespace {

using liner::hub::RecordKind;
using liner::net::Cell;
using nlohmann::json;

// Text and colours are taken out separately, so that a failure shows which of the two is wrong.
std::string text_of(const std::vector<Cell>& cells) {
  std::string out;
  for (const Cell& c : cells) out.push_back(static_cast<char>(c.ch));
  return out;
}

std::vector<int> colours_of(const std::vector<Cell>& cells) {
  std::vector<int> out;
  for (const Cell& c : cells) out.push_back(c.colour);
  return out;
}

// The board's name and id decide in the tests below whether a record counts as the board's own;
// the host name shows up in outgoing records.
liner::hub::HubConfig config() {
  liner::hub::HubConfig c;
  c.host = "127.0.0.1";
  c.board = "Test Board";
  c.qwkid = "testbbs";
  c.host_name = "bbs.test.example";
  return c;
}

// The letters pick a colour from 0 to 7, "h" adds 8 and "n" goes back to 7. Red is 4, so "r" with
// "h" gives 12 in either order. Some strings are split after the escape because a hex escape takes
// in each hex digit that follows: "\x01b" would be one character.
TEST(CellsOfCtrlA, TheColourTable) {
  struct Case {
    std::string text;
    int colour;
  } cases[] = {
      {"x", 7},
      {"\x01kx", 8},  // black on the wall's black shows dark grey
      {"\x01"
       "bx",
       1},
      {"\x01gx", 2},
      {"\x01"
       "cx",
       3},
      {"\x01rx", 4},
      {"\x01mx", 5},
      {"\x01yx", 6},
      {"\x01wx", 7},
      {"\x01hx", 15},
      {"\x01h\x01kx", 8},
      {"\x01H\x01Rx", 12},
      {"\x01r\x01hx", 12},
      {"\x01h\x01y\x01nx", 7},
      {"\x01h\x01"
       "c\x01"
       "4x",
       11},  // a background is dropped
      {"\x01"
       "c\x01"
       "0\x01"
       "7x",
       3},
      {"\x01"
       "c\x01Ix",
       3},  // blink and the other codes: nothing
  };
  for (const Case& c : cases) {
    auto cells = liner::hub::CellsOfCtrlA(c.text);
    // The length is asserted before the first cell is read.
    ASSERT_EQ(text_of(cells), "x") << c.text;
    EXPECT_EQ(cells[0].colour, c.colour) << c.text;
  }
}

// The escape byte goes but the "[2J" behind it stays as plain text. Blanks at both ends are
// trimmed, the one inside is kept, and a Ctrl-A with nothing after it is dropped.
TEST(CellsOfCtrlA, HostileBytesAreDropped) {
  auto cells = liner::hub::CellsOfCtrlA(std::string("  \x1b[2J\x07\x7f\x08 a\x01\x01"
                                                    "b\xff\x80|12`c ") +
                                        "\x01");
  // Ctrl-A Ctrl-A is a code of its own: the "b" after it is text.
  EXPECT_EQ(text_of(cells), "[2J ab|12`c");
  // Eleven cells, all in the default colour: "|12" is text here, not a colour code.
  EXPECT_EQ(colours_of(cells), std::vector<int>(11, 7));
  // Codes and blanks alone give no cells, which is how a line with nothing to show can be
  // recognised.
  EXPECT_TRUE(liner::hub::CellsOfCtrlA("\x01h\x01r   \x01").empty());
}

TEST(CtrlAText, ColoursAsCodesWhereTheyChange) {
  std::vector<Cell> cells = {{'a', 12}, {'b', 12}, {'c', 3}, {'d', 8}, {' ', 8}, {' ', 7}};
  // Each change starts with "n", which clears the brightness left from before, then "h" for
  // colours from 8 up, then the letter. 12 is 8 + 4, so "n", "h", "r"; 3 needs only "n" and "c".
  // The blanks at the end are left out.
  EXPECT_EQ(liner::hub::CtrlAText(cells),
            "\x01n\x01h\x01rab\x01n\x01"
            "cc\x01n\x01h\x01kd");
  // What goes out reads back as it was.
  auto back = liner::hub::CellsOfCtrlA(liner::hub::CtrlAText(cells));
  EXPECT_EQ(text_of(back), "abcd");
  EXPECT_EQ(colours_of(back), (std::vector<int>{12, 12, 3, 8}));
  // No cells give an empty string, without even the leading "n".
  EXPECT_EQ(liner::hub::CtrlAText({}), "");
}

// The input is in code page 437. Some letters become two, such as 0x91 to "ae" and 0xE1 to "ss",
// so the result can be longer than the input.
TEST(AsciiOf, LettersPlainAndTheRestAQuestionMark) {
  EXPECT_EQ(liner::hub::AsciiOf("\x80\x81\x82\x87\x8e\x91\x92\x94\x9a\xa4\xa5\xe1"),
            "Cuec"
            "AaeAEoUnNss");
  // Line and block characters and a currency sign have no plain letter. The Ctrl-A turns into a
  // question mark too, so it cannot start a colour code.
  EXPECT_EQ(liner::hub::AsciiOf("a\xc4\xdb\x9e\x01z"), "a????z");
}

TEST(PostOfRecord, AnotherBoardsLine) {
  json rec = {{"time", 1893456060},
              {"client", "10.1.2.3"},
              {"alias", "Ann\x01h"},
              {"systemName", "\x01rRed Board"},
              {"systemHost", "red.example"},
              {"qwkid", "red"},
              {"oneliner", "\x01h\x01gHi caf\u00e9"}};
  liner::net::InLine post;
  ASSERT_EQ(liner::hub::PostOfRecord(rec, config(), post), RecordKind::kLine);
  EXPECT_EQ(post.author, "Ann");
  EXPECT_EQ(post.board, "Red Board");
  // The accented letter is two UTF-8 bytes, both above ASCII, and both are dropped.
  EXPECT_EQ(text_of(post.text), "Hi caf");
  // Bright (8) and green (2) make 10.
  EXPECT_EQ(post.text[0].colour, 10);
  EXPECT_EQ(post.time, 1893456060);
  EXPECT_EQ(post.network, "HUB");
  // The digest is taken over the fields as they came, codes included, not over the cleaned author
  // and text. Hashing the cleaned values would give other ids for the same records.
  EXPECT_EQ(post.msgid, liner::hub::RecordDigest(1893456060, "Ann\x01h", "\x01rRed Board",
                                                 "\x01h\x01gHi caf\u00e9"));
  // A time that is no time is unknown; a fraction is cut.
  for (auto [t, want] :
       {std::pair<json, int64_t>{"soon", 0}, {-5, 0}, {1e300, 0}, {1893456060.75, 1893456060}}) {
    // Text, a negative number and 1e300, which does not fit in 64 bits, all give 0, and the record
    // still counts as a line.
    rec["time"] = t;
    ASSERT_EQ(liner::hub::PostOfRecord(rec, config(), post), RecordKind::kLine);
    EXPECT_EQ(post.time, want) << t;
  }
}

TEST(PostOfRecord, OwnAndMalformedRecords) {
  json own = {{"alias", "Me"},
              {"systemName", "Test Board"},
              {"qwkid", "TESTBBS"},
              {"oneliner", "x"},
              {"time", 1}};
  liner::net::InLine post;
  // The id matches although the record has it in upper case and the config in lower case.
  EXPECT_EQ(liner::hub::PostOfRecord(own, config(), post), RecordKind::kOwn);
  own["qwkid"] = "other";  // the same name on another board is not ours
  EXPECT_EQ(liner::hub::PostOfRecord(own, config(), post), RecordKind::kLine);

  // Has just the three fields a record cannot do without. Each pass below spoils one of them in
  // three ways: left out, a number instead of text, and text of which nothing is left after
  // cleaning.
  json base = {{"alias", "A"}, {"systemName", "B"}, {"oneliner", "text"}};
  std::vector<json> bad = {json::array(), json("x"), json(nullptr)};
  for (const char* key : {"alias", "systemName", "oneliner"}) {
    json r = base;
    r.erase(key);
    bad.push_back(r);
    r[key] = 5;
    bad.push_back(r);
    r[key] = "\x01h \x07 ";
    bad.push_back(r);
  }
  for (const json& r : bad)
    EXPECT_EQ(liner::hub::PostOfRecord(r, config(), post), RecordKind::kMalformed) << r.dump();
}

TEST(RecordDigest, EachFieldCounts) {
  std::string d = liner::hub::RecordDigest(1, "a", "b", "c");
  EXPECT_EQ(d.size(), 20u);
  EXPECT_EQ(d, liner::hub::RecordDigest(1, "a", "b", "c"));
  EXPECT_NE(d, liner::hub::RecordDigest(2, "a", "b", "c"));
  // "a" with "b" and "ab" with nothing are the same letters in a row, so the digest must also
  // depend on where one field ends.
  EXPECT_NE(d, liner::hub::RecordDigest(1, "ab", "", "c"));
  EXPECT_NE(d, liner::hub::RecordDigest(1, "a", "b", "C"));
}

// The names are turned into ASCII first: 0x94 becomes "o" and 0x82 becomes "e". Left as they were,
// such bytes are not UTF-8, and dump() throws on those by default.
TEST(RecordOfLine, TheFieldsInTheModulesOrder) {
  liner::net::OutLine line;
  line.author = "J\x94rg";
  line.time = 1893456000;
  line.text = {{'h', 14}, {0x82, 14}};
  auto rec = liner::hub::RecordOfLine(config(), line);
  EXPECT_EQ(rec.dump(),
            R"({"time":1893456000,"client":"bbs.test.example","alias":"Jorg",)"
            R"("systemName":"Test Board","systemHost":"bbs.test.example","qwkid":"testbbs",)"
            R"("oneliner":"\u0001n\u0001h\u0001yhe"})");
}

}  // namespace
