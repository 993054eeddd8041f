// Backquote codes and BBS control codes, written through the door's text
// device: what the caller's line receives and what the local screen shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "door/call/call_internal.h"
#include "door/call/ra_records.h"
#include "door/door.h"
#include "door/support/door_fixture.h"
#include "platform/platform.h"
#include "textutil/textutil.h"

namespace {

namespace ei = door::exitinfo;
using doortest::Visible;
using textutil::SetLong;
using textutil::SetText;
using textutil::SetWord;

// Writes text with embedded codes through the door and compares the caller's bytes, the local
// screen and the door's attributes with what each code should give. CodesTest supplies the
// draining write and the silent cursor move; FactsTest builds on it with a filled caller record
// that the Ctrl-F and Ctrl-K tables read back. The door keeps an unfinished code between writes,
// which several tests use by splitting a code in two. This helper and the next one build the small
// binary files that some facts are read from.
void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Packs 16-bit values low byte first, whatever the host's byte order: 250 becomes FAh 00h.
std::string words(std::initializer_list<uint16_t> values) {
  std::string out;
  for (uint16_t v : values) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
  }
  return out;
}

class CodesTest : public doortest::DoorFixture {
 protected:
  // Writes text through the door and returns what the caller received.
  std::string Sent(std::string_view text) {
    // Empties the line first, so the result holds only what this text caused.
    LineBytes();
    door::Write(text);
    return LineBytes();
  }
  // The cursor moved without the caller seeing it yet.
  void PlaceCursor(int x, int y) {
    door::DoorGotoXY(x, y);
    // Discards the bytes of the move, so the next Sent returns the output of the code under test
    // alone.
    LineBytes();
  }
};

// ---------------------------------------------------------------------------
// Backquote codes.

struct LineCase {
  const char* name;
  // Written in a single call; codes split over calls have tests of their own.
  std::string_view written;
  std::string_view sent;  // the caller's bytes, and with codes removed the text shown
};

TEST_F(CodesTest, BackquoteCodesOnAnAnsiLine) {
  // The expected bytes are changes from attribute 07h. Colour 15 keeps the foreground number 7 and
  // only adds brightness, so ESC[1m is enough, while 14 is bright plus yellow, 1;33. A malformed
  // code comes back in full as text, its backquote included.
  const LineCase cases[] = {
      {"bright white", "`a15:", "\x1B[1m"},
      {"two backquotes show one", "``", "`"},
      {"backquote then a non-code letter", "`Zap", "`Zap"},
      {"colour code broken by a letter", "`a1x", "`a1x"},
      {"letter after the parameters", "`a1b:", "`a1b:"},
      {"digit right after the backquote", "`5:", "`5:"},
      {"backquote at the end of a parameter", "`a1`", "`a1`"},
      {"colour in either case", "`F14:", "\x1B[1;33m"},
      {"background", "`b1:", "\x1B[44m"},
      {"high then low video", "`h:`l:", "\x1B[1m\x1B[0m"},
      {"centre code inside a write does nothing", "x`c:", "x"},
      {"digits after C E H L S ignored", "x`c12:`e3:", "x\x1B[K"},
      {"clear to end of line", "`e:", "\x1B[K"},
      {"clear screen", "`s:", ":\b \b\x1B[0;36m\x1B[2J\x1B[H"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no half-read code, a clear screen and text colour 7. The clear comes
    // before the colour, as a clear may set an attribute of its own, and a background left by an
    // earlier case would change the bytes sent.
    door::ResetCodes();
    door::DoorClrScr();
    door::DoorTextColor(7);
    LineBytes();
    EXPECT_EQ(Visible(Sent(c.written)), Visible(c.sent));
  }
}

TEST_F(CodesTest, AttributeCodeOnAPlainTerminalChangesNothing) {
  UsePlain();
  // The code itself is still swallowed: x is all that reaches the caller.
  EXPECT_EQ(Visible(Sent("`a15:x")), "x");
  EXPECT_EQ(door::CurrentAttr(), 0x07);
  EXPECT_EQ(AttrAt(1, 1), 0x07);
}

TEST_F(CodesTest, RepeatCodeSendsOneAvatarRepeatOrEightyBytes) {
  UseAvatar();
  // 196 is C4h and the count 80 is 50h, the letter P, so the caller gets three bytes in place of
  // eighty.
  EXPECT_EQ(Visible(Sent("`d196,80:")), "<19><C4>P");
  EXPECT_EQ(Row(1), std::string(80, '\xC4'));

  // Blanks the screen and starts again at the top, so the second check of row 1 cannot pass on the
  // first run's cells.
  platform::ResetConsole();
  UseAnsi();
  EXPECT_EQ(Sent("`d196,80:"), std::string(80, '\xC4'));
  EXPECT_EQ(Row(1), std::string(80, '\xC4'));
}

TEST_F(CodesTest, CentredWriteIgnoresTheColourCode) {
  // Only HELP counts towards the width: (80 - 4) / 2 = 38 columns to skip. If the five characters
  // of the colour code counted too, the text would start further left.
  EXPECT_EQ(Visible(Sent("`c:`a11:HELP")), "<1B>[38C<1B>[1;36mHELP");
  EXPECT_EQ(Row(1).substr(38, 4), "HELP");
  EXPECT_EQ(Row(1).substr(0, 38), std::string(38, ' '));
  for (int x = 39; x <= 42; ++x) EXPECT_EQ(AttrAt(x, 1), 0x0B) << x;
}

struct MoveCase {
  const char* name;
  // Positions count from 1, so 1, 1 is the top left corner.
  int from_x, from_y;
  std::string_view written;
  int to_x, to_y;
  std::string_view sent;
};

TEST_F(CodesTest, CursorCodes) {
  // A sign makes a number relative to the cursor: g-3,7 from (10, 5) goes to column 10 - 3 = 7 and
  // to row 7 outright. Results are held within 1 to 80 and 1 to 25, so x-99 from column 10 ends in
  // column 1. The number 1-2 cannot be read and counts as 0, which becomes column 1.
  const MoveCase cases[] = {
      {"X relative right", 1, 1, "`x+5:", 6, 1, "\x1B[5C"},
      {"X relative left stops at column 1", 10, 4, "`x-99:", 1, 4, "\x1B[4H"},
      {"X absolute", 10, 4, "`x20:", 20, 4, "\x1B[10C"},
      {"Y relative down", 10, 4, "`y+2:", 10, 6, "\x1B[2B"},
      {"Y relative up stops at row 1", 10, 4, "`y-9:", 10, 1, "\x1B[3A"},
      {"G absolute", 1, 1, "`g10,5:", 10, 5, "\x1B[5;10H"},
      {"G relative both", 10, 5, "`g+1,-1:", 11, 4, "\x1B[4;11H"},
      {"G mixed", 10, 5, "`g-3,7:", 7, 7, "\x1B[7;7H"},
      {"G zero counts as 1", 10, 5, "`g0,0:", 1, 1, "\x1B[H"},
      {"G without a comma keeps the row", 5, 3, "`g10:", 10, 3, "\x1B[5C"},
      {"G beyond the screen stops at its edge", 1, 1, "`g200,99:", 80, 25, "\x1B[25;80H"},
      {"G unreadable number is 0", 10, 5, "`g1-2,3:", 1, 3, "\x1B[3H"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlaceCursor(c.from_x, c.from_y);
    // The bytes depend on the starting point too: a move along one row or column is sent as a
    // relative step, other moves as a position.
    EXPECT_EQ(Visible(Sent(c.written)), Visible(c.sent));
    EXPECT_EQ(CursorX(), c.to_x);
    EXPECT_EQ(CursorY(), c.to_y);
  }
}

// The character code is reduced to one byte, so 324 - 256 = 68, the letter D. The count is not
// wrapped: 0 and negative counts write nothing.
TEST_F(CodesTest, RepeatCodeEdges) {
  EXPECT_EQ(Sent("`d65:"), "A");                             // no count: once
  EXPECT_EQ(Sent("`d66,0:"), "");                            // zero times
  EXPECT_EQ(Sent("`d67,-4:"), "");                           // negative: none
  EXPECT_EQ(Sent("`d324,3:"), "DDD");                        // code 324 is the byte 44h
  EXPECT_EQ(Sent("`d196,00080:"), std::string(80, '\xC4'));  // a code of 12 characters
}

TEST_F(CodesTest, CodeSplitOverWritesResumes) {
  // Text before the code goes out at once; only the unfinished code is held back.
  EXPECT_EQ(Sent("ab`a1"), "ab");
  EXPECT_EQ(Visible(Sent("5:cd")), "<1B>[1mcd");
  // A single backquote at the end of a write has to wait, since the next byte decides between a
  // code and a shown backquote.
  EXPECT_EQ(Sent("`"), "");
  EXPECT_EQ(Sent("`"), "`");
}

TEST_F(CodesTest, OverlongCodeComesOutAsText) {
  std::string digits(300, '1');
  // Backquote, x, 300 digits and a colon make 303 characters. They fill three rows and 63 columns
  // of the fourth, which leaves the cursor in column 64.
  EXPECT_EQ(Sent("`x" + digits + ":"), "`x" + digits + ":");
  EXPECT_EQ(CursorX(), 1 + 303 % 80);

  // 255 characters from backquote to colon are still a code; 256 are text.
  PlaceCursor(1, 10);
  // 2 + 251 + 2 = 255 characters, still a code: leading zeros do not matter, and the value 5 moves
  // from column 1 to column 5.
  EXPECT_EQ(Visible(Sent("`x" + std::string(251, '0') + "5:")), Visible("\x1B[4C"));
  EXPECT_EQ(CursorX(), 5);
  std::string longer = "`x" + std::string(252, '0') + "5:";
  EXPECT_EQ(Sent(longer), longer);
  // Row 10 has room for 76 characters from column 5; the rest wraps to the next row.
  EXPECT_EQ(Row(10).substr(4, 76), longer.substr(0, 76));
}

// ---------------------------------------------------------------------------
// Ctrl-K and Ctrl-F facts.

class FactsTest : public CodesTest {
 protected:
  // Values are chosen so that a fact read from the wrong field shows a wrong answer, and so that
  // edge cases are covered: a negative minute count, a month 13 and a caller's date format of its
  // own. A test that needs another value overwrites it afterwards.
  void SetUp() override {
    CodesTest::SetUp();
    auto& x = door::state.ExitInfo;
    SetText(x, ei::kUserName, ei::kUserNameMax, "John Q Public");
    SetText(x, ei::kLocation, ei::kLocationMax, "Springfield");
    SetText(x, ei::kAddress1, ei::kAddressMax, "1 Main St");
    SetText(x, ei::kAddress2, ei::kAddressMax, "Flat 2");
    SetText(x, ei::kAddress3, ei::kAddressMax, "Nowhere");
    SetText(x, ei::kHandle, ei::kHandleMax, "JQP");
    SetText(x, ei::kComment, ei::kCommentMax, "likes doors");
    SetText(x, ei::kDataPhone, ei::kPhoneMax, "555-0100");
    SetText(x, ei::kVoicePhone, ei::kPhoneMax, "555-0199");
    SetText(x, ei::kLastTime, ei::kTimeMax, "21:30");
    SetText(x, ei::kLastDate, ei::kDateMax, "03-04-24");
    SetText(x, ei::kFirstDate, ei::kDateMax, "12-31-99");
    SetText(x, ei::kBirthDate, ei::kDateMax, "07-14-70");
    // Dates are stored month first, so this one has month 13 and must be shown as Invalid.
    SetText(x, ei::kSubDate, ei::kDateMax, "13-01-25");
    SetText(x, ei::kLastCaller, ei::kLastCallerMax, "Jane Doe");
    SetText(x, ei::kEventStart, ei::kTimeMax, "23:00");
    x[ei::kAttribute] = 0x08 | 0x80;  // ANSI, bit 7
    x[ei::kAttribute2] = 0x02;        // AVATAR
    x[ei::kFlagsA] = 0x81;
    x[ei::kFlagsD] = 0xFF;
    // Format 1 shows the day first: the stored 03-04-24 comes out as 04-03-24.
    x[ei::kDateFormat] = 1;
    x[ei::kSex] = 2;
    x[ei::kProtocol] = 'Z';
    SetLong(x, ei::kTotalCalls, 123456);
    SetLong(x, ei::kCredit, 1234);
    SetWord(x, ei::kMsgsPosted, 17);
    SetWord(x, ei::kSecurity, 100);
    SetLong(x, ei::kLastRead, 4000);
    SetLong(x, ei::kNoCalls, 42);
    SetLong(x, ei::kUploads, 3);
    SetLong(x, ei::kDownloads, 9);
    SetLong(x, ei::kUploadsK, 300);
    SetLong(x, ei::kDownloadsK, 9000);
    // The cast stores -5 as FFFBh. Reading it back unsigned would show 65531 minutes instead of 0.
    SetWord(x, ei::kTodayMinutes, static_cast<uint16_t>(-5));
    SetWord(x, ei::kScreenLength, 24);
    SetWord(x, ei::kMsgArea, 7);
    SetWord(x, ei::kFileArea, 3);
    // Groups count from 1, so this picks the second record of the file group list.
    SetWord(x, ei::kFileGroup, 2);
    SetWord(x, ei::kMsgGroup, 1);
    SetWord(x, ei::kTimesPaged, 2);
    SetWord(x, ei::kDownloadLimit, 500);
    // This is a copy of the record, so the name takes effect only once SetLanguageRec puts it
    // back.
    auto language = door::LanguageRec();
    SetText(language, door::languagera::kName, door::languagera::kNameMax, "English");
    door::SetLanguageRec(language);
    door::state.NodeNumber = 3;
  }
};

// The expected text is an owned string, so results computed while the table is built, such as
// FlagString(0x81), stay valid.
struct FactCase {
  std::string_view written;
  std::string sent;
};

TEST_F(FactsTest, CtrlFCodes) {
  // The code letters stand in separate literals because A to F would otherwise be read as further
  // hex digits of \x06. Ratios divide by uploads plus one and drop the fraction: 9000 / 301 is
  // 29.9 and shows as 29. Dates are padded to nine characters, and an unknown code is swallowed
  // without output.
  const FactCase cases[] = {
      {"\x06"
       "A",
       "John Q Public"},
      {"\x06"
       "a",
       "John Q Public"},  // taken in upper case
      {"\x06"
       "B",
       "Springfield"},
      {"\x06"
       "C",
       "Unknown"},
      {"\x06"
       "D",
       "555-0100"},
      {"\x06"
       "E",
       "555-0199"},
      {"\x06"
       "F",
       "04-03-24 "},  // DD-MM-YY, the caller's format
      {"\x06"
       "G",
       "21:30"},
      {"\x06"
       "H",
       door::FlagString(0x81)},
      {"\x06"
       "I",
       door::FlagString(0x00)},
      {"\x06"
       "K",
       door::FlagString(0xFF)},
      {"\x06"
       "L",
       "1234"},
      {"\x06"
       "M",
       "17"},
      {"\x06"
       "N",
       "4000"},
      {"\x06"
       "O",
       "100"},
      {"\x06"
       "P",
       "42"},
      {"\x06"
       "Q",
       "3"},
      {"\x06"
       "R",
       "300"},
      {"\x06"
       "S",
       "9"},
      {"\x06"
       "T",
       "9000"},
      {"\x06"
       "U",
       "0"},  // negative minutes show as 0
      {"\x06"
       "V",
       "24"},
      {"\x06"
       "W",
       "John"},
      {"\x06"
       "X",
       "ON "},
      {"\x06"
       "Y",
       "OFF"},
      {"\x06"
       "1",
       "ON "},
      {"\x06"
       "2",
       "OFF"},
      {"\x06"
       "3",
       "JQP"},
      {"\x06"
       "4",
       "31-12-99 "},
      {"\x06"
       "5",
       "14-07-70 "},
      {"\x06"
       "6",
       "Invalid  "},  // month 13
      {"\x06"
       "8",
       "ON "},
      {"\x06"
       ";",
       "OFF"},
      {"\x06"
       "<",
       "DD-MM-YY"},
      {"\x06"
       "=",
       "OFF"},
      {"\x06"
       ">",
       "Nobody"},
      {"\x06"
       "?",
       "2"},  // 9 / (3 + 1)
      {"\x06"
       "@",
       "29"},  // 9000 / (300 + 1)
      {"\x06"
       "[",
       "500"},
      {"\x06"
       "\\",
       "English"},
      {"\x06"
       "]",
       "likes doors"},
      {"\x06"
       "$",
       "1 Main St"},
      {"\x06"
       "%",
       "Flat 2"},
      {"\x06"
       "&",
       "Nowhere"},
      {"\x06"
       "'",
       "Female"},
      {"\x06"
       "!",
       "Z"},
      {"\x06"
       "(",
       "OFF"},
      {"\x06"
       "*",
       "2"},
      {"\x06"
       "+",
       "1"},
      {"\x06"
       "~",
       ""},
      {"\x06"
       "\x06"
       "A",
       "A"},  // the second 06h is the (unknown) code
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Visible(c.written));
    EXPECT_EQ(Visible(Sent(c.written)), Visible(c.sent));
  }
}

TEST_F(FactsTest, CtrlKCodes) {
  // Facts read from files give 0 while the files do not exist. The code ] takes three more
  // characters as a language text number: 117 shows that text, while abc is swallowed and shows
  // nothing.
  const FactCase cases[] = {
      {"\x0B"
       "1",
       "7"},
      {"\x0B"
       "2",
       "3"},
      {"\x0B"
       "A",
       "123456"},
      {"\x0B"
       "B",
       "Jane Doe"},
      {"\x0B"
       "C",
       "0"},  // no MSGINFO.BBS
      {"\x0B"
       "D",
       "0"},
      {"\x0B"
       "E",
       "0"},
      {"\x0B"
       "F",
       "2"},
      {"\x0B"
       "G",
       "Tuesday"},  // the fixture's clock: Tuesday 5 March 2024, 12:00
      {"\x0B"
       "H",
       "0"},  // no USERS.BBS
      {"\x0B"
       "I",
       "12:00"},
      {"\x0B"
       "J",
       "05-03-24 "},
      {"\x0B"
       "M",
       "0"},
      {"\x0B"
       "N",
       "00"},
      {"\x0B"
       "P",
       "00"},
      {"\x0B"
       "O",
       "60"},
      {"\x0B"
       "R",
       "2400"},
      {"\x0B"
       "S",
       "Tue"},
      {"\x0B"
       "V",
       "23:00"},
      {"\x0B"
       "W",
       "03"},
      {"\x0B"
       "a",
       ""},  // Ctrl-K codes keep their case
      {"\x0B"
       "Q",
       ""},
      {"\x0B"
       "\\",
       "\x1B[K"},
      {"\x0B"
       "]117",
       "ON "},
      {"\x0B"
       "]abc",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Visible(c.written));
    EXPECT_EQ(Visible(Sent(c.written)), Visible(c.sent));
  }
}

TEST_F(FactsTest, FirstNameWithoutASpaceIsTheWholeName) {
  // With John Q Public the name is cut at the first space; here there is none to cut at.
  SetText(door::state.ExitInfo, ei::kUserName, ei::kUserNameMax, "Cher");
  EXPECT_EQ(Sent("\x06W"), "Cher");
}

TEST_F(FactsTest, RatioWithMinusOneUploadsIsZero) {
  // FFFFFFFFh is -1 as a signed value, so the divisor, uploads plus one, is 0. The fact has to
  // answer 0 instead of dividing.
  SetLong(door::state.ExitInfo, ei::kUploads, 0xFFFFFFFF);
  SetLong(door::state.ExitInfo, ei::kDownloads, 0x80000000);
  EXPECT_EQ(Sent("\x06?"), "0");
}

TEST_F(FactsTest, MessageBaseFiles) {
  std::string base = Dir() + "msgbase";
  std::filesystem::create_directory(base);
  // The path has no trailing slash, and the files in it must still be found.
  SetText(door::state.ConfigRa, door::configra::kMsgBasePath, 60, base);
  // The three words are read back by D, E and C in that order: 10, 250 and 240.
  write_file(base + "/MSGINFO.BBS", words({10, 250, 240}));
  // Only whole records count: 3053 bytes hold three of 1016, and the 5 bytes left over add
  // nothing.
  write_file(base + "/USERS.BBS", std::string(3 * 1016 + 5, 'u'));
  EXPECT_EQ(Sent("\x0B"
                 "D"),
            "10");
  EXPECT_EQ(Sent("\x0B"
                 "E"),
            "250");
  EXPECT_EQ(Sent("\x0B"
                 "C"),
            "240");
  EXPECT_EQ(Sent("\x0B"
                 "H"),
            "3");

  write_file(base + "/MSGINFO.BBS", words({10, 250}));  // too short to read
  EXPECT_EQ(Sent("\x0B"
                 "C"),
            "0");
}

TEST_F(FactsTest, GroupNamesFromDropDirThenRaDir) {
  // Builds one record of fixed size: a length byte at offset 2 and the name from offset 3. The
  // replace swaps equal lengths, so the record keeps its size and the next one starts where the
  // reader expects it.
  auto record = [](std::string_view name) {
    std::string rec(door::groupsra::kSize, '\0');
    rec[2] = static_cast<char>(name.size());
    rec.replace(3, name.size(), name);
    return rec;
  };
  std::string ra = Dir() + "ra/";
  std::filesystem::create_directory(ra);
  door::state.RaDir = ra;
  write_file(Dir() + "FGROUPS.RA", record("Utilities") + record("Games"));
  // The message groups exist only in RaDir, so finding Local chat shows that the second directory
  // is searched.
  write_file(ra + "MGROUPS.RA", record("Local chat"));
  EXPECT_EQ(Sent("\x06#"), "Games");
  EXPECT_EQ(Sent("\x06)"), "Local chat");

  SetWord(door::state.ExitInfo, ei::kFileGroup, 3);  // beyond the file
  EXPECT_EQ(Sent("\x06#"), "");
  // Group 0 has no record, as numbering starts at 1.
  SetWord(door::state.ExitInfo, ei::kMsgGroup, 0);
  EXPECT_EQ(Sent("\x06)"), "");
  // With the file gone the fact is empty text, not an error.
  std::filesystem::remove(ra + "MGROUPS.RA");
  SetWord(door::state.ExitInfo, ei::kMsgGroup, 1);
  EXPECT_EQ(Sent("\x06)"), "");
}

TEST_F(FactsTest, CodesSplitOverWrites) {
  EXPECT_EQ(Sent("x\x0B"), "x");
  EXPECT_EQ(Sent("W"), "03");
  // The first of three digits has arrived; nothing is shown until 17 completes 117 in the next
  // write, and the ! after it is plain text.
  EXPECT_EQ(Sent("\x0B]1"), "");
  EXPECT_EQ(Sent("17!"), "ON !");
}

TEST_F(FactsTest, LanguageTextColourCodeTakesEffect) {
  // A .RAL file of 118 texts: 1..116 empty, 117 "ON " in colour 14, 118 "OFF".
  const int count = 118;
  // One extra entry at the front lets texts be numbered from 1. Each text starts with its colour
  // byte, so an empty text is still one byte long.
  std::vector<std::string> texts(count + 1, std::string(1, '\0'));
  texts[117] = std::string("\x0E") + "ON ";
  // The explicit length keeps the zero colour byte; as a plain literal it would be an empty
  // string.
  texts[118] = std::string("\x00", 1) + "OFF";
  std::string body;
  std::vector<uint16_t> index;
  // Texts begin after the count word and 118 index words: 2 + 236 = 238.
  size_t pos = 2 + 2 * count;
  // Searches upward from p for the first index value that stands for offset p. Text 117 lies at
  // 238 + 116 = 354 and is stored as 355, because 355 - 355 / 256 = 354.
  auto encode = [](size_t p) {  // v - v / 256 = p
    for (uint32_t v = static_cast<uint32_t>(p); v < 65536; ++v)
      if (v - v / 256 == p) return static_cast<uint16_t>(v);
    // No 16-bit value stands for this offset.
    return uint16_t{0};
  };
  for (int k = 1; k <= count; ++k) {
    // The offset is taken before the text is appended, so it points at the text's first byte.
    index.push_back(encode(pos + body.size()));
    body += texts[static_cast<size_t>(k)];
  }
  std::string file = words({static_cast<uint16_t>(count)});
  for (uint16_t v : index) file += words({v});
  write_file(Dir() + "TEST.RAL", file + body);
  platform::DosFile ral;
  ASSERT_EQ(platform::DosOpen(ral, Dir() + "TEST.RAL", platform::OpenMode::kRead), 0);
  // The open file is handed over here, so the local variable must not be used afterwards.
  door::UseRalFile(std::move(ral), count);
  // The colour byte 0Eh comes back as a backquote code in front of the text, which is why the fact
  // below can change the colour.
  ASSERT_EQ(door::GetLangText(117), "`A14:ON ");

  // The code inside the fact's text is carried out, not shown: colour 14 is sent as 1;33 and only
  // ON reaches the screen.
  EXPECT_EQ(Visible(Sent("\x06X")), "<1B>[1;33mON ");
  EXPECT_EQ(door::CurrentAttr(), 0x0E);
  EXPECT_EQ(AttrAt(1, 1), 0x0E);
  EXPECT_EQ(Row(1).substr(0, 3), "ON ");
  // Ends the use of the file, so later tests do not take their texts from it.
  door::CloseLanguage();
}

// ---------------------------------------------------------------------------
// Captures and single control characters.

TEST_F(CodesTest, ColourCapture) {
  // The two characters are hex digits, background first: 1E is background 1 with foreground 14.
  EXPECT_EQ(Visible(Sent("\x0B[1Ex")), "<1B>[1;33;44mx");
  EXPECT_EQ(door::CurrentAttr(), 0x1E);
  EXPECT_EQ(door::RemoteAttr(), 0x1E);
  EXPECT_EQ(AttrAt(1, 1), 0x1E);
  EXPECT_EQ(Visible(Sent("\x0B[1zy")), "<1B>[0;34my");  // z counts for nothing: 01h
  // One digit is not enough, so nothing is sent; the 7 in the next write completes 07h, and z is
  // text again.
  EXPECT_EQ(Visible(Sent("\x0B[0")), "");
  EXPECT_EQ(Visible(Sent("7z")), "<1B>[37mz");
}

TEST_F(CodesTest, DisplayFileCapture) {
  // Locally, so that showing the file does not wait for the caller to read.
  GoLocal();
  // The code names the file without its extension and still finds this one.
  write_file(Dir() + "SHOWME.ASC", "Shown!");
  UsePlain();
  door::Write("a\x0B!SHOWME|b");
  // A name that matches no file is swallowed up to the bar, and the text after it carries on.
  door::Write("\x0B!NOSUCH|c");
  EXPECT_EQ(Row(1).substr(0, 10), "aShown!bc ");
}

TEST_F(CodesTest, CtrlXWithTheSwitchOffShowsTheCommandAsText) {
  door::state.ConfigRa[door::configra::kCtrlXShell] = 0;
  // Only the 18h byte is dropped; the bar that would have ended the command is shown as well.
  EXPECT_EQ(Sent("\x18"
                 "dir /w|x"),
            "dir /w|x");
  EXPECT_EQ(Row(1).substr(0, 8), "dir /w|x");
}

namespace swap_seen {
// The hook is a plain function with nowhere else to leave its findings, so they are kept here for
// the test to read.
std::string program, params;
int screen_char = 0;
void hook(const door::Text& program_name, const door::Text& parameters) {
  program = program_name;
  params = parameters;
  // Reads the top left cell while the command is running; afterwards the earlier screen is back
  // and the clear could no longer be seen.
  screen_char = platform::CellAt(0).ch;
  // Stands for the program's own output, which must not be left on the restored screen.
  platform::ConsoleWrite("program output");
}
}  // namespace swap_seen

TEST_F(CodesTest, CtrlXRunsTheCommandOnAClearedLocalScreen) {
  GoLocal();
  auto& s = door::state;
  s.ConfigRa[door::configra::kCtrlXShell] = 1;
  s.StartDir = Dir();
  s.ExitInfoPath = Dir() + "EXITINFO.BBS";
  door::SetSwapHook(swap_seen::hook);
  s.ExitInfoRead = true;
  door::WriteExitInfo();
  door::Write("before");
  // Zero is not what a cleared cell holds, so the space checked below can come only from the hook.
  swap_seen::screen_char = 0;
  // The command runs up to the bar. The leading *M is not part of the program name; the first word
  // is the program and the rest are its parameters.
  door::Write("\x18*Mprog a b|after");
  EXPECT_EQ(swap_seen::program, "prog");
  EXPECT_EQ(swap_seen::params, "a b");
  EXPECT_EQ(swap_seen::screen_char, ' ');  // local screen cleared for the program
  // The text from before the command is back, and the cursor is where it was, so after follows
  // directly.
  EXPECT_EQ(Row(1).substr(0, 12), "beforeafter ");
}

TEST_F(CodesTest, SingleControlCharacters) {
  // Counted beforehand because the check is that the local bell does not ring.
  int bells = platform::console.bells;
  EXPECT_EQ(Visible(Sent("a\x07"
                         "b")),
            "a<07>b");  // Ctrl-G: the caller's bell only
  EXPECT_EQ(platform::console.bells, bells);
  EXPECT_EQ(Row(1).substr(0, 3), "ab ");

  EXPECT_EQ(Sent("c\x1A"
                 "d"),
            "cd");  // Ctrl-Z: nothing

  int64_t before = platform::ClockNow();
  EXPECT_EQ(Sent("e\x17"
                 "f"),
            "ef");  // Ctrl-W: a second's pause
  // The clock counts in nanoseconds; 0.9 seconds leaves some slack below the full second.
  EXPECT_GE(platform::ClockNow() - before, 900000000LL);

  // The keys are queued before the write, which would otherwise wait for an Enter that never
  // comes.
  platform::PushKeys("x\r");  // Ctrl-A: waits for Enter, other keys lost
  EXPECT_EQ(Sent("g\x01"
                 "h"),
            "gh");
  // Both keys are used up: x was thrown away and Enter ended the wait.
  EXPECT_TRUE(platform::console.keys.empty());
}

TEST_F(CodesTest, HangUpCode) {
  // The next poll finds the carrier gone and ends the call.
  doortest::HaltCodeOf([] { door::Write("\x0BX"); });
  // The write ends in a halt, which HaltCodeOf takes in so that the test can go on to look at the
  // carrier.
  EXPECT_FALSE(door::CarrierDetected());
}

}  // namespace
