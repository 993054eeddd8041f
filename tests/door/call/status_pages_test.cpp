// The status line: the ten pages as they stand in video memory, the redraw
// rules, the quick refresh of page 1's time and chat wish and of page 4's
// clock, the caller's age and the flag texts.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "door/call/call_internal.h"
#include "door/call/ra_records.h"
#include "door/door.h"
#include "door/support/door_fixture.h"
#include "door/support/local_time.h"
#include "door/support/status_line_fixture.h"
#include "textutil/textutil.h"

namespace {

using namespace doortest;
namespace ei = door::exitinfo;
namespace cr = door::configra;

// Layout takes columns counted from 1 and leaves blanks between the texts, so ExpectRows checks
// the gaps as well as the marks.
TEST_F(StatusLine, PageOneNamesTheCallAndItsMarks) {
  textutil::SetText(Rec(), ei::kLocation, ei::kLocationMax, "Springfield");
  Rec()[ei::kErrorFree] = 1;
  textutil::SetText(door::state.ModemRa, door::modemra::kErrorFreeString, 40, "V42BIS");
  Show(1);
  ExpectRows(Layout({{1, "Test Caller of Springfield at 2400/V42BIS bps"},
                     {59, "[PAGE ON]"},
                     {70, "[Line: 1]"}}),
             Layout({{1, "Security: 100   Time: 60 mins"}, {44, "[ANSI]"}, {70, "[F9]=Help"}}));
  // The page shown is also kept in the EXITINFO record, where the redraw rules and the end of the
  // door find it.
  EXPECT_EQ(door::state.ExitInfo[ei::kStatusPage], 1);
}

// The name takes 34 columns and " of " four more, which leaves 12 of the 50 for the location: the
// row breaks off after "Llanfairpwll" and the speed isn't seen at all. Column 51 stays blank
// before the marks.
TEST_F(StatusLine, PageOneEmsiAndLongTextsAreCut) {
  textutil::SetText(Rec(), ei::kUserName, 35, "Bartholomew Fitzgerald Wintersmith");
  textutil::SetText(Rec(), ei::kLocation, 25, "Llanfairpwllgwyngyll West");
  textutil::SetWord(Rec(), ei::kLineSpeed, 19200);
  Rec()[ei::kEmsiSession] = 1;
  Rec()[ei::kErrorFree] = 1;
  textutil::SetText(door::state.ModemRa, door::modemra::kErrorFreeString, 40, "/ARQ");
  door::state.NodeNumber = 12;
  WriteFile(Dir() + "PAGESTAT.RA", "2\r\n");
  Show(1);
  std::string whole =
      "Bartholomew Fitzgerald Wintersmith of Llanfairpwllgwyngyll West at 19200/ARQ bps";
  // The node number is set right in two places, so 12 fills the blank seen in "[Line: 1]" and the
  // mark keeps its width. PAGE OFF comes from state 2 in PAGESTAT.RA.
  EXPECT_EQ(
      Row(24),
      Layout({{1, whole.substr(0, 50)}, {52, "[EMSI]"}, {59, "[PAGE OFF]"}, {70, "[Line:12]"}}));
}

// The four switches of the caller and the marks they should put on row 25, each with its column
// counted from 1.
struct MarkCase {
  bool sysop_next, rip, ansi, avatar;
  std::initializer_list<std::pair<int, std::string>> marks;
};

// RIP takes the place of both the ANSI and the AVT mark, even when those modes are on. The
// sysop-next mark has its own columns and goes with either.
TEST_F(StatusLine, PageOneTerminalAndSysopNextMarks) {
  const MarkCase cases[] = {
      {false, false, true, false, {{44, "[ANSI]"}}},
      {false, false, true, true, {{44, "[ANSI]"}, {51, "[AVT]"}}},
      {false, false, false, true, {{51, "[AVT]"}}},
      {false, false, false, false, {}},
      {false, true, true, true, {{44, "[RIP]"}}},
      {true, false, true, false, {{39, "[SN]"}, {44, "[ANSI]"}}},
      {true, true, false, false, {{39, "[SN]"}, {44, "[RIP]"}}},
  };
  // Each case sets all four switches, so nothing is carried over from the one before.
  for (const MarkCase& c : cases) {
    Rec()[ei::kSysopNext] = c.sysop_next;
    Rec()[ei::kRipMode] = c.rip;
    door::SetAnsiMode(c.ansi);
    door::SetAvatarMode(c.avatar);
    Show(1);
    std::string want = Layout({{1, "Security: 100   Time: 60 mins"}, {70, "[F9]=Help"}});
    // Columns count from 1 and string positions from 0, so the mark for column 44 goes in at
    // position 43. It overwrites blanks and keeps the row 80 long.
    for (const auto& [col, text] : c.marks)
      want.replace(static_cast<size_t>(col - 1), text.size(), text);
    EXPECT_EQ(Row(25), want) << "sn " << c.sysop_next << " rip " << c.rip << " ansi " << c.ansi
                             << " avt " << c.avatar;
  }
}

TEST_F(StatusLine, WantsChatMarkInItsOwnColour) {
  Rec()[ei::kWantChat] = 1;
  Show(1);
  EXPECT_EQ(Row(25).substr(56, 12), "[WANTS CHAT]");
  // The mark is 12 characters long and fills columns 57 to 68. The columns on both sides are
  // checked below, so the colour mustn't spill over.
  for (int x = 57; x <= 68; ++x) EXPECT_EQ(AttrAt(x, 25), kChat) << x;
  EXPECT_EQ(AttrAt(56, 25), kStatus);
  EXPECT_EQ(AttrAt(69, 25), kStatus);
}

// Rec() gives a view of the live record, so writing through r changes what the next Show draws.
// Dates are stored as month-day-year and shown as day-month-year: 02-28-24 becomes 28-Feb-24.
TEST_F(StatusLine, PagesTwoToFive) {
  auto r = Rec();
  textutil::SetText(r, ei::kVoicePhone, 15, "555-1234");
  textutil::SetText(r, ei::kDataPhone, 15, "555-9876");
  textutil::SetText(r, ei::kLastTime, 5, "18:30");
  textutil::SetText(r, ei::kLastDate, 8, "02-28-24");
  textutil::SetText(r, ei::kFirstDate, 8, "01-15-90");
  textutil::SetText(r, ei::kBirthDate, 8, "06-15-10");
  textutil::SetLong(r, ei::kNoCalls, 42);
  textutil::SetLong(r, ei::kUploadsK, 1234);
  textutil::SetLong(r, ei::kUploads, 5);
  textutil::SetLong(r, ei::kDownloadsK, 9876);
  textutil::SetLong(r, ei::kDownloads, 21);
  // The lowest bit is the leftmost flag: 0x05 has bits 0 and 2 set and gives X-X-----, while 0x80
  // gives -------X.
  r[ei::kFlagsA] = 0x05;
  r[ei::kFlagsC] = 0xFF;
  r[ei::kFlagsD] = 0x80;
  textutil::SetText(r, ei::kLastCaller, 35, "Previous Person");
  textutil::SetLong(r, ei::kTotalCalls, 31337);
  r[ei::kEventStatus] = 1;
  textutil::SetText(r, ei::kEventStart, 5, "03:00");
  r[ei::kEventErrorlevel] = 7;
  textutil::SetText(r, ei::kComment, 80, "  Likes ANSI art  ");
  textutil::SetWord(r, ei::kMsgsPosted, 17);
  textutil::SetLong(r, ei::kLastRead, 2048);
  textutil::SetWord(r, ei::kGroup, 3);
  textutil::SetLong(r, ei::kCredit, 150);
  textutil::SetText(r, ei::kHandle, 35, "Tester");
  auto language = door::LanguageRec();
  textutil::SetText(language, door::languagera::kName, 20, "English");
  door::SetLanguageRec(language);

  // The age is 13, not 14: the fixture's clock stands at 5 March 2024, before the birthday on 15
  // June.
  Show(2);
  ExpectRows(Layout({{1, "Voice#: 555-1234"},
                     {23, "Last Call    : 18:30 on 28-Feb-24  First Call : 15-Jan-90"}}),
             Layout({{1, "Data #: 555-9876"},
                     {23, "Times Called : 42"},
                     {48, "Age : 13"},
                     {59, "Birthdate : 15-Jun-10"}}));
  Show(3);
  ExpectRows(Layout({{1, "UpLoads: 1234k, 5 files"}, {33, "Downloads: 9876k, 21 files"}}),
             Layout({{1, "Flags: (A):X-X-----  (B):--------  (C):XXXXXXXX  (D):-------X"}}));
  // The blanks around the stored comment are trimmed before it is shown.
  Show(4);
  ExpectRows(Layout({{1, "Last Caller: Previous Person    Total System Calls : 31337"},
                     {68, "[Time:12:00]"}}),
             Layout({{1, "Next Event: 03:00, errlvl: 7, Com: Likes ANSI art"}}));
  // With the event off the page shows errorlevel 0, though the record still holds 7. A comment of
  // blanks only drops the "Com:" part altogether.
  r[ei::kEventStatus] = 0;
  textutil::SetText(r, ei::kComment, 80, "   ");
  Show(4);
  EXPECT_EQ(Row(25), Layout({{1, "Next Event: none, errlvl: 0"}}));
  Show(5);
  ExpectRows(Layout({{1, "Msgs posted    : 17"},
                     {30, "Highread : 2048"},
                     {59, "English"},
                     {68, "Group : 3"}}),
             Layout({{1, "Netmail credit : 150"}, {30, "Handle   : Tester"}}));
}

TEST_F(StatusLine, PagesSixToTen) {
  // Page 6: two texts of the door's own, each centred on its row.
  Show(6);
  for (int y = 24; y <= 25; ++y) {
    std::string row = Row(y);
    size_t first = row.find_first_not_of(' ');
    size_t last = row.find_last_not_of(' ');
    ASSERT_NE(first, std::string::npos) << y;
    size_t length = last - first + 1;
    // Positions count from 0 here: a text of 20 characters starts at 40 - 10 = 30, which is column
    // 31. One of 21 starts there too, since the half is rounded down.
    EXPECT_EQ(first, 40 - length / 2) << row;
    for (int x = 1; x <= 80; ++x) ASSERT_EQ(AttrAt(x, y), kStatus) << x << "," << y;
  }

  // Page 7 without EMSI: one label on row 24, row 25 empty.
  Show(7);
  EXPECT_NE(Row(24), std::string(80, ' '));
  EXPECT_EQ(Row(25), std::string(80, ' '));
  // With EMSI the software's last word moves to row 25 and the requests end
  // at column 79.
  Rec()[ei::kEmsiSession] = 1;
  textutil::SetText(Rec(), ei::kEmsiCrtDef, 40, "FrontDoor 2.26");
  textutil::SetText(Rec(), ei::kEmsiRequests, 40, "ZAP,ZMO");
  Show(7);
  std::string a = Row(24), b = Row(25);
  EXPECT_NE(a.find("FrontDoor "), std::string::npos) << a;
  EXPECT_EQ(a.find("2.26"), std::string::npos) << a;
  EXPECT_NE(b.find("2.26"), std::string::npos) << b;
  // Seven characters from position 72 fill columns 73 to 79, and column 80 stays blank.
  EXPECT_EQ(b.substr(72, 8), "ZAP,ZMO ");
  for (int y = 24; y <= 25; ++y)
    for (int x = 1; x <= 80; ++x) ASSERT_EQ(AttrAt(x, y), kStatus) << x << "," << y;

  Show(8);
  ExpectRows(std::string(80, ' '), std::string(80, ' '));
  Show(9);
  ExpectRows(
      Layout({{1, "ALT: [C]hat [E]dit [J]Dos shell [H]angup [L]ockOut [N]extOn [Q]uit to BBS"}}),
      Layout(
          {{1,
            "     [S]ecurity [O]verride Paging  \x18-Inc Time \x19-Dec Time  [F1]-[F7]=Extra Stats"}}));
  Show(10);
  // Page 10 is the status line switched off, so its rows are blank in attribute 7 and not in the
  // status colour.
  ExpectRows(std::string(80, ' '), std::string(80, ' '), 0x07);
}

TEST_F(StatusLine, RedrawRulesWindowAndCursor) {
  door::ShowStatusPage(1);
  // The window ends at row 23, so that the caller's text can't scroll over the two status rows.
  EXPECT_EQ(platform::console.win_bottom, 23);
  // Shown already: nothing is written; the forced form redraws.
  platform::PutChar(0, 23, 'Z');
  // PutChar counts from 0 and CharAt from 1, so the Z stands at column 1 of row 24. It serves as a
  // marker: any redraw puts back the T of "Test Caller".
  door::ShowStatusPage(1);
  EXPECT_EQ(CharAt(1, 24), 'Z');
  door::RedrawStatusPage(1);
  EXPECT_EQ(CharAt(1, 24), 'T');

  // Off: rows cleared in attribute 7, the window back to 25 rows.
  door::ShowStatusPage(10);
  EXPECT_EQ(Row(24), std::string(80, ' '));
  EXPECT_EQ(AttrAt(1, 24), 0x07);
  EXPECT_EQ(platform::console.win_bottom, 25);
  // Off and asked to go off again: rows 24 and 25 are left alone.
  platform::PutChar(0, 23, 'Q');
  door::RedrawStatusPage(10);
  EXPECT_EQ(CharAt(1, 24), 'Q');
  // Out of range does nothing.
  door::ShowStatusPage(0);
  door::RedrawStatusPage(11);
  // Pages 0 and 11 are outside 1 to 10, so the page kept is still the last valid one.
  EXPECT_EQ(door::state.ExitInfo[ei::kStatusPage], 10);

  // A cursor on row 25 moves up to row 23 when the status line comes; the
  // column stays.
  platform::GotoXY(17, 25);
  door::ShowStatusPage(9);
  EXPECT_EQ(CursorX(), 17);
  EXPECT_EQ(CursorY(), 23);
  // Row 12 is inside the window with or without the status line, so this time the cursor mustn't
  // move.
  platform::GotoXY(5, 12);
  door::ShowStatusPage(10);
  EXPECT_EQ(CursorX(), 5);
  EXPECT_EQ(CursorY(), 12);
  // The console's own attribute is not disturbed.
  EXPECT_EQ(door::CurrentAttr(), 0x07);
}

// The record is changed directly, with no call to show the page again, so it is DoorTick that has
// to notice the new values and rewrite just their columns.
TEST_F(StatusLine, QuickRefreshOfPageOne) {
  door::ShowStatusPage(1);
  door::DoorTick();
  platform::PutChar(0, 24, 'Z');  // no full redraw may clear it
  textutil::SetWord(Rec(), ei::kTimeLeft, 7);
  door::DoorTick();
  // The new text is padded to ten columns, which wipes the rest of the longer "60 mins".
  EXPECT_EQ(Row(25).substr(22, 10), "7 mins    ");
  EXPECT_EQ(CharAt(1, 25), 'Z');
  EXPECT_EQ(AttrAt(23, 25), kStatus);
  Rec()[ei::kWantChat] = 1;
  door::DoorTick();
  EXPECT_EQ(Row(25).substr(56, 12), "[WANTS CHAT]");
  EXPECT_EQ(AttrAt(57, 25), kChat);
  EXPECT_EQ(CharAt(1, 25), 'Z');
}

TEST_F(StatusLine, QuickRefreshOfTheClockOnPageFour) {
  door::FreezeTime(true);  // no minute may force a redraw
  door::ShowStatusPage(4);
  door::DoorTick();
  platform::PutChar(0, 23, 'Z');
  // 30 seconds leave the clock at 12:00. The 31 that follow make 61 in all, which takes it past
  // the minute to 12:01.
  AdvanceSeconds(30);
  door::DoorTick();
  EXPECT_EQ(Row(24).substr(67, 12), "[Time:12:00]");
  AdvanceSeconds(31);
  door::DoorTick();
  EXPECT_EQ(Row(24).substr(67, 12), "[Time:12:01]");
  EXPECT_EQ(AttrAt(68, 24), kStatus);
  // The Z at the start of the row is still there, so only the clock was rewritten and not the
  // whole page.
  EXPECT_EQ(CharAt(1, 24), 'Z');
}

// The birthday itself already counts: 24 on 14 June and 25 on the 15th. The month is compared
// before the day, so 30 May still gives 24 and 1 July gives 25. Impossible or unreadable dates
// give 0, and so does a birth year after the current one.
TEST(StatusLineTexts, UserAge) {
  struct Case {
    const char* birth;
    int year, month, day;
    int age;
  };
  const Case cases[] = {
      {"06-15-70", 1995, 6, 14, 24}, {"06-15-70", 1995, 6, 15, 25}, {"06-15-70", 1995, 7, 1, 25},
      {"06-15-70", 1995, 5, 30, 24}, {"06-15-95", 1995, 6, 15, 0},  {"06-15-96", 1995, 6, 15, 0},
      {"13-15-70", 1995, 6, 15, 0},  {"06-32-70", 1995, 6, 15, 0},  {"ab-cd-ef", 1995, 6, 15, 0},
      {"", 1995, 6, 15, 0},
  };
  // This test runs without the StatusLine fixture, so it has to clear the door's state itself.
  door::ResetDoorState();
  for (const Case& c : cases) {
    textutil::SetText(door::state.ExitInfo, ei::kBirthDate, 8, c.birth);
    platform::UseTestClock(doortest::LocalNs(c.year, c.month, c.day, 12, 0));
    EXPECT_EQ(door::UserAge(), c.age) << c.birth << " on " << c.month << "-" << c.day;
  }
  // The test clock is global, so without this later tests could go on running in 1995.
  platform::UseSystemClock();
}

// Bit 0 comes first and bit 7 last: 0x42 has bits 1 and 6 set, so the second and the seventh place
// show an X.
TEST(StatusLineTexts, FlagString) {
  const std::pair<uint8_t, const char*> cases[] = {
      {0x00, "--------"}, {0x05, "X-X-----"}, {0x01, "X-------"},
      {0x80, "-------X"}, {0xFF, "XXXXXXXX"}, {0x42, "-X----X-"},
  };
  // The cast makes a failure print the flags as a number; a uint8_t would come out as a character.
  for (const auto& [flags, text] : cases) EXPECT_EQ(door::FlagString(flags), text) << int(flags);
}

}  // namespace
