// Clock readings for tests that set the door's clock to a local date and time.
#pragma once

#include <cstdint>
#include <ctime>

namespace doortest {

// The test clock's reading (nanoseconds since the epoch) at a local time.
inline int64_t LocalNs(int year, int month, int day, int hour, int minute, int second = 0) {
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&t)) * 1000000000LL;
}

}  // namespace doortest
