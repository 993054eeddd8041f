// The caller's time: minute counting with its warnings and the end of the
// call, the tick at which time next matters, idle minutes in a sleeping
// wait, frozen time, carrier loss, the sysop's time adjustment and the
// delay.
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

TEST_F(StatusLine, MinutesCountDownWithWarningsAndEndAtZero) {
  static std::vector<int> warned;
  warned.clear();
  door::SetTimeWarningHook([](int m) { warned.push_back(m); });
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
    door::ClearIdleMark();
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
  door::SetTimeWarningHook([](int m) { warned.push_back({m, platform::BiosTicks() - start}); });
  door::SetInactivityHook([](int m) {
    idle.push_back({m, platform::BiosTicks() - start});
    return m == 4;
  });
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

}  // namespace
