// The clock: wall time through a replaceable hook, the test clock, the BIOS
// tick count and the local date and time.
//
// Everything that tells time reads ClockNow (nanoseconds since the epoch).
// The BIOS tick count is derived from it: the local time of day in
// nanoseconds times 1193182 / 65536 Hz, which gives 0 .. 1573039 and wraps
// to 0 at local midnight like a PC's timer count.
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

// Splits a clock reading into the local calendar time of its second and
// the nanoseconds into that second.
struct tm local_time(int64_t now, int64_t* frac) {
  int64_t secs = now / kNanosPerSecond;
  *frac = now % kNanosPerSecond;
  if (*frac < 0) {
    *frac += kNanosPerSecond;
    --secs;
  }
  time_t t = static_cast<time_t>(secs);
  struct tm tm {};
  localtime_r(&t, &tm);
  return tm;
}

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

// A clock reading as the local time of day in nanoseconds.
int64_t nanos_since_midnight(int64_t now) {
  int64_t frac = 0;
  struct tm tm = local_time(now, &frac);
  int64_t day_secs = tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
  if (day_secs > 86399) day_secs = 86399;  // a leap second counts as :59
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
  DateTime d = date_time_of(local_time(ClockNow(), &frac));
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

namespace internal {

int64_t monotonic_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace internal

}  // namespace platform
