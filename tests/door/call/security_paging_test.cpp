// Security limits from LIMITS.RA, the paging hours of CONFIG.RA and the
// paging state in PAGESTAT.RA.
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

// LIMITS.RA records: level, minutes per day, and limits at 2400 bps, at
// other speeds and for a local call.
std::string Limits(uint16_t level, uint16_t minutes, uint16_t k2400 = 0, uint16_t other = 0,
                   uint16_t local = 0) {
  // Fields not set below stay 0. One call gives one whole record, so the tests join calls with +
  // to build a file of several records.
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
    // Speed 0 counts as a local call: with the limits 3, 11 and 22 in one record, 2400 gives 3,
    // 38400 gives 11 and 0 gives 22.
    textutil::SetWord(Rec(), ei::kLineSpeed, c.speed);
    // A count of -5 is stored as the word 65531, so it has to be read back as a signed number to
    // give 60 + 5 = 65 minutes.
    textutil::SetWord(Rec(), ei::kTodayMinutes, static_cast<uint16_t>(c.used));
    // No case expects 999, so a field that SetSecurity failed to write would show up here, and so
    // would a value left by the case before.
    textutil::SetWord(Rec(), ei::kTimeLeft, 999);
    textutil::SetWord(Rec(), ei::kDownloadLimit, 999);
    door::SetSecurity(c.level);
    EXPECT_EQ(textutil::GetWord(Rec(), ei::kSecurity), c.level);
    // The time left is the record's minutes less those used today, but at least 1: 90 - 20 = 70,
    // while 60 - 75 = -15 becomes 1.
    EXPECT_EQ(textutil::GetWord(Rec(), ei::kTimeLeft), c.time_left) << "level " << c.level;
    EXPECT_EQ(textutil::GetWord(Rec(), ei::kDownloadLimit), c.limit) << "level " << c.level;
  }
}

// At first only RaDir has a limits file, so its 30 minutes count. Once the drop directory has one
// too, its 40 minutes win, although the name there is in lower case.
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

// With no LIMITS.RA to read, 33 and 44 must survive. This differs from a file without a fitting
// record, which sets the time to 1 and the download limit to 0.
TEST_F(StatusLine, SetSecurityWithoutLimitsOnlySetsTheLevel) {
  textutil::SetWord(Rec(), ei::kTimeLeft, 33);
  textutil::SetWord(Rec(), ei::kDownloadLimit, 44);
  door::SetSecurity(250);
  EXPECT_EQ(textutil::GetWord(Rec(), ei::kSecurity), 250);
  EXPECT_EQ(textutil::GetWord(Rec(), ei::kTimeLeft), 33);
  EXPECT_EQ(textutil::GetWord(Rec(), ei::kDownloadLimit), 44);
}

// The first record is whole and fits level 10, yet the five stray bytes after it still halt the
// program: the search doesn't stop at a match but reads on to the end of the file.
TEST_F(StatusLine, ShortLimitsRecordIsAReadError) {
  WriteFile(Dir() + "LIMITS.RA", Limits(10, 30) + "short");
  // Cleared first, so that a value other than 0 afterwards can only come from the halt.
  platform::ErrorAddr = 0;
  EXPECT_EQ(HaltCodeOf([] { door::SetSecurity(10); }), 100);
  EXPECT_NE(platform::ErrorAddr, 0u);
  // Both variables are global and outlive the test, so they are put back for whatever runs next.
  platform::ErrorAddr = 0;
  platform::ExitCode = 0;
}

// Gives all seven days the same hours, so that a test using it alone doesn't depend on the weekday
// of its clock.
void PagingHours(const char* start, const char* end) {
  for (size_t d = 0; d < 7; ++d) {
    textutil::SetText(door::state.ConfigRa, cr::kPageStart + cr::kPageStride * d, 5, start);
    textutil::SetText(door::state.ConfigRa, cr::kPageEnd + cr::kPageStride * d, 5, end);
  }
}

// A start later than the end means a span over midnight, open after the start or before the end.
// The start minute itself is outside, and so is 02:00 as an end. Equal times count as such a span
// too: 10:00-10:00 shuts out only 10:00.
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
  // The next day, a Wednesday, still has 08:00-09:00, so the same noon is now outside.
  platform::UseTestClock(doortest::LocalNs(2024, 3, 6, 12, 0));
  EXPECT_FALSE(door::PagingAllowed());
}

// State 1 leaves the decision to the hours, 2 forbids paging and 3 allows it at any hour. A
// missing, empty or non-numeric file gives 1, and so does 999, which doesn't fit in a byte. 7 is
// returned as it is but doesn't open paging outside the hours.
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
    // Otherwise a case without a file would read the one an earlier case wrote.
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
  // The file held state 2 before, so this also shows that the old line is replaced and not added
  // to.
  EXPECT_EQ(ReadFile(Dir() + "PAGESTAT.RA"), "3\r\n");
  EXPECT_EQ(door::GetPageState(), 3);
}

}  // namespace
