// IBOL messages: a line composed as this board sends it, another board's
// message parsed into a post (colours, hostile bytes, character sets,
// missing and over-long fields, times), and the JAM cursor file's text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "liner/net/ibol/ibol.h"
#include "textutil/version.h"

namespace {

using liner::ibol::Parsed;
using liner::net::Cell;

// The time defaults to 0 for the tests that look at the text or the author and not at the date, so
// they need not give one.
liner::net::OutLine out_line(const std::vector<Cell>& cells, std::string_view author,
                             int64_t time = 0) {
  liner::net::OutLine line;
  line.author = std::string(author);
  line.text = cells;
  line.time = time;
  return line;
}

// One cell is made for each byte, so the text must be in CP437 already. The cast is needed because
// char may be signed: a letter such as 0x84 has to arrive as 132, and the braces would not take a
// char as it is.
std::vector<Cell> cells_of(std::string_view text, uint8_t colour) {
  std::vector<Cell> cells;
  for (char c : text) cells.push_back({static_cast<uint8_t>(c), colour});
  return cells;
}

// The characters alone, back as bytes; the tests compare the colours apart from them through
// colours_of, so a failure tells which of the two went wrong.
std::string text_of(const std::vector<Cell>& cells) {
  std::string out;
  for (const Cell& c : cells) out.push_back(static_cast<char>(c.ch));
  return out;
}

std::vector<uint8_t> colours_of(const std::vector<Cell>& cells) {
  std::vector<uint8_t> out;
  for (const Cell& c : cells) out.push_back(c.colour);
  return out;
}

// The board's name holds colour codes on purpose: the Source line has to carry them as they are,
// while the Origin line has to show the plain "My Board". The address is a point below the uplink,
// so the ".1" has to appear wherever the address is written.
liner::ibol::IbolConfig config() {
  liner::ibol::IbolConfig c;
  c.address = *liner::ftn::ParseAddress("21:1/210.1");
  c.uplink = *liner::ftn::ParseAddress("21:1/210");
  c.board = "|11My |03Board";
  return c;
}

// A message as another board's tosser stores it in the base.
liner::ftn::JamMessage message(std::string_view body, std::vector<std::string> kludges = {},
                               std::string msgid = "21:2/100 0000abcd") {
  // To, Subject and MSGID start out as ones the parser takes. A test that changes one of them
  // therefore sees the effect of that field alone.
  liner::ftn::JamMessage m;
  m.to = "IBBS1LINE";
  m.from = "Someone";
  m.subject = "InterBBS Oneliner";
  m.msgid = msgid;
  m.kludges = std::move(kludges);
  m.text = std::string(body);
  // This is the writer's local clock, not UTC. With a zone of +0100 the parser has to give
  // 1'799'996'400 for it; with no zone in the message and a system zone of 0 the number stays as
  // it is.
  m.date_written = 1'800'000'000;
  return m;
}

// The tear line and the Origin line follow the last Oneliner line directly, as in real echomail.
// The tests compare the whole text, so they would fail if either line were taken for a
// continuation of the post.
std::string ibol_body(std::string_view oneliner, std::string_view author = "Zed",
                      std::string_view source = "Far Board") {
  return "Author: " + std::string(author) + "\rSource: " + std::string(source) +
         "\rOneliner: " + std::string(oneliner) + "\r--- x\r * Origin: Far (21:2/100)\r";
}

TEST(Compose, MessageFieldsAndBodyLinesEndInCr) {
  auto line = out_line(cells_of("Hi there", 11), "Ann Writer", 1'800'000'000);
  // The last two arguments end up in the message: 0x1234abcd becomes the eight lower-case hex
  // digits after the address in the MSGID, and the zone of 60 minutes becomes "TZUTC: 0100".
  auto m = liner::ibol::ComposeIbol(config(), line, 0x1234abcd, 60);
  EXPECT_EQ(m.area, "FSX_DAT");
  EXPECT_EQ(m.to, "IBBS1LINE");
  EXPECT_EQ(m.from, "Ann Writer");
  EXPECT_EQ(m.subject, "InterBBS Oneliner");
  // The line's time is UTC, the message's is local: 60 minutes add 3600 seconds. The TZUTC line
  // below names the same 60 minutes, so a reader who subtracts them gets back to the line's own
  // time.
  EXPECT_EQ(m.written, 1'800'000'000 + 3600);
  std::string version(textutil::kVersion);
  // Each "\x01" stands in a literal of its own because a hex escape takes in every hex digit after
  // it: written in one piece with "CHRS", it would swallow the C. The version comes from textutil,
  // so that a new release does not break the comparison.
  EXPECT_EQ(m.body,
            "\x01"
            "MSGID: 21:1/210.1 1234abcd\r"
            "\x01"
            "TZUTC: 0100\r"
            "\x01"
            "CHRS: CP437 2\r"
            "\x01"
            "PID: liner " +
                version +
                "\r"
                "Author: Ann Writer\r"
                "Source: |11My |03Board\r"
                "Oneliner: |11Hi there\r"
                "\r"
                "--- liner " +
                version +
                "\r"
                " * Origin: My Board (21:1/210.1)\r");
  // A line feed anywhere would be a second kind of line end beside the CR, and the comparison
  // above would show it less plainly than this check does.
  EXPECT_EQ(m.body.find('\n'), std::string::npos);

  // A signature of "|" and digits is no colour on other boards either,
  // and stays ASCII.
  m = liner::ibol::ComposeIbol(config(), out_line(cells_of("x", 7), "|12Bob|1"), 1, 0);
  // "|12" would be read as a colour, so a blank parts the bar from its digits. The "|1" at the end
  // has one digit, can't be a code and stays as typed. From gets the same treatment as the Author
  // line, so both show one name.
  EXPECT_NE(m.body.find("\rAuthor: | 12Bob|1\r"), std::string::npos) << m.body;
  EXPECT_EQ(m.from, "| 12Bob|1");
}

// What the caller typed in ASCII goes out in ASCII, whatever "|" codes it
// holds; CP437 letters go as they are, the message saying CP437.
TEST(Compose, AsciiStaysAsciiAndCp437GoesAsItIs) {
  // Two runs in different colours, each with a "|" the caller typed, so that typed bars and the
  // codes written for the colours stand in one line and must stay distinguishable.
  std::vector<Cell> cells = cells_of("say |42 or |CL", 7);
  for (Cell& c : cells_of(" in |14 colours", 14)) cells.push_back(c);
  auto m = liner::ibol::ComposeIbol(config(), out_line(cells, "Ann |07", 1'800'000'000), 1, 0);
  // The cast gives the check its meaning: where char is signed, a byte from 0x80 up is negative
  // and would pass as less than 0x80.
  for (char c : m.body + m.from) EXPECT_LT(static_cast<uint8_t>(c), 0x80) << m.body;
  // Traced through: colour 7 opens with "|07", the typed "|42" and "|CL" get their blank, the
  // change to 14 writes "|14" with nothing after it, and the typed "|14" becomes "| 14".
  EXPECT_NE(m.body.find("\rOneliner: |07say | 42 or | CL|14 in | 14 colours\r"), std::string::npos)
      << m.body;
  EXPECT_NE(m.body.find("\rAuthor: Ann | 07\r"), std::string::npos) << m.body;

  m = liner::ibol::ComposeIbol(config(), out_line(cells_of("K\x84se \xc4\xc4", 7), "J\x94rg"), 1,
                               0);
  EXPECT_NE(m.body.find("\rOneliner: |07K\x84se \xc4\xc4\r"), std::string::npos) << m.body;
  EXPECT_NE(m.body.find("\rAuthor: J\x94rg\r"), std::string::npos) << m.body;
  EXPECT_NE(m.body.find("\x01"
                        "CHRS: CP437 2\r"),
            std::string::npos);
}

TEST(Compose, PipeCodesOnlyWhereTheColourChanges) {
  struct Case {
    std::vector<Cell> cells;
    // A code is written where a run of one colour begins: colours 1, 1, 2, 15, 15 give three codes
    // for five cells. Blanks in colour 4 at the end write no "|04", as they are cut before any
    // code is made for them. The codes don't count towards the 56 characters: 54 letters, the bar
    // and its blank fill them, so the "12" is lost.
    std::string pipes;
  } cases[] = {
      {{{'a', 1}, {'b', 1}, {'c', 2}, {'d', 15}, {'e', 15}}, "|01ab|02c|15de"},
      // Trailing blanks go; inner ones keep their colour.
      {{{'a', 9}, {' ', 9}, {'b', 10}, {' ', 4}, {' ', 4}}, "|09a |10b"},
      // The caller's own "|" before two digits or an action code cannot
      // pass for a code: a blank follows it.
      {cells_of("a|12b", 3), "|03a| 12b"},
      {cells_of("|PA|cl", 3), "|03| PA|cl"},
      {cells_of("|1|x|", 3), "|03|1|x|"},
      // A colour code between the "|" and the digits parts them already.
      {{{'|', 3}, {'0', 4}, {'7', 4}}, "|03||0407"},
      {{{'|', 3}, {'0', 3}, {'7', 4}}, "|03|0|047"},
      // The strictest readers' 56 characters, the blank after a "|" counted.
      {cells_of(std::string(60, 'x'), 7), "|07" + std::string(56, 'x')},
      {cells_of(std::string(54, 'x') + "|12", 7), "|07" + std::string(54, 'x') + "| "},
      {{}, ""},
  };
  // No cells give an empty string, without even a first colour code.
  for (const Case& c : cases) EXPECT_EQ(liner::ibol::PipeText(c.cells), c.pipes) << c.pipes;
}

TEST(Compose, EveryColourComesBack) {
  std::vector<Cell> cells;
  // Colour 0 is left out because it can't make the trip: the parser shows "|00" as colour 8, so
  // that black text does not vanish on a black screen.
  for (uint8_t colour = 1; colour <= 15; ++colour)
    cells.push_back({static_cast<uint8_t>('a' + colour), colour});
  // A second cell in colour 15 gets no code of its own, so its colour comes back only if the
  // parser carries the last one on.
  cells.push_back({'~', 15});
  auto m = liner::ibol::ComposeIbol(config(), out_line(cells, "Ann", 1'800'000'000), 1, 0);
  liner::net::InLine out;
  // The composed body goes in with its control lines still at the top, which the parser has to
  // step over to find the fields.
  ASSERT_EQ(liner::ibol::ParseIbol(message(m.body), 0, out), Parsed::kLine);
  auto back = out.text;
  EXPECT_EQ(text_of(back), text_of(cells));
  EXPECT_EQ(colours_of(back), colours_of(cells));
}

TEST(Parse, HostileTextIsShownOrDroppedNeverActedOn) {
  struct Case {
    std::string oneliner;
    std::string text;
    // The colour after each code is checked as well as the text: in "|14a|20b|23c" the codes 20
    // and 23 are backgrounds and go, and all three letters stay in colour 14.
    std::vector<uint8_t> colours;  // empty: all 7
  } cases[] = {
      {"\x1b[2J\x1b[31mred", "[2J[31mred", {}},
      {"`a15:`c:x", "`a15:`c:x", {}},
      {"a\x01\x07\x08\x0c\x7f"
       "b\x0e\x1a"
       "c",
       "abc",
       {}},
      {"|99|2|ab|x", "|99|2|ab|x", {}},
      {"|14a|20b|23c", "abc", {14, 14, 14}},
      {"|00dark", "dark", {8, 8, 8, 8}},
      {"a\xff"
       "b",
       "a b",
       {}},
      {"   spaced out   ", "spaced out", {}},
      {"@X4F@|BB", "@X4F@|BB", {}},
  };
  for (const Case& c : cases) {
    liner::net::InLine out;
    ASSERT_EQ(liner::ibol::ParseIbol(message(ibol_body(c.oneliner)), 0, out), Parsed::kLine)
        << c.oneliner;
    auto cells = out.text;
    EXPECT_EQ(text_of(cells), c.text);
    // The default is built to the length of the expected text, so the comparison also fails on a
    // cell too many or too few.
    std::vector<uint8_t> want =
        c.colours.empty() ? std::vector<uint8_t>(c.text.size(), 7) : c.colours;
    EXPECT_EQ(colours_of(cells), want) << c.oneliner;
  }
}

TEST(Parse, CharacterSets) {
  struct Case {
    std::vector<std::string> kludges;
    // With UTF-8, a character that CP437 has is turned into its byte, and one it lacks, such as
    // the euro sign, is dropped. Broken sequences go too but the blanks around them stay, hence
    // the three in "bad   cut". Without a CHRS line the bytes are taken as CP437; under a set the
    // parser does not know, the ASCII characters alone are kept.
    std::string oneliner;
    std::string text;
  } cases[] = {
      {{"CHRS: UTF-8 4"}, "K\xc3\xa4se \xe2\x94\x80 \xe2\x82\xac!", "K\x84se \xc4 !"},
      {{"CHRS: UTF-8 4"}, "bad \xc3 \xff\xfe cut", "bad   cut"},
      {{}, "K\x84se", "K\x84se"},
      {{"CHRS: CP437 2"}, "\xc4\xcd", "\xc4\xcd"},
      {{"CHRS: LATIN-1 2"}, "K\xe4se", "K\x84se"},
      {{"CHRS: KOI8-R 2"}, "abc\xc1\xc2", "abc"},
  };
  for (const Case& c : cases) {
    liner::net::InLine out;
    ASSERT_EQ(liner::ibol::ParseIbol(message(ibol_body(c.oneliner), c.kludges), 0, out),
              Parsed::kLine);
    EXPECT_EQ(text_of(out.text), c.text) << c.oneliner;
  }
  // A UTF-8 author too.
  liner::net::InLine out;
  // The author has to go through the same conversion as the text: the two bytes 0xc3 0xb6 become
  // the single CP437 byte 0x94.
  ASSERT_EQ(liner::ibol::ParseIbol(message(ibol_body("x", "J\xc3\xb6rg", "B"), {"CHRS: UTF-8 4"}),
                                   0, out),
            Parsed::kLine);
  EXPECT_EQ(out.author, "J\x94rg");
  EXPECT_EQ(out.board, "B");
}

TEST(Parse, MissingFieldsAndOtherMessages) {
  struct Case {
    std::string body;
    std::string msgid;
    std::string to;
    // kOther means the message is not an IBOL post, kMalformed that it is addressed as one but
    // can't be used. The address is looked at first, so the message with everything empty is
    // kOther. A field counts by what is left after cleaning: an author of one control byte, or a
    // text of a colour code, a blank and an ESC, is as good as missing.
    Parsed result;
  } cases[] = {
      {"Source: B\rOneliner: x\r", "1:2/3 1", "IBBS1LINE", Parsed::kMalformed},
      // Without a Source the post is shown with its author alone.
      {"Author: A\rOneliner: x\r", "1:2/3 1", "IBBS1LINE", Parsed::kLine},
      {"Author: A\rSource: B\r", "1:2/3 1", "IBBS1LINE", Parsed::kMalformed},
      {"Author: A\rSource: B\rOneliner: |12 \x1b\r", "1:2/3 1", "IBBS1LINE", Parsed::kMalformed},
      {"Author: \x01\rSource: B\rOneliner: x\r", "1:2/3 1", "IBBS1LINE", Parsed::kMalformed},
      {"Author: A\rSource: |04\rOneliner: x\r", "1:2/3 1", "IBBS1LINE", Parsed::kLine},
      {"Author: A\rSource: B\rOneliner: x\r", "", "IBBS1LINE", Parsed::kMalformed},
      {"Author: A\rSource: B\rOneliner: x\r", "1:2/3 1", "All", Parsed::kOther},
      {"", "", "", Parsed::kOther},
      {"author:A\nSOURCE:  B\nONELINER:x", "1:2/3 1", "ibbs1line", Parsed::kLine},
  };
  for (const Case& c : cases) {
    auto m = message(c.body, {}, c.msgid);
    m.to = c.to;
    liner::net::InLine out;
    EXPECT_EQ(liner::ibol::ParseIbol(m, 0, out), c.result) << c.body;
  }
}

// To and Subject in any case, Subject with or without "Re: "; lines ending
// in CR, CR LF or LF; of a field given twice the last one.
TEST(Parse, HowEachBoardWritesItsMessage) {
  struct Case {
    std::string to, subject, body;
    // The subject is compared as a whole, so "InterBBS Oneliners" with its extra "s" is another
    // message, and so is one with no subject.
    Parsed result;
    std::string author, board, text;
  } cases[] = {
      {"IBBS1LINE", "InterBBS Oneliner", "Author: A\rSource: B\rOneliner: x\r", Parsed::kLine, "A",
       "B", "x"},
      {"ibbs1line", "INTERBBS ONELINER", "Author: A\r\nSource: B\r\nOneliner: x\r\n", Parsed::kLine,
       "A", "B", "x"},
      {"IBBS1Line", "Re: InterBBS Oneliner", "Author: A\nSource: B\nOneliner: x\n", Parsed::kLine,
       "A", "B", "x"},
      {"IBBS1LINE", "RE:interbbs oneliner", "Author: A\rSource: B\rOneliner: x", Parsed::kLine, "A",
       "B", "x"},
      {"IBBS1LINE", "InterBBS Oneliners", "Author: A\rSource: B\rOneliner: x\r", Parsed::kOther, "",
       "", ""},
      {"IBBS1LINE", "", "Author: A\rSource: B\rOneliner: x\r", Parsed::kOther, "", "", ""},
      {"IBBS1LINE", "InterBBS Oneliner",
       "Author: First\rSource: One\rAuthor: Last\rSource: Two\rOneliner: x\r", Parsed::kLine,
       "Last", "Two", "x"},
      // Several parts are one text; the wall wraps it.
      {"IBBS1LINE", "InterBBS Oneliner",
       "Author: A\r\nSource: B\r\nOneliner: one\r\nOneliner: two\r\nOneliner: three\r\n",
       Parsed::kLine, "A", "B", "one two three"},
  };
  for (const Case& c : cases) {
    auto m = message(c.body);
    m.to = c.to;
    m.subject = c.subject;
    liner::net::InLine out;
    ASSERT_EQ(liner::ibol::ParseIbol(m, 0, out), c.result) << c.subject << " " << c.body;
    // A message that is not a post has no fields to compare, so such cases leave their expected
    // strings empty.
    if (c.result != Parsed::kLine) continue;
    EXPECT_EQ(out.author, c.author);
    EXPECT_EQ(out.board, c.board);
    EXPECT_EQ(text_of(out.text), c.text) << c.body;
  }
}

// The action codes of the usual BBS packages are dropped, and the
// backgrounds up to |31; other pipe codes stay as text.
TEST(Parse, ActionCodesDroppedUnknownCodesKept) {
  struct Case {
    // Action codes are matched in capitals: "|CL" is dropped and "|cl" is text, unlike To and
    // Subject, whose case does not matter. Of the numbers, 31 is the last one dropped; "|32" is
    // shown as it stands.
    std::string oneliner, text;
  } cases[] = {
      {"|CLhello|PA there|DE|CR", "hello there"},
      {"|PB|PN|PO|BE|BSx", "x"},
      {"|24|31a|32b", "a|32b"},
      {"|cl|XY|C", "|cl|XY|C"},
  };
  for (const Case& c : cases) {
    liner::net::InLine out;
    // The author and the board carry action codes of their own, since those fields are shown on
    // the wall too and have to be cleaned in the same way.
    ASSERT_EQ(liner::ibol::ParseIbol(message(ibol_body(c.oneliner, "|CLZed", "|PAFar")), 0, out),
              Parsed::kLine);
    EXPECT_EQ(text_of(out.text), c.text) << c.oneliner;
    EXPECT_EQ(out.author, "Zed");
    EXPECT_EQ(out.board, "Far");
  }
}

TEST(Parse, OverLongFieldsAreCut) {
  // Several Oneliner lines are joined with a blank.
  liner::net::InLine out;
  std::string body = "Author: A\rSource: B\rOneliner: first\rOneliner: second\r";
  ASSERT_EQ(liner::ibol::ParseIbol(message(body), 0, out), Parsed::kLine);
  EXPECT_EQ(text_of(out.text), "first second");
  // The same post object is filled again, so this also shows that a parse replaces the earlier
  // text: "first second" must not stand before the 1024 letters that are kept of the 5000.
  ASSERT_EQ(liner::ibol::ParseIbol(message(ibol_body(std::string(5000, 'y'))), 0, out),
            Parsed::kLine);
  EXPECT_EQ(text_of(out.text), std::string(1024, 'y'));

  // Colour codes go from both fields, even from the middle of the board's name. A name of 300
  // characters comes through whole at this stage; SignatureOf shortens it later, when it knows how
  // much room the board's name needs.
  struct Case {
    std::string author, source, author_shown, board_shown;
  } cases[] = {
      {"Ann", "Far Board", "Ann", "Far Board"},
      {"|12Ann", "|09Far |01Board", "Ann", "Far Board"},
      {std::string(300, 'n'), "B", std::string(300, 'n'), "B"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(liner::ibol::ParseIbol(message(ibol_body("x", c.author, c.source)), 0, out),
              Parsed::kLine);
    EXPECT_EQ(out.author, c.author_shown);
    EXPECT_EQ(out.board, c.board_shown);
  }
}

TEST(Parse, TimeFromTheDateAndItsZone) {
  struct Case {
    std::vector<std::string> kludges;
    // In minutes east of UTC, and used when the message names no valid zone. The cases with "0"
    // and "000" set it to 60, so that a zero zone mistaken for a missing one would show as an
    // hour's difference.
    int local_zone;
    // The offset is subtracted: +0930 takes off 9 * 3600 + 1800 seconds, and -0500 adds five
    // hours. Digits are read from the right, so "100" is one hour and "-30" half an hour. "0160"
    // has too many minutes and "1500" too many hours to be a zone.
    int64_t utc;
    // When valid it goes before the kludge line: "0200" beside "TZUTC: 0100" takes off two hours.
    // When it is junk the kludge line is used, and not the system's zone.
    std::string subfield = "";  // JAM's own TZUTC subfield
  } cases[] = {
      {{"TZUTC: 0100"}, 0, 1'800'000'000 - 3600},
      {{"TZUTC: -0500"}, 0, 1'800'000'000 + 5 * 3600},
      {{"TZUTC: +0930"}, 0, 1'800'000'000 - 9 * 3600 - 1800},
      {{}, 120, 1'800'000'000 - 7200},
      {{"TZUTC: junk"}, 60, 1'800'000'000 - 3600},
      {{}, 0, 1'800'000'000 + 3 * 3600, "-0300"},
      {{"TZUTC: 0100"}, 0, 1'800'000'000 - 2 * 3600, "0200"},
      {{"TZUTC: 0100"}, 0, 1'800'000'000 - 3600, "junk"},
      // One to four digits, with or without a sign, as the boards write it.
      {{"TZUTC: 100"}, 0, 1'800'000'000 - 3600},
      {{"TZUTC: -500"}, 0, 1'800'000'000 + 5 * 3600},
      {{"TZUTC: 000"}, 60, 1'800'000'000},
      {{"TZUTC: 0"}, 60, 1'800'000'000},
      {{"TZUTC: 1000"}, 0, 1'800'000'000 - 10 * 3600},
      {{"TZUTC: +0100"}, 0, 1'800'000'000 - 3600},
      {{"TZUTC: +100"}, 0, 1'800'000'000 - 3600},
      {{"TZUTC: -30"}, 0, 1'800'000'000 + 1800},
      // Not a zone: the system's own.
      {{"TZUTC: 01000"}, 60, 1'800'000'000 - 3600},
      {{"TZUTC: 0160"}, 60, 1'800'000'000 - 3600},
      {{"TZUTC: 1500"}, 60, 1'800'000'000 - 3600},
      {{"TZUTC: +"}, 60, 1'800'000'000 - 3600},
      {{"TZUTC: 1 00"}, 60, 1'800'000'000 - 3600},
  };
  for (const Case& c : cases) {
    liner::net::InLine out;
    auto m = message(ibol_body("x"), c.kludges);
    m.tzutc = c.subfield;
    ASSERT_EQ(liner::ibol::ParseIbol(m, c.local_zone, out), Parsed::kLine);
    EXPECT_EQ(out.time, c.utc) << c.subfield;
  }
  auto m = message(ibol_body("x"));
  // A message without a date is still a post; its time stays 0, which stands for unknown.
  m.date_written = 0;
  liner::net::InLine out;
  ASSERT_EQ(liner::ibol::ParseIbol(m, 0, out), Parsed::kLine);
  EXPECT_EQ(out.time, 0);
  // Minutes are split into hours and minutes after the sign is taken off: 330 is 5 * 60 + 30. A
  // positive zone has no plus sign, as "0100" in the composed message shows.
  EXPECT_EQ(liner::ibol::TzutcText(-330), "-0530");
  EXPECT_EQ(liner::ibol::TzutcText(0), "0000");
}

TEST(JamCursor, TextRoundTripAndDamagedFiles) {
  liner::ibol::JamCursor c;
  c.last = 42;
  c.at = 40;
  c.at_date = 1800000000;
  c.at_msgid = "21:2/100 0000abcd";
  c.taken = {"21:2/100 0000abcd", "21:3/1 deadbeef"};
  std::string text = liner::ibol::JamCursorText(c);
  // The exact text is compared because the file outlives the program that wrote it: a changed word
  // or order here would make cursor files already on disk unreadable.
  EXPECT_EQ(text,
            "LINERNET 1\nlast 42\nat 40 1800000000 21:2/100 0000abcd\n"
            "taken 21:2/100 0000abcd\ntaken 21:3/1 deadbeef\n");
  liner::ibol::JamCursor back;
  ASSERT_TRUE(liner::ibol::ParseJamCursor(text, back));
  EXPECT_EQ(back.last, 42u);
  EXPECT_EQ(back.at, 40u);
  EXPECT_EQ(back.at_msgid, c.at_msgid);
  EXPECT_EQ(back.taken, c.taken);
  // A damaged file: the place is lost (or kept, where only a line beside
  // it is bad), the MSGIDs taken never are.
  struct Damaged {
    std::string text;
    bool placed;
    std::vector<std::string> taken;
  };
  const std::vector<std::string> none;
  const std::vector<std::string> one = {"21:3/1 deadbeef"};
  // Where the place is lost: another version number, a number that does not parse or is too large,
  // an "at" beyond "last", or an "at" line cut short. The first 30 characters of the text end in
  // "at 40 18000", before any MSGID. Unknown and blank lines cost nothing, and a "taken" line
  // without its end of line still counts.
  const Damaged cases[] = {
      {"", false, none},
      {"LINERNET 2\ntaken 21:3/1 deadbeef\n", false, one},
      {"LINERNET 1 \nlast 42\nat 40 1800000000 21:2/100 0000abcd\ntaken 21:3/1 deadbeef\n", true,
       one},
      {text.substr(0, 30), false, none},
      {"LINERNET 1\nlast 42\nat 40 18\ntaken 21:3/1 deadbeef\ntaken 21:3/1 dead",
       false,
       {"21:3/1 deadbeef", "21:3/1 dead"}},
      {"LINERNET 1\nlast x\nat 1 1 -\ntaken 21:3/1 deadbeef\n", false, one},
      {"LINERNET 1\nlast 1\nat 2 1 -\n", false, none},
      {"LINERNET 1\nlast 99999999999\nat 1 1 -\n", false, none},
      {"LINERNET 1\nlast 1\nat 1 1 -\nwhat 3\n\n  \ntaken 21:3/1 deadbeef\ntaken\n", true, one},
      {"\x01\xff garbage\ntaken 21:3/1 deadbeef\r\n", false, one},
  };
  // One cursor serves all cases, and it still holds two MSGIDs from the round trip. The first
  // case, an empty file, therefore also checks that a parse clears what was there.
  for (const Damaged& d : cases) {
    EXPECT_EQ(liner::ibol::ParseJamCursor(d.text, back), d.placed) << d.text;
    EXPECT_EQ(back.taken, d.taken) << d.text;
    if (!d.placed) {
      // A refused place must read as 0 and not as a number half taken over, since a caller could
      // go on reading from it.
      EXPECT_EQ(back.at, 0u) << d.text;
    }
  }
}

}  // namespace

namespace {

// Posts taken are kept by MSGID with the hash of their author and text;
// a damaged such line is passed over, the MSGIDs of older files kept.
TEST(JamCursor, SeenPostsBesideOlderMsgids) {
  liner::ibol::JamCursor c;
  c.last = 7;
  // The date and the MSGID of the place are left unset here; the file then has "0 -", where "-"
  // keeps the third field from being empty.
  c.at = 7;
  c.taken = {"21:3/1 deadbeef"};
  // Two posts under one MSGID with different hashes are two entries: the hash tells them apart
  // where a board has used an MSGID twice.
  c.seen = {"0123abcd 21:2/100 5f000000", "ffffffff 21:2/100 5f000000"};
  std::string text = liner::ibol::JamCursorText(c);
  EXPECT_EQ(text,
            "LINERNET 1\nlast 7\nat 7 0 -\ntaken 21:3/1 deadbeef\n"
            "seen 0123abcd 21:2/100 5f000000\nseen ffffffff 21:2/100 5f000000\n");
  liner::ibol::JamCursor back;
  // The added lines each break the form in one way: a hash of seven digits, one in capitals, one
  // without an MSGID and one with nothing at all. The place is still valid, so the parse succeeds.
  ASSERT_TRUE(liner::ibol::ParseJamCursor(
      text + "seen 0123abc 1:2/3 1\nseen 0123ABCD 1:2/3 1\nseen 0123abcd\nseen\n", back));
  EXPECT_EQ(back.taken, c.taken);
  EXPECT_EQ(back.seen, c.seen);
}

}  // namespace
