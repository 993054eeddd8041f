// The keys typed on the terminal the presenter draws on.
//
// They are read without blocking from a second, non-blocking descriptor on
// that terminal, opened when the presenter takes it, and go through
// the key decoder into console.keys. A wait reads as soon as its poll sees
// the descriptor readable; a busy program, which polls the keyboard after
// every write statement, reads at most every few milliseconds. When the
// terminal hangs up or fails, the presenter is told and the descriptor goes.
#include "platform/console_internal.h"
#include "platform/descriptor_internal.h"
#include "platform/platform.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace platform {

namespace {

// A busy program polls the keyboard after every write statement; the
// terminal is read at most this often then, so drawing a screen does not
// cost a read system call per character. Waits read at once.
constexpr int64_t kPollReadNs = 5 * 1000000LL;

using internal::OwnedFd;

struct TerminalInput {
  OwnedFd in;  // the input descriptor: it closes itself
  bool held = false;
  int64_t last_read = 0;
  KeyDecoder decoder;
};

TerminalInput input;

}  // namespace

bool internal::start_terminal_input(const char* path) {
  input.in = OwnedFd(open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  input.held = false;
  return input.in.fd >= 0;
}

void internal::stop_terminal_input() { input.in = OwnedFd(); }

void internal::hold_terminal_input(bool held) { input.held = held; }

int internal::terminal_input_fd() { return input.held ? -1 : input.in.fd; }

void internal::read_terminal_input(bool waited, bool readable) {
  if (input.in.fd < 0 || input.held) return;
  int64_t now = ClockNow();
  // After a wait the terminal is read only when the wait saw it readable;
  // either way it counts as just looked at.
  bool due = waited ? readable : now - input.last_read >= kPollReadNs || now < input.last_read;
  if (due || waited) input.last_read = now;
  char buf[256];
  while (due) {
    ssize_t n = read(input.in.fd, buf, sizeof buf);
    if (n > 0) {
      std::string keys =
          DecodeKeys(input.decoder, std::string_view(buf, static_cast<size_t>(n)), ClockNow());
      PushKeys(keys);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      stop_terminal_input();
      terminal_lost();
    }
    break;
  }
  if (!input.decoder.pending.empty()) PushKeys(KeyDecoderTimeout(input.decoder, ClockNow()));
}

int64_t internal::terminal_input_deadline() {
  if (input.decoder.pending.empty()) return INT64_MAX;
  return input.decoder.pending_since_ns + kEscTimeoutNs;
}

}  // namespace platform
