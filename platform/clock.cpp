// The clock: wall time through a replaceable hook, the test clock, the BIOS
// tick count, the local date and time, and the calendar's day count (dates
// and UTC times of second counts, with no time zone library).
//
// Everything that tells time reads ClockNow (nanoseconds since the epoch).
// The BIOS tick count is derived from it: the local time of day in
// nanoseconds times 1193182 / 65536 Hz, which gives 0 .. 1573039 and wraps
// to 0 at local midnight like a PC's timer count. The local time of a
// reading is UTC plus the zone's offset, which is asked of the C library
// only when a reading falls outside the stretch it was last known to hold
// for (see LocalZone), not at every reading.
#include "platform/clock_internal.h"
#include "platform/platform.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace platform {

namespace {

constexpr int64_t kNanosPerSecond = 1000000000;
constexpr int64_t kTimerHz = 1193182;     // PIT input clock
constexpr int64_t kTimerDivisor = 65536;  // ticks once per 65536 PIT counts
constexpr int64_t kNanosPerDay = 86400 * kNanosPerSecond;

int64_t test_now = 0;

int64_t test_clock_now() { return test_now; }

// A calendar time as the platform's date and time, hundredths 0.
DateTime date_time_of(const struct tm& tm) {
  DateTime d{};
  d.year = tm.tm_year + 1900;
  d.month = tm.tm_mon + 1;
  d.day = tm.tm_mday;
  d.day_of_week = tm.tm_wday;
  d.hour = tm.tm_hour;
  d.minute = tm.tm_min;
  d.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;  // a leap second counts as :59
  return d;
}

// The local zone's offset as the C library gives it, kept for a stretch of
// time in which it holds, so that the clock's readings (many per wake-up)
// need no time zone conversion: offset is local seconds minus UTC seconds
// for every second in [from, until]. The stretch ends at the next whole
// minute or, when the offset changes before then (a DST switch, a leap
// second in a zone that counts them), at the second before the change; so
// the conversion runs a few times a minute at most and is never wrong by a
// second. A new zone (tzset with another TZ) is told by the C library's
// zone names and offsets and starts a new stretch.
struct LocalZone {
  int64_t from = 1, until = 0;  // empty: nothing known yet
  int64_t offset = 0;
  const char* names[2] = {nullptr, nullptr};
  long zone = 0;
  int dst = 0;
};
LocalZone local_zone;

// Local minus UTC seconds at second secs. A leap second counts as :59, so
// it shows the second before it again.
int64_t offset_at(int64_t secs) {
  time_t t = static_cast<time_t>(secs);
  struct tm tm {};
  localtime_r(&t, &tm);
  DateTime d = date_time_of(tm);
  return UtcSecondsOf(d) - secs;
}

bool same_zone(const LocalZone& z) {
  return z.names[0] == tzname[0] && z.names[1] == tzname[1] && z.zone == timezone &&
         z.dst == daylight;
}

void learn_zone(int64_t secs) {
  LocalZone& z = local_zone;
  z.offset = offset_at(secs);
  // The zone names are the C library's once it has converted a time.
  z.names[0] = tzname[0];
  z.names[1] = tzname[1];
  z.zone = timezone;
  z.dst = daylight;
  int64_t minute = secs - (secs % 60 + 60) % 60;
  int64_t end = minute + 60;
  if (offset_at(end) != z.offset) {
    // The first second of the new offset, somewhere in (secs, end].
    int64_t lo = secs, hi = end;
    while (hi - lo > 1) {
      int64_t mid = lo + (hi - lo) / 2;
      (offset_at(mid) == z.offset ? lo : hi) = mid;
    }
    end = lo;
  }
  z.from = secs;
  z.until = end;
}

// A clock reading's whole local seconds since the epoch and the nanoseconds
// into that second.
int64_t local_seconds(int64_t now, int64_t* frac) {
  int64_t secs = now / kNanosPerSecond;
  *frac = now % kNanosPerSecond;
  if (*frac < 0) {
    *frac += kNanosPerSecond;
    --secs;
  }
  const LocalZone& z = local_zone;
  if (secs < z.from || secs > z.until || !same_zone(z)) learn_zone(secs);
  return secs + local_zone.offset;
}

// A clock reading as the local time of day in nanoseconds.
int64_t nanos_since_midnight(int64_t now) {
  int64_t frac = 0;
  int64_t day_secs = (local_seconds(now, &frac) % 86400 + 86400) % 86400;
  return day_secs * kNanosPerSecond + frac;
}

uint32_t ticks_at(int64_t day_ns) {
  __int128 t = static_cast<__int128>(day_ns) * kTimerHz / (kTimerDivisor * kNanosPerSecond);
  // The last few milliseconds of the day would round to 1573040; a PC's
  // count has already wrapped there, so stay on the last tick.
  if (t >= kTicksPerDay) t = kTicksPerDay - 1;
  return static_cast<uint32_t>(t);
}

// First nanosecond of the day at which the count reaches tick.
int64_t tick_start(uint32_t tick) {
  __int128 num = static_cast<__int128>(tick) * kTimerDivisor * kNanosPerSecond;
  return static_cast<int64_t>((num + kTimerHz - 1) / kTimerHz);
}

}  // namespace

int64_t SystemClockNow() {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kNanosPerSecond + ts.tv_nsec;
}

int64_t (*ClockNow)() = SystemClockNow;

void UseTestClock(int64_t start_ns) {
  test_now = start_ns;
  ClockNow = test_clock_now;
}

void AdvanceTestClock(int64_t ns) { test_now += ns; }

void UseSystemClock() { ClockNow = SystemClockNow; }

bool TestClockActive() { return ClockNow == test_clock_now; }

void (*TestClockWaitHook)() = nullptr;

uint32_t BiosTicks() { return ticks_at(nanos_since_midnight(ClockNow())); }

int64_t NanosToNextTick() {
  int64_t day_ns = nanos_since_midnight(ClockNow());
  uint32_t tick = ticks_at(day_ns);
  int64_t next = tick + 1 >= kTicksPerDay ? kNanosPerDay : tick_start(tick + 1);
  int64_t left = next - day_ns;
  return left > 0 ? left : 1;
}

int64_t TicksAhead(uint32_t n) {
  int64_t now = ClockNow();
  if (n == 0) return now;
  int64_t day_ns = nanos_since_midnight(now);
  uint64_t target = static_cast<uint64_t>(ticks_at(day_ns)) + n;
  // Past midnight the count starts again from 0 at the day's end.
  int64_t start = 0;
  while (target >= kTicksPerDay) {
    start += kNanosPerDay;
    target -= kTicksPerDay;
  }
  start += tick_start(static_cast<uint32_t>(target));
  int64_t left = start - day_ns;
  return now + (left > 0 ? left : 1);
}

double ClockRate() {
  static const double rate = [] {
    const char* preload = std::getenv("LD_PRELOAD");
    const char* spec = std::getenv("FAKETIME");
    if (!preload || !spec || !std::strstr(preload, "faketime")) return 1.0;
    const char* x = std::strchr(spec, 'x');
    double r = x ? std::strtod(x + 1, nullptr) : 1.0;
    return r > 0 ? r : 1.0;
  }();
  return rate;
}

DateTime LocalNow() {
  int64_t frac = 0;
  DateTime d = UtcTimeAt(local_seconds(ClockNow(), &frac));
  d.hundredths = static_cast<int>(frac / 10000000);
  return d;
}

DateTime LocalTimeAt(int64_t seconds) {
  // Whole seconds go to the calendar directly: a reading in nanoseconds
  // would not reach the years a file may hold.
  time_t t = static_cast<time_t>(seconds);
  struct tm tm {};
  localtime_r(&t, &tm);
  return date_time_of(tm);
}

// Days are counted in 400-year eras that start on 1 March, so that a leap
// day falls at the end of a year; 719468 is the day of 1970-01-01 counted
// from 0000-03-01, and an era has 146097 days.
int64_t DaysFromCivil(int year, int month, int day) {
  int64_t y = int64_t{year} - (month <= 2 ? 1 : 0);
  int64_t m = month;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t year_of_era = y - era * 400;
  int64_t day_of_year = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + int64_t{day} - 1;
  int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

CivilDate CivilFromDays(int64_t days) {
  days += 719468;
  int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  int64_t day_of_era = days - era * 146097;
  int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  int64_t mp = (5 * day_of_year + 2) / 153;
  int day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
  int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return CivilDate{year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

DateTime UtcTimeAt(int64_t seconds) {
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  CivilDate c = CivilFromDays(days);
  DateTime d{};
  d.year = static_cast<int>(c.year);
  d.month = c.month;
  d.day = c.day;
  int64_t weekday = (days + 4) % 7;  // 1970-01-01 was a Thursday
  d.day_of_week = static_cast<int>(weekday < 0 ? weekday + 7 : weekday);
  d.hour = static_cast<int>(rest / 3600);
  d.minute = static_cast<int>(rest / 60 % 60);
  d.second = static_cast<int>(rest % 60);
  return d;
}

int64_t UtcSecondsOf(const DateTime& t) {
  return DaysFromCivil(t.year, t.month, t.day) * 86400 + int64_t{t.hour} * 3600 +
         int64_t{t.minute} * 60 + t.second;
}

namespace internal {

int64_t monotonic_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace internal

}  // namespace platform
