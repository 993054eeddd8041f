// The status line and the caller's time: the ten pages as they stand in
// video memory, the quick refresh, minute counting with its warnings and the
// end of the call, carrier loss, security limits, paging state and hours,
// the delay, the caller's age and the flag texts.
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
#include "support/door_fixture.h"
#include "support/local_time.h"
#include "textutil/textutil.h"

namespace {

using doortest::DoorFixture;
using doortest::HaltCodeOf;
namespace ei = door::exitinfo;
namespace cr = door::configra;

constexpr uint8_t kStatus = 0x1F;  // white on blue
constexpr uint8_t kChat = 0xCE;    // yellow on red, blinking
// Just over 1092 ticks.
constexpr double kMinute = 60.0;

// An 80-column row with the given texts at the given columns (from 1).
std::string Layout(std::initializer_list<std::pair<int, std::string>> parts) {
  std::string row(80, ' ');
  for (const auto& [col, text] : parts)
    row.replace(static_cast<size_t>(col - 1), text.size(), text);
  return row;
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::span<uint8_t> Rec() { return door::state.ExitInfo; }

class StatusLine : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    auto& cfg = door::state.ConfigRa;
    cfg[cr::kStatusFore] = 15;
    cfg[cr::kStatusBack] = 1;
    cfg[cr::kChatFore] = 14;
    cfg[cr::kChatBack] = 4;
    textutil::SetWord(Rec(), ei::kSecurity, 100);
  }

  // Both status rows, and every cell of them in attr.
  void ExpectRows(const std::string& a, const std::string& b, uint8_t attr = kStatus) {
    EXPECT_EQ(Row(24), a);
    EXPECT_EQ(Row(25), b);
    for (int y = 24; y <= 25; ++y)
      for (int x = 1; x <= 80; ++x)
        if (AttrAt(x, y) != attr) {
          ADD_FAILURE() << "attribute at column " << x << " row " << y << " is "
                        << int(AttrAt(x, y));
          return;
        }
  }

  void Show(int page) { door::RedrawStatusPage(page); }
};

TEST_F(StatusLine, PageOneNamesTheCallAndItsMarks) {
  textutil::SetText(Rec(), ei::kLocation, ei::kLocationMax, "Springfield");
  Rec()[ei::kErrorFree] = 1;
  textutil::SetText(door::state.ModemRa, door::modemra::kErrorFreeString, 40, "V42BIS");
  Show(1);
  ExpectRows(Layout({{1, "Test Caller of Springfield at 2400/V42BIS bps"},
                     {59, "[PAGE ON]"},
                     {70, "[Line: 1]"}}),
             Layout({{1, "Security: 100   Time: 60 mins"}, {44, "[ANSI]"}, {70, "[F9]=Help"}}));
  EXPECT_EQ(door::state.ExitInfo[ei::kStatusPage], 1);
}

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
  EXPECT_EQ(
      Row(24),
      Layout({{1, whole.substr(0, 50)}, {52, "[EMSI]"}, {59, "[PAGE OFF]"}, {70, "[Line:12]"}}));
}

struct MarkCase {
  bool sysop_next, rip, ansi, avatar;
  std::initializer_list<std::pair<int, std::string>> marks;
};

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
  for (const MarkCase& c : cases) {
    Rec()[ei::kSysopNext] = c.sysop_next;
    Rec()[ei::kRipMode] = c.rip;
    door::state.AnsiMode = c.ansi;
    door::state.AvatarMode = c.avatar;
    Show(1);
    std::string want = Layout({{1, "Security: 100   Time: 60 mins"}, {70, "[F9]=Help"}});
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
  for (int x = 57; x <= 68; ++x) EXPECT_EQ(AttrAt(x, 25), kChat) << x;
  EXPECT_EQ(AttrAt(56, 25), kStatus);
  EXPECT_EQ(AttrAt(69, 25), kStatus);
}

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
  Show(4);
  ExpectRows(Layout({{1, "Last Caller: Previous Person    Total System Calls : 31337"},
                     {68, "[Time:12:00]"}}),
             Layout({{1, "Next Event: 03:00, errlvl: 7, Com: Likes ANSI art"}}));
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
  ExpectRows(std::string(80, ' '), std::string(80, ' '), 0x07);
}

TEST_F(StatusLine, RedrawRulesWindowAndCursor) {
  door::ShowStatusPage(1);
  EXPECT_EQ(platform::console.win_bottom, 23);
  // Shown already: nothing is written; the forced form redraws.
  platform::PutChar(0, 23, 'Z');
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
  EXPECT_EQ(door::state.ExitInfo[ei::kStatusPage], 10);

  // A cursor on row 25 moves up to row 23 when the status line comes; the
  // column stays.
  platform::GotoXY(17, 25);
  door::ShowStatusPage(9);
  EXPECT_EQ(CursorX(), 17);
  EXPECT_EQ(CursorY(), 23);
  platform::GotoXY(5, 12);
  door::ShowStatusPage(10);
  EXPECT_EQ(CursorX(), 5);
  EXPECT_EQ(CursorY(), 12);
  // The console's own attribute is not disturbed.
  EXPECT_EQ(door::CurrentAttr(), 0x07);
}

TEST_F(StatusLine, QuickRefreshOfPageOne) {
  door::ShowStatusPage(1);
  door::DoorTick();
  platform::PutChar(0, 24, 'Z');  // no full redraw may clear it
  textutil::SetWord(Rec(), ei::kTimeLeft, 7);
  door::DoorTick();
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
  AdvanceSeconds(30);
  door::DoorTick();
  EXPECT_EQ(Row(24).substr(67, 12), "[Time:12:00]");
  AdvanceSeconds(31);
  door::DoorTick();
  EXPECT_EQ(Row(24).substr(67, 12), "[Time:12:01]");
  EXPECT_EQ(AttrAt(68, 24), kStatus);
  EXPECT_EQ(CharAt(1, 24), 'Z');
}

TEST_F(StatusLine, MinutesCountDownWithWarningsAndEndAtZero) {
  static std::vector<int> warned;
  warned.clear();
  door::state.TimeWarningHook = [](int m) { warned.push_back(m); };
  textutil::SetWord(Rec(), ei::kTimeLeft, 4);
  textutil::SetWord(Rec(), ei::kTodayMinutes, 10);
  door::DoorTick();
  AdvanceSeconds(59);  // 1074 ticks: not yet a minute
  door::DoorTick();
  EXPECT_TRUE(warned.empty());
  for (int left = 3; left >= 1; --left) {
    AdvanceSeconds(kMinute);
    door::DoorTick();
    EXPECT_EQ(textutil::GetWord(Rec(), ei::kTimeLeft), left);
  }
  EXPECT_EQ(textutil::GetWord(Rec(), ei::kTodayMinutes), 13);
  AdvanceSeconds(kMinute);
  EXPECT_EQ(HaltCodeOf([] { door::DoorTick(); }), 0);
  EXPECT_EQ(warned, (std::vector<int>{3, 2, 1, 0}));
  EXPECT_EQ(textutil::GetWord(Rec(), ei::kTimeLeft), 0);
}

// The clock moved on by whole BIOS timer ticks.
void AdvanceTicks(int n) {
  for (int i = 0; i < n; ++i) platform::AdvanceTestClock(platform::NanosToNextTick());
}

// A minute is 1092 ticks exactly, wherever the count starts; the ticks over
// a minute count towards the next one.
TEST_F(StatusLine, AMinuteIsTenNinetyTwoTicks) {
  textutil::SetWord(Rec(), ei::kTimeLeft, 10);
  door::DoorTick();
  AdvanceTicks(1091);
  door::DoorTick();
  EXPECT_EQ(textutil::GetWord(Rec(), ei::kTimeLeft), 10);
  AdvanceTicks(1);
  door::DoorTick();
  EXPECT_EQ(textutil::GetWord(Rec(), ei::kTimeLeft), 9);
  AdvanceTicks(1092 + 1091);
  door::DoorTick();
  EXPECT_EQ(textutil::GetWord(Rec(), ei::kTimeLeft), 8);
  AdvanceTicks(1);
  door::DoorTick();
  EXPECT_EQ(textutil::GetWord(Rec(), ei::kTimeLeft), 7);
}

// The next tick a sleeping wait wakes at, counted from the last tick the
// time keeping counted: the first of a minute of call time, a minute of
// idle time, the status clock and the day's last tick; at least the next.
TEST_F(StatusLine, TimeMattersAtTheFirstTickThatChangesSomething) {
  struct Case {
    const char* what;
    uint16_t minute_ticks, idle_ticks;
    bool frozen;
    int page;
    int clock_age;  // ticks since the page 4 clock was drawn
    int late;       // ticks the clock is ahead of the last count
    uint32_t ahead;
  };
  const Case cases[] = {
      {"a minute of the call", 1000, 0, false, 10, 0, 0, 92},
      {"counted late", 1000, 0, false, 10, 0, 10, 92},
      {"a minute of idle time", 0, 1090, false, 10, 0, 0, 3},
      {"frozen time", 1091, 0, true, 10, 0, 0, 1093},
      {"the status clock", 0, 0, false, 4, 1000, 0, 93},
      {"due already", 1092, 0, false, 10, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    door::DoorTick();
    uint32_t last = door::LastTickCount();
    door::SetMinuteTicks(c.minute_ticks);
    door::SetIdleTicks(c.idle_ticks);
    door::state.IdleMark = 0;
    door::FreezeTime(c.frozen);
    Rec()[ei::kStatusPage] = static_cast<uint8_t>(c.page);
    door::SetClockShownAt(last - static_cast<uint32_t>(c.clock_age));
    AdvanceTicks(c.late);
    platform::UseTestClock(door::TimeMattersAt());
    EXPECT_EQ(platform::BiosTicks() - last, c.ahead);
    door::SetMinuteTicks(0);
  }
  Rec()[ei::kStatusPage] = 10;
  door::FreezeTime(false);
  // Before midnight: the day's last tick, whose ticks a sleep past it would
  // not count.
  platform::UseTestClock(doortest::LocalNs(2024, 3, 5, 23, 59, 59));
  door::SetLastTickCount(0);
  door::DoorTick();
  platform::UseTestClock(door::TimeMattersAt());
  EXPECT_EQ(platform::BiosTicks(), platform::kTicksPerDay - 1);
}

// A key wait with no key sleeps from one moment that matters to the next,
// and each minute of the time left and of idle time still comes at its own
// tick, as if the wait had woken at every one.
TEST_F(StatusLine, AnIdleKeyWaitMissesNoMinute) {
  static std::vector<std::pair<int, uint32_t>> warned, idle;
  static uint32_t start;
  warned.clear();
  idle.clear();
  door::state.TimeWarningHook = [](int m) { warned.push_back({m, platform::BiosTicks() - start}); };
  door::state.InactivityHook = [](int m) {
    idle.push_back({m, platform::BiosTicks() - start});
    return m == 4;
  };
  textutil::SetWord(Rec(), ei::kTimeLeft, 10);
  door::DoorTick();
  start = door::LastTickCount();
  EXPECT_EQ(HaltCodeOf([] { door::DoorReadKey(); }), 0);
  using Seen = std::vector<std::pair<int, uint32_t>>;
  EXPECT_EQ(warned, (Seen{{9, 1092}, {8, 2184}, {7, 3276}, {6, 4368}}));
  EXPECT_EQ(idle, (Seen{{1, 1093}, {2, 2186}, {3, 3279}, {4, 4372}}));
  EXPECT_EQ(textutil::GetWord(Rec(), ei::kTimeLeft), 6);
}

TEST_F(StatusLine, DefaultWarningsReachTheCaller) {
  textutil::SetWord(Rec(), ei::kTimeLeft, 3);
  door::DoorTick();
  LineBytes();
  AdvanceSeconds(kMinute);
  door::DoorTick();
  std::string got = LineBytes();
  EXPECT_NE(got.find("WARNING -- Time remaining: 2 minutes!\x07"), std::string::npos)
      << doortest::Visible(got);
  AdvanceSeconds(kMinute);
  door::DoorTick();
  LineBytes();
  AdvanceSeconds(kMinute);
  EXPECT_EQ(HaltCodeOf([] { door::DoorTick(); }), 0);
  got = LineBytes();
  EXPECT_NE(got.find("Sorry, daily time limit exceeded -- call back tomorrow."), std::string::npos)
      << doortest::Visible(got);
}

TEST_F(StatusLine, FrozenTimeAndTimeBelowZero) {
  textutil::SetWord(Rec(), ei::kTimeLeft, 5);
  door::FreezeTime(true);
  door::DoorTick();
  AdvanceSeconds(5 * kMinute);
  door::DoorTick();
  EXPECT_EQ(textutil::GetWord(Rec(), ei::kTimeLeft), 5);
  EXPECT_GT(door::IdleTicks(), 5 * 1092 - 1);

  // A time left of 0 that loses another minute has gone below zero.
  door::FreezeTime(false);
  textutil::SetWord(Rec(), ei::kTimeLeft, 0);
  door::SetMinuteTicks(1092);
  EXPECT_EQ(HaltCodeOf([] { door::DoorTick(); }), 0);
  EXPECT_EQ(textutil::GetWord(Rec(), ei::kTimeLeft), 65535);
}

TEST_F(StatusLine, CarrierLossIsLoggedAndTheCallHandedBack) {
  door::state.ExitInfoRead = true;
  door::state.ExitInfoPath = Dir() + "EXITINFO.BBS";
  door::state.StartDir = platform::GetCurrentDir();
  door::DoorTick();
  CallerHangsUp();
  EXPECT_EQ(HaltCodeOf([] { door::DoorTick(); }), 0);
  EXPECT_NE(LogText().find("Carrier lost.\r\n"), std::string::npos) << LogText();
  door::DoorExitProc();
  std::string written = ReadFile(Dir() + "EXITINFO.BBS");
  ASSERT_EQ(written.size(), ei::kSize);
  EXPECT_EQ(written.substr(ei::kUserName, 12), "\x0BTest Caller");
}

TEST_F(StatusLine, AdjustTimeMovesMinutesBothWays) {
  textutil::SetWord(Rec(), ei::kTimeLeft, 10);
  textutil::SetWord(Rec(), ei::kTodayMinutes, 20);
  door::AdjustTime(5);
  EXPECT_EQ(textutil::GetWord(Rec(), ei::kTimeLeft), 15);
  EXPECT_EQ(textutil::GetWord(Rec(), ei::kTodayMinutes), 15);
  door::AdjustTime(-15);
  EXPECT_EQ(textutil::GetWord(Rec(), ei::kTimeLeft), 0);
  EXPECT_EQ(textutil::GetWord(Rec(), ei::kTodayMinutes), 30);
}

// LIMITS.RA records: level, minutes per day, and limits at 2400 bps, at
// other speeds and for a local call.
std::string Limits(uint16_t level, uint16_t minutes, uint16_t k2400 = 0, uint16_t other = 0,
                   uint16_t local = 0) {
  std::vector<uint8_t> rec(door::limitsra::kSize, 0);
  textutil::SetWord(rec, door::limitsra::kSecurity, level);
  textutil::SetWord(rec, door::limitsra::kTimeLimit, minutes);
  textutil::SetWord(rec, door::limitsra::kL2400, k2400);
  textutil::SetWord(rec, door::limitsra::kLOther, other);
  textutil::SetWord(rec, door::limitsra::kLLocal, local);
  return std::string(rec.begin(), rec.end());
}

TEST_F(StatusLine, SetSecurityTakesTheBestLimitsRecord) {
  struct Case {
    std::string file;
    uint16_t level, speed;
    int16_t used;
    uint16_t time_left, limit;
  };
  const Case cases[] = {
      // Records 10, 50, 100, 200: the one for 100.
      {Limits(10, 30, 1) + Limits(50, 60, 2) + Limits(100, 90, 3) + Limits(200, 120, 4), 100, 2400,
       20, 70, 3},
      // In any order, the highest level not above the one asked for.
      {Limits(200, 120, 4) + Limits(50, 60, 2) + Limits(10, 30, 1), 150, 2400, 0, 60, 2},
      // Only higher levels: a record of zeros, so one minute and no downloads.
      {Limits(200, 120, 4) + Limits(300, 150, 5), 100, 2400, 0, 1, 0},
      // Equal levels: the first one wins.
      {Limits(100, 45, 7) + Limits(100, 99, 8), 100, 2400, 0, 45, 7},
      // Level 0 records never win.
      {Limits(0, 500, 9), 0, 2400, 0, 1, 0},
      // The speed picks the field.
      {Limits(100, 60, 3, 11, 22), 100, 0, 0, 60, 22},
      {Limits(100, 60, 3, 11, 22), 100, 38400, 0, 60, 11},
      // Used up, and a negative count of minutes used.
      {Limits(100, 60, 3), 100, 2400, 75, 1, 3},
      {Limits(100, 60, 3), 100, 2400, -5, 65, 3},
  };
  for (const Case& c : cases) {
    WriteFile(Dir() + "LIMITS.RA", c.file);
    textutil::SetWord(Rec(), ei::kLineSpeed, c.speed);
    textutil::SetWord(Rec(), ei::kTodayMinutes, static_cast<uint16_t>(c.used));
    textutil::SetWord(Rec(), ei::kTimeLeft, 999);
    textutil::SetWord(Rec(), ei::kDownloadLimit, 999);
    door::SetSecurity(c.level);
    EXPECT_EQ(textutil::GetWord(Rec(), ei::kSecurity), c.level);
    EXPECT_EQ(textutil::GetWord(Rec(), ei::kTimeLeft), c.time_left) << "level " << c.level;
    EXPECT_EQ(textutil::GetWord(Rec(), ei::kDownloadLimit), c.limit) << "level " << c.level;
  }
}

TEST_F(StatusLine, SetSecurityLooksInTheDropDirectoryFirst) {
  std::string ra = Dir() + "ra/";
  mkdir(ra.c_str(), 0755);
  door::state.RaDir = ra;
  WriteFile(ra + "LIMITS.RA", Limits(100, 30));
  door::SetSecurity(100);
  EXPECT_EQ(textutil::GetWord(Rec(), ei::kTimeLeft), 30);
  WriteFile(Dir() + "limits.ra", Limits(100, 40));
  door::SetSecurity(100);
  EXPECT_EQ(textutil::GetWord(Rec(), ei::kTimeLeft), 40);
}

TEST_F(StatusLine, SetSecurityWithoutLimitsOnlySetsTheLevel) {
  textutil::SetWord(Rec(), ei::kTimeLeft, 33);
  textutil::SetWord(Rec(), ei::kDownloadLimit, 44);
  door::SetSecurity(250);
  EXPECT_EQ(textutil::GetWord(Rec(), ei::kSecurity), 250);
  EXPECT_EQ(textutil::GetWord(Rec(), ei::kTimeLeft), 33);
  EXPECT_EQ(textutil::GetWord(Rec(), ei::kDownloadLimit), 44);
}

TEST_F(StatusLine, ShortLimitsRecordIsAReadError) {
  WriteFile(Dir() + "LIMITS.RA", Limits(10, 30) + "short");
  platform::ErrorAddr = 0;
  EXPECT_EQ(HaltCodeOf([] { door::SetSecurity(10); }), 100);
  EXPECT_NE(platform::ErrorAddr, 0u);
  platform::ErrorAddr = 0;
  platform::ExitCode = 0;
}

void PagingHours(const char* start, const char* end) {
  for (size_t d = 0; d < 7; ++d) {
    textutil::SetText(door::state.ConfigRa, cr::kPageStart + cr::kPageStride * d, 5, start);
    textutil::SetText(door::state.ConfigRa, cr::kPageEnd + cr::kPageStride * d, 5, end);
  }
}

TEST_F(StatusLine, PagingHoursAcrossMidnight) {
  struct Case {
    const char *start, *end;
    int hour, minute;
    bool allowed;
  };
  const Case cases[] = {
      {"22:00", "02:00", 23, 30, true}, {"22:00", "02:00", 1, 0, true},
      {"22:00", "02:00", 12, 0, false}, {"22:00", "02:00", 22, 0, false},
      {"22:00", "02:00", 2, 0, false},  {"08:00", "17:00", 12, 0, true},
      {"08:00", "17:00", 8, 0, false},  {"08:00", "17:00", 18, 0, false},
      {"10:00", "10:00", 10, 0, false}, {"10:00", "10:00", 10, 1, true},
      {"10:00", "10:00", 9, 59, true},
  };
  for (const Case& c : cases) {
    PagingHours(c.start, c.end);
    platform::UseTestClock(doortest::LocalNs(2024, 3, 5, c.hour, c.minute));
    EXPECT_EQ(door::PagingAllowed(), c.allowed)
        << c.start << "-" << c.end << " at " << c.hour << ":" << c.minute;
  }
}

TEST_F(StatusLine, PagingHoursOfTheDayOfTheWeek) {
  PagingHours("08:00", "09:00");
  // Tuesday is day 2.
  textutil::SetText(door::state.ConfigRa, cr::kPageStart + cr::kPageStride * 2, 5, "11:00");
  textutil::SetText(door::state.ConfigRa, cr::kPageEnd + cr::kPageStride * 2, 5, "13:00");
  EXPECT_TRUE(door::PagingAllowed());  // the fixture's clock: Tuesday noon
  platform::UseTestClock(doortest::LocalNs(2024, 3, 6, 12, 0));
  EXPECT_FALSE(door::PagingAllowed());
}

TEST_F(StatusLine, PageStateFile) {
  PagingHours("08:00", "09:00");  // noon is outside the paging hours
  struct Case {
    const char* file;  // nullptr: no file
    uint8_t state;
    bool allowed;
  };
  const Case cases[] = {
      {nullptr, 1, false}, {"1\r\n", 1, false},   {"2\r\n", 2, false},
      {"3\r\n", 3, true},  {" 3 \r\nx", 3, true}, {"on\r\n", 1, false},
      {"", 1, false},      {"7\r\n", 7, false},   {"999\r\n", 1, false},
  };
  for (const Case& c : cases) {
    std::remove((Dir() + "PAGESTAT.RA").c_str());
    if (c.file) WriteFile(Dir() + "PAGESTAT.RA", c.file);
    EXPECT_EQ(door::GetPageState(), c.state) << (c.file ? c.file : "(none)");
    EXPECT_EQ(door::PagingAllowed(), c.allowed) << (c.file ? c.file : "(none)");
  }
  // State 2 wins over paging hours that have begun.
  PagingHours("11:00", "13:00");
  WriteFile(Dir() + "PAGESTAT.RA", "2\r\n");
  EXPECT_FALSE(door::PagingAllowed());

  door::SetPageState(3);
  EXPECT_EQ(ReadFile(Dir() + "PAGESTAT.RA"), "3\r\n");
  EXPECT_EQ(door::GetPageState(), 3);
}

TEST_F(StatusLine, DelayCountsTicksAndKeepsTheDoorAlive) {
  uint32_t before = platform::BiosTicks();
  door::DoorDelay(1000);
  EXPECT_EQ(platform::BiosTicks() - before, 18u);
  before = platform::BiosTicks();
  door::DoorDelay(20);
  EXPECT_EQ(platform::BiosTicks(), before);

  // The polls inside the delay notice a hang-up.
  CallerHangsUp();
  EXPECT_EQ(HaltCodeOf([] { door::DoorDelay(1000); }), 0);
  EXPECT_NE(LogText().find("Carrier lost."), std::string::npos);
}

TEST_F(StatusLine, DelayAcrossMidnightEnds) {
  platform::UseTestClock(doortest::LocalNs(2024, 3, 5, 23, 59, 59));
  door::DoorDelay(2000);
  EXPECT_LT(platform::BiosTicks(), 100u);
}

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
  door::ResetDoorState();
  for (const Case& c : cases) {
    textutil::SetText(door::state.ExitInfo, ei::kBirthDate, 8, c.birth);
    platform::UseTestClock(doortest::LocalNs(c.year, c.month, c.day, 12, 0));
    EXPECT_EQ(door::UserAge(), c.age) << c.birth << " on " << c.month << "-" << c.day;
  }
  platform::UseSystemClock();
}

TEST(StatusLineTexts, FlagString) {
  const std::pair<uint8_t, const char*> cases[] = {
      {0x00, "--------"}, {0x05, "X-X-----"}, {0x01, "X-------"},
      {0x80, "-------X"}, {0xFF, "XXXXXXXX"}, {0x42, "-X----X-"},
  };
  for (const auto& [flags, text] : cases) EXPECT_EQ(door::FlagString(flags), text) << int(flags);
}

}  // namespace
