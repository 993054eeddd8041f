// The multitasker's time slice: every wait of the program sleeps here.
//
// ReleaseTimeSlice draws the console, then sleeps in one ppoll() on the local
// terminal and the caller's line until one of them has something for us, the
// BIOS tick count changes, a lone ESC times out, or a signal arrives. Delay
// sleeps the same way until its deadline. Nothing here ever spins.
//
// ReleaseTimeSliceInExit is the same sleep without the termination checks,
// for the waits of the exit procedure.
//
// Under the test clock nothing sleeps: the descriptors are serviced with a
// zero timeout and the clock jumps to the next tick (or the deadline), so
// loops that wait for time make progress at full speed.
#include "platform/console_internal.h"
#include "platform/platform.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace platform {

namespace {

// How fast the clock runs against real time. Tests speed whole runs up with
// libfaketime ("x60" in FAKETIME); it makes clock_gettime fast but leaves
// ppoll's timeout in real time, so the timeouts are divided by the rate to
// wake at the right clock time. (poll's millisecond timeout would be scaled
// by faketime itself, but rounded to 0 below the rate, which would spin.)
double clock_rate() {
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

// Sleeps at most timeout_ns on the terminal and the line, then services both.
void sleep_on_fds(int64_t timeout_ns) {
  std::vector<WaitFd> line = FossilWaitFds();
  std::vector<struct pollfd> fds;
  fds.reserve(line.size() + 1);
  int term = internal::console_input_fd();
  if (term >= 0) fds.push_back({term, POLLIN, 0});
  for (const WaitFd& w : line)
    if (w.fd >= 0)
      fds.push_back({w.fd,
                     static_cast<short>((w.want_read ? POLLIN : 0) | (w.want_write ? POLLOUT : 0)),
                     0});

  int64_t deadline = internal::console_deadline();
  if (deadline != INT64_MAX) {
    int64_t until = deadline - ClockNow();
    timeout_ns = std::min(timeout_ns, std::max<int64_t>(until, 0));
  }
  if (timeout_ns < 0) timeout_ns = 0;
  timeout_ns = static_cast<int64_t>(static_cast<double>(timeout_ns) / clock_rate());
  struct timespec ts {};
  ts.tv_sec = static_cast<time_t>(timeout_ns / 1000000000);
  ts.tv_nsec = static_cast<long>(timeout_ns % 1000000000);
  // EINTR is a signal: the checks after the wait look at what it set.
  ppoll(fds.data(), fds.size(), &ts, nullptr);

  internal::read_console_input(true);
  FossilService();
}

void sleep_a_slice() {
  PresentConsole();
  if (TestClockActive()) {
    sleep_on_fds(0);
    AdvanceTestClock(NanosToNextTick());
  } else {
    sleep_on_fds(NanosToNextTick());
  }
}

}  // namespace

void ReleaseTimeSlice() {
  internal::check_terminate();
  sleep_a_slice();
  internal::check_terminate();
}

void ReleaseTimeSliceInExit() { sleep_a_slice(); }

void internal::wait_until(int64_t deadline_ns) {
  for (;;) {
    check_terminate();
    int64_t now = ClockNow();
    if (now >= deadline_ns) return;
    PresentConsole();
    if (TestClockActive()) {
      sleep_on_fds(0);
      AdvanceTestClock(deadline_ns - now);
    } else {
      sleep_on_fds(deadline_ns - now);
    }
  }
}

}  // namespace platform
