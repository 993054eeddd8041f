// The BIOS tick count and the local date under a clock the test sets; the
// calendar's day count against known dates and the C library's gmtime.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <ctime>
#include <limits>

namespace {

using namespace platform;

constexpr int64_t kSec = 1000000000;
// 2024-03-15 00:00:00 UTC, a Friday.
constexpr int64_t kMidnightUtc = 1710460800LL * kSec;

class ClockTest : public ::testing::Test {
 protected:
  void SetUp() override { set_tz("UTC0"); }
  void TearDown() override {
    UseSystemClock();
    set_tz("UTC0");
  }
  static void set_tz(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
};

TEST_F(ClockTest, TicksRunAt1193182Over65536Hz) {
  struct Case {
    int64_t since_midnight_ns;
    uint32_t ticks;
  } cases[] = {
      {0, 0},
      {54925401, 0},  // just before the first tick (65536 / 1193182 s)
      {54925402, 1},
      {kSec, 18},
      {3600 * kSec, 65543},  // 3600 * 18.2065
      {12 * 3600 * kSec, 786521},
      {86399 * kSec, 1573024},
      {86399 * kSec + 990000000, 1573039},  // the count tops out at 1573039
  };
  for (const Case& c : cases) {
    UseTestClock(kMidnightUtc + c.since_midnight_ns);
    EXPECT_EQ(BiosTicks(), c.ticks) << c.since_midnight_ns;
  }
}

TEST_F(ClockTest, TheCountWrapsAtLocalMidnight) {
  set_tz("EST5");  // local midnight is 05:00 UTC
  UseTestClock(kMidnightUtc + 5 * 3600 * kSec - 1);
  EXPECT_EQ(BiosTicks(), kTicksPerDay - 1);
  int64_t left = NanosToNextTick();
  EXPECT_EQ(left, 1);
  AdvanceTestClock(left);
  EXPECT_EQ(BiosTicks(), 0u);
  UseTestClock(kMidnightUtc);        // 19:00 the day before, local
  EXPECT_EQ(BiosTicks(), 1245325u);  // 68400 s * 18.2065
  DateTime d = LocalNow();
  EXPECT_EQ(d.day, 14);
  EXPECT_EQ(d.hour, 19);
}

TEST_F(ClockTest, NanosToNextTickLandsOnEachTickInTurn) {
  UseTestClock(kMidnightUtc + 3 * kSec + 123);
  uint32_t t = BiosTicks();
  for (uint32_t i = 1; i <= 2000; ++i) {
    int64_t left = NanosToNextTick();
    ASSERT_GT(left, 0);
    AdvanceTestClock(left - 1);
    ASSERT_EQ(BiosTicks(), t + i - 1) << i;
    AdvanceTestClock(1);
    ASSERT_EQ(BiosTicks(), t + i) << i;
  }
}

// TicksAhead(n) is the first moment at which n more ticks have passed,
// past midnight too, where the count starts again from 0.
TEST_F(ClockTest, TicksAheadIsTheStartOfTheTickThatMatters) {
  struct Case {
    int64_t since_midnight_ns;
    uint32_t n;
    uint32_t ticks_then;
  } cases[] = {
      {3 * kSec + 123, 1, 55},  // 3 s is tick 54
      {3 * kSec + 123, 18, 72},
      {54925402, 1, 2},                  // at the very start of tick 1
      {86399 * kSec + 990000000, 1, 0},  // the last tick: the next is midnight's 0
      {86399 * kSec, 20, 4},             // tick 1573024: 15 to the last, 0 at 16
  };
  for (const Case& c : cases) {
    UseTestClock(kMidnightUtc + c.since_midnight_ns);
    int64_t at = TicksAhead(c.n);
    UseTestClock(at - 1);
    uint32_t before = BiosTicks();
    UseTestClock(at);
    EXPECT_EQ(BiosTicks(), c.ticks_then) << c.since_midnight_ns << " + " << c.n;
    EXPECT_NE(before, c.ticks_then) << "not a moment later than it needs";
  }
  UseTestClock(kMidnightUtc + 5 * kSec);
  EXPECT_EQ(TicksAhead(0), ClockNow());
}

// A wait with a deadline moves the test clock there at once; on the wall
// clock it sleeps until the deadline or until the line has something.
TEST_F(ClockTest, ReleaseTimeSliceUntilSleepsToItsDeadline) {
  UseTestClock(kMidnightUtc + 100 * kSec);
  int64_t deadline = ClockNow() + 61 * kSec + 5;
  ReleaseTimeSliceUntil(deadline);
  EXPECT_EQ(ClockNow(), deadline);
  ReleaseTimeSliceUntil(deadline - kSec);  // already past: no move back
  EXPECT_EQ(ClockNow(), deadline);

  UseSystemClock();
  int64_t start = ClockNow();
  ReleaseTimeSliceUntil(start + 30'000'000);
  EXPECT_GE(ClockNow() - start, 30'000'000);
}

TEST_F(ClockTest, ReleaseTimeSliceMovesTheTestClockOneTick) {
  UseTestClock(kMidnightUtc + 100 * kSec);
  uint32_t t = BiosTicks();
  for (uint32_t i = 1; i <= 20; ++i) {
    ReleaseTimeSlice();
    EXPECT_EQ(BiosTicks(), t + i);
  }
}

TEST_F(ClockTest, LocalNowSplitsTheDate) {
  UseTestClock(kMidnightUtc + (13 * 3600 + 7 * 60 + 9) * kSec + 456000000);
  DateTime d = LocalNow();
  EXPECT_EQ(d.year, 2024);
  EXPECT_EQ(d.month, 3);
  EXPECT_EQ(d.day, 15);
  EXPECT_EQ(d.day_of_week, 5);
  EXPECT_EQ(d.hour, 13);
  EXPECT_EQ(d.minute, 7);
  EXPECT_EQ(d.second, 9);
  EXPECT_EQ(d.hundredths, 45);
}

// The local time is worked out from an offset kept between conversions;
// walking the clock across a zone's switches, midnight and a change of zone,
// every reading must still agree with the C library's conversion of it.
TEST_F(ClockTest, LocalTimeFollowsTheZoneAcrossSwitchesAndMidnight) {
  struct Case {
    const char* tz;
    int64_t start_utc;  // seconds
    int64_t span;       // seconds walked
  } cases[] = {
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1711846680, 240},  // 2024-03-31 01:00 UTC: 02:00 -> 03:00
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1729990680, 240},  // 2024-10-27 01:00 UTC: 03:00 -> 02:00
      {"XST-1XDT,M3.5.0/2:00:30,M10.5.0/3", 1711846740, 240},     // a switch off the minute
      {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", 1728142080, 240},  // half an hour forward
      {"EST5EDT,M3.2.0,M11.1.0", 1710475140, 150},                // local midnight, 04:00 UTC
  };
  for (const Case& c : cases) {
    set_tz(c.tz);
    for (int64_t step = 0; step <= c.span * 4; ++step) {
      int64_t now = c.start_utc * kSec + step * (kSec / 4) + 7;
      UseTestClock(now);
      time_t t = static_cast<time_t>(now / kSec);
      struct tm tm {};
      localtime_r(&t, &tm);
      int64_t day_ns = (tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec) * kSec + now % kSec;
      auto ticks = static_cast<uint32_t>(static_cast<__int128>(day_ns) * 1193182 / (65536 * kSec));
      ASSERT_EQ(BiosTicks(), ticks) << c.tz << " +" << step;
      DateTime d = LocalNow();
      ASSERT_EQ(d.day, tm.tm_mday) << c.tz << " +" << step;
      ASSERT_EQ(d.hour, tm.tm_hour) << c.tz << " +" << step;
      ASSERT_EQ(d.minute, tm.tm_min) << c.tz << " +" << step;
      ASSERT_EQ(d.second, tm.tm_sec) << c.tz << " +" << step;
    }
  }
  // Another zone at the very same moment is converted afresh.
  UseTestClock(kMidnightUtc + 12 * 3600 * kSec);
  set_tz("UTC0");
  EXPECT_EQ(LocalNow().hour, 12);
  set_tz("EST5");
  EXPECT_EQ(LocalNow().hour, 7);
  EXPECT_EQ(BiosTicks(), 458804u);  // 25200 s * 18.2065
}

TEST_F(ClockTest, SystemClockIsTheWallClock) {
  UseSystemClock();
  EXPECT_FALSE(TestClockActive());
  int64_t now = ClockNow();
  EXPECT_LE(std::llabs(now / kSec - static_cast<int64_t>(time(nullptr))), 1);
}

struct UtcCase {
  int64_t seconds;
  int year, month, day, hour, minute, second, day_of_week;
};

const UtcCase kUtcCases[] = {
    {0, 1970, 1, 1, 0, 0, 0, 4},
    {-1, 1969, 12, 31, 23, 59, 59, 3},
    {951827696, 2000, 2, 29, 12, 34, 56, 2},  // a leap day of a 400th year
    {4107542400, 2100, 3, 1, 0, 0, 0, 1},     // 2100 has no 29 February
    {2147483648, 2038, 1, 19, 3, 14, 8, 2},   // past 32 bits
    {-11670998400, 1600, 2, 29, 0, 0, 0, 2},  // before 1970, negative eras
    {-62135596800, 1, 1, 1, 0, 0, 0, 1},
};

TEST(Calendar, KnownMomentsBothWays) {
  for (const UtcCase& c : kUtcCases) {
    DateTime d = UtcTimeAt(c.seconds);
    EXPECT_EQ((std::array{d.year, d.month, d.day, d.hour, d.minute, d.second, d.day_of_week}),
              (std::array{c.year, c.month, c.day, c.hour, c.minute, c.second, c.day_of_week}))
        << c.seconds;
    EXPECT_EQ(d.hundredths, 0);
    EXPECT_EQ(UtcSecondsOf(d), c.seconds);
    CivilDate date = CivilFromDays(DaysFromCivil(c.year, c.month, c.day));
    EXPECT_EQ((std::array<int64_t, 3>{date.year, date.month, date.day}),
              (std::array<int64_t, 3>{c.year, c.month, c.day}));
  }
}

TEST(Calendar, MatchesGmtimeDayByDay) {
  // Every day from 1900 to 2200, at an hour that moves through the day.
  for (int64_t days = -25567; days < 84000; ++days) {
    int64_t seconds = days * 86400 + ((days * 3607) % 86400 + 86400) % 86400;
    time_t t = static_cast<time_t>(seconds);
    struct tm tm {};
    gmtime_r(&t, &tm);
    DateTime d = UtcTimeAt(seconds);
    ASSERT_EQ((std::array{d.year, d.month, d.day, d.hour, d.minute, d.second, d.day_of_week}),
              (std::array{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                          tm.tm_sec, tm.tm_wday}))
        << seconds;
    ASSERT_EQ(DaysFromCivil(d.year, d.month, d.day), days);
  }
}

TEST(Calendar, TheFarEndsAreNoFault) {
  // The extremes of a second count still give a date (its year cut to an
  // int) without overflowing on the way.
  for (int64_t s : {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()}) {
    DateTime d = UtcTimeAt(s);
    EXPECT_GE(d.month, 1);
    EXPECT_LE(d.month, 12);
    EXPECT_GE(d.day_of_week, 0);
    EXPECT_LE(d.day_of_week, 6);
  }
  EXPECT_EQ(DaysFromCivil(std::numeric_limits<int>::max(), 12, 31),
            DaysFromCivil(std::numeric_limits<int>::max(), 12, 30) + 1);
  // Nonsense months and days give some count (the sanitizer build sees no overflow).
  (void)DaysFromCivil(std::numeric_limits<int>::min(), std::numeric_limits<int>::min(),
                      std::numeric_limits<int>::max());
}

}  // namespace
