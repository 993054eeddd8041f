// The multitasker's time slice: every wait of the program sleeps here.
//
// A wait first writes what the caller's line holds (so that no wake-up is
// spent on it), draws the console, then sleeps in one ppoll() on the local
// terminal and the caller's line until one of them has something for us,
// its deadline passes, a lone ESC times out, or a signal arrives.
// ReleaseTimeSlice's deadline is the next BIOS timer tick;
// ReleaseTimeSliceUntil's is the one its caller names (the next tick that
// matters to it). After the sleep only what ppoll found readable is read:
// an idle wait costs the ppoll and nothing else. Delay sleeps the same way
// until its deadline. Nothing here ever spins.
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
#include <ctime>
#include <vector>

namespace platform {

namespace {

// Sleeps at most timeout_ns on the terminal and the line, then services
// what woke it. Tests speed whole runs up with libfaketime; it makes
// clock_gettime fast but leaves ppoll's timeout in real time, so the
// timeout is divided by the clock's rate to wake at the right clock time.
// (poll's millisecond timeout would be scaled by faketime itself, but
// rounded to 0 below the rate, which would spin.)
void sleep_on_fds(int64_t timeout_ns) {
  FossilWritePending();
  std::vector<WaitFd> line = FossilWaitFds();
  std::vector<struct pollfd> fds;
  fds.reserve(line.size() + 1);
  int term = internal::terminal_input_fd();
  if (term >= 0) fds.push_back({term, POLLIN, 0});
  for (const WaitFd& w : line)
    fds.push_back(
        {w.fd, static_cast<short>((w.want_read ? POLLIN : 0) | (w.want_write ? POLLOUT : 0)), 0});

  int64_t deadline = internal::console_deadline();
  if (deadline != INT64_MAX) {
    int64_t until = deadline - ClockNow();
    timeout_ns = std::min(timeout_ns, std::max<int64_t>(until, 0));
  }
  if (timeout_ns < 0) timeout_ns = 0;
  timeout_ns = static_cast<int64_t>(static_cast<double>(timeout_ns) / ClockRate());
  struct timespec ts {};
  ts.tv_sec = static_cast<time_t>(timeout_ns / 1000000000);
  ts.tv_nsec = static_cast<long>(timeout_ns % 1000000000);
  // EINTR is a signal: the checks after the wait look at what it set, and
  // everything is looked at as if it were ready.
  int n = ppoll(fds.data(), fds.size(), &ts, nullptr);

  size_t at = 0;
  if (term >= 0) {
    bool typed = fds[at++].revents != 0;
    internal::read_terminal_input(true, n < 0 || typed);
  }
  for (WaitFd& w : line) {
    short got = fds[at++].revents;
    w.readable = n < 0 || (got & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
    w.writable = n < 0 || (got & (POLLOUT | POLLERR | POLLHUP)) != 0;
  }
  FossilService(line);
}

void sleep_until(int64_t deadline_ns) {
  PresentConsole();
  if (TestClockActive()) {
    if (TestClockWaitHook != nullptr) TestClockWaitHook();
    sleep_on_fds(0);
    int64_t now = ClockNow();
    if (deadline_ns > now) AdvanceTestClock(deadline_ns - now);
  } else {
    sleep_on_fds(deadline_ns - ClockNow());
  }
}

void sleep_a_slice() { sleep_until(ClockNow() + NanosToNextTick()); }

}  // namespace

void ReleaseTimeSlice() {
  internal::check_terminate();
  sleep_a_slice();
  internal::check_terminate();
}

void ReleaseTimeSliceUntil(int64_t deadline_ns) {
  internal::check_terminate();
  sleep_until(deadline_ns);
  internal::check_terminate();
}

void ReleaseTimeSliceInExit(int64_t deadline_ns) {
  if (deadline_ns > 0) {
    sleep_until(deadline_ns);
  } else {
    sleep_a_slice();
  }
}

void internal::wait_until(int64_t deadline_ns) {
  for (;;) {
    check_terminate();
    if (ClockNow() >= deadline_ns) return;
    sleep_until(deadline_ns);
  }
}

}  // namespace platform
