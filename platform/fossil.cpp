// The FOSSIL driver: up to four caller's lines, each named by the program
// (a CallerLine) or set up by the environment variable FOSSIL_COM<p+1> the
// way a sysop loads a driver for a port:
//
//   stdio          read standard input, write standard output
//   fd:N           inherited descriptor N (socket, pipe, pty), both ways
//   /dev/...       a serial device or a pty, opened raw
//   telnet:<any>   one of the above speaking telnet
//
// Each port keeps a transmit buffer of about 4 KiB and a receive buffer.
// Output stays in the transmit buffer until the program yields (the waits
// write it before they sleep), the buffer fills, the oldest byte in it is
// about 20 ms old, or the program ends a piece of output on a line that had
// been quiet for as long (FossilPush: the caller is waiting for exactly
// these bytes). So a program that sends one character per call still costs
// a few write system calls per screenful. Input is read without blocking; on
// a telnet line it passes the telnet decoder first (commands consumed,
// refusals queued for sending, CR NUL and CR LF folded to CR). After a wait,
// a line is read only when the wait saw something there.
//
// The system's own queue for the line (a socket's send queue, a serial
// device's output queue, a pipe's contents) is looked at only when it may
// have changed (bytes were handed to it since it was last seen empty, or
// the program asks for the state of its output) and not within a
// millisecond of the last look. On a TCP line the bytes not yet
// sent tell how busy the line is and all bytes not yet acknowledged how far
// a drain has come; a pty tells nothing, so there only the driver's own
// buffer counts. Successive looks give the pace at which the queue goes,
// from which a wait for an empty transmitter knows when to look again.
//
// Carrier: DCD on a device with modem lines; on anything else the line has
// carrier until the peer closes or fails (end of file, hang-up, a write
// error). SIGHUP is carrier loss everywhere. Once lost, carrier stays lost
// and pending output is dropped. The program may also give a line up
// (FossilLineLost) when it stopped taking bytes: the same, without touching
// the descriptor.
//
// What is written is out of the driver's hands: a purge drops only the
// driver's own buffer, never what the system already holds for a socket,
// pipe or pty (a relay may not have read it yet). Only a serial device's
// output queue, which the drain counts as not yet sent, is purged too.
//
// Status calls are cheap: reading the line from a status call happens at
// most every few milliseconds, so the door's "status, then send" per
// character does not turn into system calls per character. The line status
// (FossilLineStatus) never asks for the system's queue.
#include "platform/clock_internal.h"
#include "platform/descriptor_internal.h"
#include "platform/fossil_line.h"
#include "platform/platform.h"
#include "platform/telnet.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <utility>

namespace platform {
namespace {

constexpr int kPorts = 4;
constexpr size_t kTxSize = 4096;              // the driver's transmit buffer
constexpr size_t kRxSize = 65536;             // receive buffer; beyond it: overrun
constexpr int64_t kFlushAgeNs = 20'000'000;   // oldest pending byte goes out by then
constexpr int64_t kStatusReadNs = 5'000'000;  // status reads the line at most this often
constexpr int kWaitSliceMs = 200;             // blocked waits look at carrier this often
constexpr int64_t kDeinitFlushNs = 1'000'000'000;
// The system's queue is looked at no sooner than this after the last look.
constexpr int64_t kLookNs = 1'000'000;
// A wait for an empty transmitter looks again at least this often.
constexpr int64_t kDrainNapMaxNs = 55'000'000;

// TCP: a caller who vanished or stopped reading is carrier loss within
// about two minutes.
constexpr int kKeepIdleS = 60, kKeepIntvlS = 10, kKeepCnt = 6;
constexpr unsigned kUserTimeoutMs = 120'000;

// What the system's queue for a line held at the last look.
struct QueueLook {
  int value = 0;       // bytes (or a socket's accounting of them) still queued
  bool stale = false;  // bytes were handed to the system since the look
  int64_t at = 0;      // when it was looked at
  double pace = 0;     // how fast it went down between looks (per ns); 0: not seen
  int quiet = 0;       // looks in a row that found it no smaller
};

using internal::OwnedFd;

// One port of the driver. It owns the device it opened, so it moves but is
// never copied.
struct Port {
  bool configured = false;  // FOSSIL_COM<n> looked at
  bool usable = false;      // it named a line we could reach
  bool active = false;      // between 04h and 05h
  bool telnet = false;
  bool offer = false;  // character mode to offer when the line opens
  int in_fd = -1, out_fd = -1;
  OwnedFd own_fd;  // a device we opened ourselves; in_fd and out_fd name it
  bool is_socket = false, out_socket = false, is_pipe_out = false;
  bool modem_lines = false;  // DCD/DTR through TIOCMGET/TIOCMBIC
  bool dcd = true;           // DCD at the last look (modem lines only)
  bool lost = false;         // carrier gone for good
  bool lent = false;         // a program runs on the line
  bool overrun = false;
  // Terminal modes and descriptor flags as found at the first
  // initialisation, put back whenever the driver lets go of the line.
  bool saved = false, taken = false;
  bool in_tty = false, out_tty = false;
  termios in_mode{}, out_mode{};
  int in_flags = -1, out_flags = -1;

  bool tcp = false;  // a TCP connection (its unsent bytes are looked at apart)

  std::string tx;
  size_t tx_head = 0;      // bytes before it are written
  uint64_t written = 0;    // bytes handed to the system since set up
  int64_t tx_since = 0;    // when the oldest pending byte was queued
  int64_t last_write = 0;  // when bytes were last handed to the system
  int64_t busy_since = 0;  // when the line last began to hold bytes; 0: seen idle since
  bool tx_urgent = false;  // telnet answers waiting: write at the next chance
  QueueLook outq;          // the system's queue: all it holds (on TCP also unacknowledged)
  QueueLook unsent;        // TCP only: the bytes not sent yet
  std::string rx;
  size_t rx_head = 0;
  int64_t last_read = 0;

  telnet::Codec codec;
};

struct FossilState {
  std::array<Port, kPorts> ports;
  // Lines the program named itself (from a drop file or its command line),
  // used instead of the FOSSIL_COM<n> variable.
  std::array<CallerLine, kPorts> named;
  uint64_t write_calls = 0;
};
FossilState fossil;

using internal::monotonic_ns;

Port* port_at(int port) {
  if (port < 0 || port >= kPorts) return nullptr;
  return &fossil.ports[static_cast<size_t>(port)];
}

bool fd_open(int fd) { return fd >= 0 && fcntl(fd, F_GETFD) >= 0; }

// A line is a socket, a pipe or a character device (terminal, serial port);
// a plain file or a directory is none, so it gives no driver.
bool is_line(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 &&
         (S_ISSOCK(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode));
}

// "fd:N" with N all digits.
bool parse_fd(std::string_view text, int* fd) {
  if (text.empty() || text.size() > 9) return false;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  *fd = n;
  return true;
}

// The line of a port: the one the program named, else the one its
// FOSSIL_COM<n> variable names now.
CallerLine line_of(int port) {
  const CallerLine& named = fossil.named[static_cast<size_t>(port)];
  if (named.kind != CallerLine::Kind::kNone) return named;
  std::string name = "FOSSIL_COM" + std::to_string(port + 1);
  const char* env = getenv(name.c_str());
  return env ? ParseCallerLine(env) : CallerLine{};
}

// Looks at FOSSIL_COM<n> and reaches the line it names.
void configure(Port& p, int port) {
  p.configured = true;
  CallerLine line = line_of(port);
  p.telnet = line.telnet;
  p.offer = line.telnet && line.offer_character_mode;
  switch (line.kind) {
    case CallerLine::Kind::kNone: return;
    case CallerLine::Kind::kStdio:
      if (!fd_open(0) || !fd_open(1)) return;
      p.in_fd = 0;
      p.out_fd = 1;
      break;
    case CallerLine::Kind::kDescriptor:
      if (!fd_open(line.fd) || !is_line(line.fd)) return;
      p.in_fd = p.out_fd = line.fd;
      break;
    case CallerLine::Kind::kDevice: {
      int fd = open(line.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) return;
      if (!is_line(fd)) {
        close(fd);
        return;
      }
      p.in_fd = p.out_fd = fd;
      p.own_fd = OwnedFd(fd);
      break;
    }
  }
  struct stat st;
  p.is_socket = fstat(p.in_fd, &st) == 0 && S_ISSOCK(st.st_mode);
  p.is_pipe_out = fstat(p.out_fd, &st) == 0 && S_ISFIFO(st.st_mode);
  p.out_socket = fstat(p.out_fd, &st) == 0 && S_ISSOCK(st.st_mode);
  int bits = 0;
  p.modem_lines = isatty(p.in_fd) && ioctl(p.in_fd, TIOCMGET, &bits) == 0;
  p.usable = true;
}

// Raw mode for a line that is a terminal; a device also gets modem control
// (CLOCAL off) so that a hang-up drops carrier. Speed, character size,
// parity and hardware flow control stay as the BBS set them.
void make_raw(int fd, termios& saved, bool device) {
  termios t = saved;
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                      IXON | IXOFF);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  if (device) {
    t.c_cflag &= ~static_cast<tcflag_t>(CLOCAL);
    t.c_cflag |= CREAD;
  }
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &t);
}

bool same_terminal(int a, int b) {
  struct stat sa, sb;
  return a == b || (fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && S_ISCHR(sa.st_mode) &&
                    sa.st_rdev == sb.st_rdev);
}

// Puts the line in the driver's modes: raw terminal, non-blocking.
void take_line(Port& p) {
  if (p.taken) return;
  if (!p.saved) {
    p.in_tty = tcgetattr(p.in_fd, &p.in_mode) == 0;
    p.out_tty = p.out_fd != p.in_fd && !same_terminal(p.in_fd, p.out_fd) &&
                tcgetattr(p.out_fd, &p.out_mode) == 0;
    // Both before either changes: stdin and stdout may share their flags.
    p.in_flags = fcntl(p.in_fd, F_GETFL);
    p.out_flags = p.out_fd != p.in_fd ? fcntl(p.out_fd, F_GETFL) : -1;
    p.saved = true;
  }
  if (p.in_tty) make_raw(p.in_fd, p.in_mode, p.modem_lines);
  if (p.out_tty) make_raw(p.out_fd, p.out_mode, false);
  if (p.in_flags >= 0) fcntl(p.in_fd, F_SETFL, p.in_flags | O_NONBLOCK);
  if (p.out_flags >= 0) fcntl(p.out_fd, F_SETFL, p.out_flags | O_NONBLOCK);
  p.taken = true;
}

// Gives the line back as it was found.
void give_line(Port& p) {
  if (!p.taken) return;
  if (p.in_flags >= 0) fcntl(p.in_fd, F_SETFL, p.in_flags);
  if (p.out_flags >= 0) fcntl(p.out_fd, F_SETFL, p.out_flags);
  if (p.in_tty) tcsetattr(p.in_fd, TCSANOW, &p.in_mode);
  if (p.out_tty) tcsetattr(p.out_fd, TCSANOW, &p.out_mode);
  p.taken = false;
}

// Keepalive and a user timeout for a TCP line; true when it is one.
bool tune_tcp(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  int type = 0;
  socklen_t tlen = sizeof type;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return false;
  if (addr.ss_family != AF_INET && addr.ss_family != AF_INET6) return false;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &tlen) != 0 || type != SOCK_STREAM) return false;
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepIdleS, sizeof kKeepIdleS);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepIntvlS, sizeof kKeepIntvlS);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepCnt, sizeof kKeepCnt);
  setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &kUserTimeoutMs, sizeof kUserTimeoutMs);
  return true;
}

void lose_carrier(Port& p) {
  p.lost = true;
  p.tx.clear();
  p.tx_head = 0;
  p.tx_urgent = false;
  p.outq = QueueLook{};
  p.unsent = QueueLook{};
  p.busy_since = 0;
}

void look_at_dcd(Port& p) {
  int bits = 0;
  if (p.modem_lines && ioctl(p.in_fd, TIOCMGET, &bits) == 0) p.dcd = (bits & TIOCM_CAR) != 0;
}

// Carrier as last seen; the reads and waits keep it current.
bool carrier(Port& p) {
  if (p.lost || !p.usable) return false;
  if (HangupReceived()) {
    lose_carrier(p);
    return false;
  }
  return !p.modem_lines || p.dcd;
}

size_t tx_pending(const Port& p) { return p.tx.size() - p.tx_head; }

// Writes what the kernel takes now.
void flush_now(Port& p) {
  while (tx_pending(p) > 0 && !p.lost) {
    const char* data = p.tx.data() + p.tx_head;
    size_t len = tx_pending(p);
    ssize_t n = p.out_socket ? send(p.out_fd, data, len, MSG_NOSIGNAL | MSG_DONTWAIT)

                             : write(p.out_fd, data, len);
    ++fossil.write_calls;
    if (n > 0) {
      // The system has some of it now: look before calling it empty.
      p.outq.stale = p.unsent.stale = true;
      p.last_write = monotonic_ns();
      p.written += static_cast<uint64_t>(n);
      if (p.telnet)
        telnet::Written(p.codec, reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(n));
      p.tx_head += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    lose_carrier(p);  // EPIPE, ECONNRESET, EIO ...
    return;
  }
  if (tx_pending(p) == 0) {
    p.tx.clear();
    p.tx_head = 0;
    p.tx_urgent = false;
  } else if (p.tx_head >= kTxSize) {
    p.tx.erase(0, p.tx_head);
    p.tx_head = 0;
  }
  p.tx_since = monotonic_ns();
}

// The line begins to hold bytes.
void note_busy(Port& p) {
  if (p.busy_since == 0) p.busy_since = monotonic_ns();
}

// What the system's queue holds, looked at only when it may have changed
// (see the top of the file) or when the program asks (asked); within a
// millisecond of the last look that look's value stands, and bytes handed
// over since count as still there.
int look(Port& p, QueueLook& q, unsigned long request, bool asked = false) {
  if (p.lost || (!asked && !q.stale && q.value == 0)) return 0;
  int64_t now = monotonic_ns();
  if (q.at != 0 && now - q.at < kLookNs) return q.stale && q.value == 0 ? 1 : q.value;
  int n = 0;
  if (ioctl(p.out_fd, request, &n) != 0 || n < 0) n = 0;
  if (q.stale) {
    q.quiet = 0;  // new bytes since: no measure of the pace
  } else if (n < q.value && now > q.at) {
    q.pace = static_cast<double>(q.value - n) / static_cast<double>(now - q.at);
    q.quiet = 0;
  } else if (n > 0) {
    ++q.quiet;
  }
  q.value = n;
  q.at = now;
  q.stale = false;
  return n;
}

// All the system holds for the line. TIOCOUTQ on a terminal, SIOCOUTQ (the
// same request) on a socket; a pipe tells its contents through FIONREAD.
int kernel_queue(Port& p, bool asked = false) {
  return look(p, p.outq, p.is_pipe_out ? FIONREAD : TIOCOUTQ, asked);
}

// What the system has not sent yet: on TCP apart from what awaits only its
// acknowledgement, elsewhere all it holds.
int kernel_unsent(Port& p, bool asked = false) {
  return p.tcp ? look(p, p.unsent, SIOCOUTQNSD, asked) : kernel_queue(p, asked);
}

// Nothing waits in the driver or the system: the line is idle.
bool seen_idle(Port& p, bool asked = false) {
  if (tx_pending(p) > 0 || kernel_unsent(p, asked) > 0) return false;
  p.busy_since = 0;
  return true;
}

void queue_raw(Port& p, std::string_view bytes) {
  if (tx_pending(p) == 0) p.tx_since = monotonic_ns();
  note_busy(p);
  p.tx.append(bytes);
}

void rx_append(Port& p, const uint8_t* data, size_t n) {
  if (p.rx_head > 0 && p.rx_head == p.rx.size()) {
    p.rx.clear();
    p.rx_head = 0;
  }
  size_t room = kRxSize > p.rx.size() - p.rx_head ? kRxSize - (p.rx.size() - p.rx_head) : 0;
  if (n > room) {
    p.overrun = true;
    n = room;
  }
  p.rx.append(reinterpret_cast<const char*>(data), n);
}

// A telnet line answers the caller's negotiations out of what it reads.
// While the caller does not take what the door sends, nothing more is read:
// the caller's bytes wait in the system (and TCP holds the caller back), so
// the answers, and the door's memory, never grow past the transmit buffer.
bool input_held(const Port& p) { return p.telnet && tx_pending(p) >= kTxSize; }

// Reads what arrived, without blocking.
void read_now(Port& p) {
  p.last_read = monotonic_ns();
  if (p.lost) return;
  look_at_dcd(p);
  if (input_held(p)) {
    // Not reading, but a line that hung up is still carrier lost.
    pollfd f{p.in_fd, 0, 0};
    if (poll(&f, 1, 0) == 1 && (f.revents & (POLLERR | POLLHUP))) lose_carrier(p);
    return;
  }
  uint8_t buf[4096];
  for (int rounds = 0; rounds < 16; ++rounds) {
    ssize_t n = read(p.in_fd, buf, sizeof buf);
    if (n > 0) {
      if (p.telnet) {
        std::string data, answers;
        telnet::Decode(p.codec, buf, static_cast<size_t>(n), data, answers);
        rx_append(p, reinterpret_cast<const uint8_t*>(data.data()), data.size());
        if (!answers.empty()) {
          queue_raw(p, answers);
          p.tx_urgent = true;
        }
      } else {
        rx_append(p, buf, static_cast<size_t>(n));
      }
      if (static_cast<size_t>(n) < sizeof buf) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    lose_carrier(p);  // end of file, ECONNRESET, EIO from a hung-up terminal
    return;
  }
  if (p.tx_urgent) flush_now(p);
}

// A separate write side (stdio on two pipes) can fail without a byte read.
void check_write_side(Port& p) {
  if (p.lost || p.out_fd == p.in_fd) return;
  pollfd f{p.out_fd, 0, 0};
  if (poll(&f, 1, 0) == 1 && (f.revents & (POLLERR | POLLHUP))) lose_carrier(p);
}

void service(Port& p) {
  read_now(p);
  flush_now(p);
  check_write_side(p);
}

// Output is due: the buffer is full, or its oldest byte waited long enough.
void flush_if_due(Port& p) {
  if (tx_pending(p) >= kTxSize || p.tx_urgent || monotonic_ns() - p.tx_since >= kFlushAgeNs)
    flush_now(p);
}

// Blocks (in poll, never spinning) until the buffer has room for n more
// bytes or carrier is gone. False when the bytes cannot go.
bool wait_room(Port& p, size_t n) {
  for (;;) {
    look_at_dcd(p);
    if (!carrier(p)) return false;
    if (tx_pending(p) + n <= kTxSize) return true;
    flush_now(p);
    if (p.lost) return false;
    if (tx_pending(p) + n <= kTxSize) return true;
    if (TerminateRequested()) return false;  // the next poll ends the program
    pollfd f{p.out_fd, POLLOUT, 0};
    if (poll(&f, 1, kWaitSliceMs) == 1 && (f.revents & (POLLERR | POLLHUP)) &&
        !(f.revents & POLLOUT)) {
      lose_carrier(p);
      return false;
    }
  }
}

// Waits until every byte in the buffer is written, giving up at the deadline
// or when carrier is gone.
void write_all_out(Port& p, int64_t deadline) {
  for (;;) {
    flush_now(p);
    look_at_dcd(p);
    if (tx_pending(p) == 0 || !carrier(p)) return;
    int64_t left = deadline - monotonic_ns();
    if (left <= 0 || TerminateRequested()) return;
    pollfd f{p.out_fd, POLLOUT, 0};
    poll(&f, 1, static_cast<int>(std::min<int64_t>(left / 1'000'000 + 1, kWaitSliceMs)));
  }
}

void queue_data(Port& p, const char* data, size_t n) {
  if (n == 0) return;
  if (tx_pending(p) == 0) p.tx_since = monotonic_ns();
  note_busy(p);
  if (p.telnet) {
    telnet::Encode(std::string_view(data, n), p.tx);
  } else {
    p.tx.append(data, n);
  }
}

Port* active_port(int port) {
  Port* p = port_at(port);
  return p && p->active && p->usable ? p : nullptr;
}

void forget(Port& p) {
  if (p.active || p.lent) give_line(p);
  p = Port{};  // also closes a device the port opened
}

}  // namespace

uint64_t FossilWriteCalls() { return fossil.write_calls; }

LineKind DescriptorKind(int fd) {
  struct stat st;
  if (fd < 0 || fcntl(fd, F_GETFD) < 0 || fstat(fd, &st) != 0) return LineKind::kNone;
  if (S_ISSOCK(st.st_mode)) return LineKind::kSocket;
  if (S_ISFIFO(st.st_mode)) return LineKind::kPipe;
  if (S_ISCHR(st.st_mode) && isatty(fd)) return LineKind::kTerminal;
  return LineKind::kNone;
}

CallerLine ParseCallerLine(std::string_view text) {
  CallerLine line;
  if (text.starts_with("telnet:")) {
    line.telnet = true;
    text.remove_prefix(7);
  }
  if (text == "stdio") {
    line.kind = CallerLine::Kind::kStdio;
  } else if (text.starts_with("fd:")) {
    if (parse_fd(text.substr(3), &line.fd)) line.kind = CallerLine::Kind::kDescriptor;
  } else if (text.starts_with('/')) {
    line.kind = CallerLine::Kind::kDevice;
    line.device = std::string(text);
  }
  if (line.kind == CallerLine::Kind::kNone) line = CallerLine{};
  return line;
}

void FossilNameLine(int port, const CallerLine& line) {
  Port* p = port_at(port);
  if (!p || p->active) return;
  fossil.named[static_cast<size_t>(port)] = line;
  p->configured = false;
}

uint16_t FossilInitPort(int port) {
  Port* p = port_at(port);
  if (!p) return 0;
  if (!p->configured) configure(*p, port);
  if (!p->usable || (p->own_fd.fd < 0 && !fd_open(p->in_fd))) return 0;
  if (!p->active) {
    take_line(*p);
    if (p->is_socket) p->tcp = p->out_socket && tune_tcp(p->in_fd);
    p->active = true;
    p->tx_since = monotonic_ns();
    if (p->offer) {  // once per line
      p->offer = false;
      std::string offer;
      telnet::OfferCharacterMode(p->codec, offer);
      queue_raw(*p, offer);
      p->tx_urgent = true;
    }
  }
  return kFossilSignature;
}

void FossilDeinitPort(int port) {
  Port* p = active_port(port);
  if (!p) return;
  // What the program sent still reaches the caller, if the caller reads.
  write_all_out(*p, monotonic_ns() + kDeinitFlushNs);
  give_line(*p);
  p->active = false;
}

namespace {

// The status word; the system's queue is asked (ask_queue), or only what is
// known of it is taken.
uint16_t status_of(Port& p, bool ask_queue) {
  if (p.rx_head == p.rx.size() && monotonic_ns() - p.last_read >= kStatusReadNs) {
    read_now(p);
    flush_if_due(p);
  }
  uint16_t status = kStatusAlways;
  bool dcd = carrier(p);
  if (dcd) status |= kStatusCarrier;
  if (p.rx_head < p.rx.size()) status |= kStatusDataReady;
  if (p.overrun) status |= kStatusOverrun;
  if (tx_pending(p) < kTxSize) status |= kStatusRoom;
  // Draining: once the driver's buffer is out, the system's queue must be
  // empty too.
  bool queue_empty = ask_queue ? kernel_queue(p) == 0 : !p.outq.stale && p.outq.value == 0;
  if (tx_pending(p) == 0 && (!dcd || queue_empty)) {
    status |= kStatusTxEmpty;
    if (dcd) seen_idle(p);
  }
  return status;
}

}  // namespace

uint16_t FossilPortStatus(int port) {
  Port* p = active_port(port);
  return p ? status_of(*p, true) : 0;
}

uint16_t FossilLineStatus(int port) {
  Port* p = active_port(port);
  return p ? status_of(*p, false) : 0;
}

void FossilTransmit(int port, uint8_t ch) {
  Port* p = active_port(port);
  if (!p || p->lost) return;
  size_t need = ch == telnet::kIac && p->telnet ? 2 : 1;
  if (tx_pending(*p) + 2 > kTxSize && !wait_room(*p, need)) return;
  char c = static_cast<char>(ch);
  queue_data(*p, &c, 1);
  flush_if_due(*p);
}

size_t FossilWriteBlock(int port, std::string_view bytes) {
  Port* p = active_port(port);
  if (!p || p->lost) return 0;
  size_t taken = 0;
  while (taken < bytes.size()) {
    if (tx_pending(*p) + 2 > kTxSize) {
      flush_now(*p);
      if (p->lost || tx_pending(*p) + 2 > kTxSize) break;
    }
    size_t room = kTxSize - tx_pending(*p);
    // On a telnet line each byte may take two places.
    size_t take = std::min(bytes.size() - taken, p->telnet ? std::max<size_t>(room / 2, 1) : room);
    queue_data(*p, bytes.data() + taken, take);
    taken += take;
    if (tx_pending(*p) >= kTxSize) flush_now(*p);
  }
  flush_if_due(*p);
  return taken;
}

void FossilTransmitBlock(int port, std::string_view bytes) {
  Port* p = active_port(port);
  if (!p) return;
  for (;;) {
    bytes.remove_prefix(FossilWriteBlock(port, bytes));
    if (bytes.empty() || !wait_room(*p, 2)) return;
  }
}

uint8_t FossilReceive(int port) {
  Port* p = active_port(port);
  if (!p) return 0;
  for (;;) {
    if (p->rx_head < p->rx.size()) return static_cast<uint8_t>(p->rx[p->rx_head++]);
    read_now(*p);
    if (p->rx_head < p->rx.size()) continue;
    if (!carrier(*p) || TerminateRequested()) return 0;
    flush_now(*p);
    // Output still pending wakes the wait too, so it goes on being written.
    bool pending = tx_pending(*p) > 0;
    bool one = p->out_fd == p->in_fd;
    pollfd f[2] = {{p->in_fd, static_cast<short>(POLLIN | (pending && one ? POLLOUT : 0)), 0},
                   {p->out_fd, POLLOUT, 0}};
    poll(f, pending && !one ? 2 : 1, kWaitSliceMs);
  }
}

void FossilDtr(int port, bool raise) {
  Port* p = active_port(port);
  if (!p) return;
  if (p->modem_lines) {
    int bit = TIOCM_DTR;
    if (ioctl(p->in_fd, raise ? TIOCMBIS : TIOCMBIC, &bit) == 0) return;
  }
  if (raise || p->lost) return;
  if (p->is_socket) {
    // The caller's side sees the connection end; our reads see it too.
    shutdown(p->in_fd, SHUT_RDWR);
  } else {
    // A pipe or a pty has no DTR: our side of it is closed, keeping the
    // descriptor numbers taken so nothing else lands on them.
    give_line(*p);
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
      dup2(null, p->in_fd);
      if (p->out_fd != p->in_fd) dup2(null, p->out_fd);
      close(null);
    }
  }
  lose_carrier(*p);
}

void FossilPurgeTransmit(int port) {
  Port* p = active_port(port);
  if (!p) return;
  // A telnet command half written must be completed, or the caller's
  // terminal would take the next data byte as part of it.
  size_t keep = 0;
  if (p->telnet && tx_pending(*p) > 0) {
    uint8_t next = static_cast<uint8_t>(p->tx[p->tx_head]);
    keep = std::min(telnet::ToFinishCommand(p->codec, next), tx_pending(*p));
  }
  p->tx.erase(p->tx_head + keep);
  p->tx_urgent = keep > 0;
  // A serial device's queue counts as unsent (the drain waits for it), so
  // it goes too; a pty's queue is never counted and may hold bytes that the
  // caller's relay has not read yet: they stay, as on a socket or a pipe.
  if (p->modem_lines) tcflush(p->out_fd, TCOFLUSH);
  if (keep > 0) flush_now(*p);
  // The queue may be smaller now: the next look asks.
  p->outq.stale = p->unsent.stale = true;
  p->outq.at = p->unsent.at = 0;
}

void FossilPurgeReceive(int port) {
  Port* p = active_port(port);
  if (!p) return;
  // What already arrived is received (and telnet answered), then dropped.
  read_now(*p);
  if (p->in_tty) tcflush(p->in_fd, TCIFLUSH);
  p->rx.clear();
  p->rx_head = 0;
  p->overrun = false;
}

void FossilBreak(int port, bool on) {
  Port* p = active_port(port);
  if (!p || p->lost) return;
  if (p->telnet) {
    if (on) {
      queue_raw(*p, "\xFF\xF3");  // IAC BRK
      flush_now(*p);
    }
    return;
  }
  if (p->modem_lines) ioctl(p->out_fd, on ? TIOCSBRK : TIOCCBRK);
}

FossilOutput FossilOutputState(int port) {
  Port* p = active_port(port);
  if (!p) return {};
  // Asked for the state of the line, the system is asked too (at most once
  // a millisecond), even when nothing was written since it was seen empty.
  FossilOutput out{p->written, tx_pending(*p), static_cast<size_t>(kernel_unsent(*p, true)), 0};
  if (!seen_idle(*p) && p->busy_since != 0)
    out.busy_ns =
        static_cast<int64_t>(static_cast<double>(monotonic_ns() - p->busy_since) / ClockRate());
  return out;
}

int64_t FossilDrainNapNs(int port) {
  Port* p = active_port(port);
  if (!p || p->lost) return 0;
  // What the system takes now goes first; the rest wakes the wait through
  // the line's descriptor.
  if (tx_pending(*p) > 0) flush_now(*p);
  if (p->lost || tx_pending(*p) > 0) return 0;
  int q = kernel_queue(*p);
  if (q == 0) return 0;
  const QueueLook& look = p->outq;
  // The time the rest takes at the pace seen so far; without a pace yet,
  // looks that find no progress come ever further apart.
  double nap = look.pace > 0 && look.quiet == 0
                   ? static_cast<double>(q) / look.pace
                   : static_cast<double>(kLookNs << std::min(look.quiet, 6));
  return std::clamp<int64_t>(static_cast<int64_t>(nap), kLookNs, kDrainNapMaxNs);
}

void FossilPush(int port) {
  Port* p = active_port(port);
  if (!p || p->lost || tx_pending(*p) == 0) return;
  if (monotonic_ns() - p->last_write >= kFlushAgeNs) flush_now(*p);
}

void FossilLineLost(int port) {
  Port* p = active_port(port);
  if (p) lose_carrier(*p);
}

int FossilLineFd(int port) {
  Port* p = port_at(port);
  if (!p || !p->usable) return -1;
  return p->in_fd;
}

std::vector<WaitFd> FossilWaitFds() {
  std::vector<WaitFd> fds;
  for (Port& p : fossil.ports) {
    if (!p.active || !p.usable || p.lost) continue;
    bool pending = tx_pending(p) > 0;
    fds.push_back({p.in_fd, !input_held(p), pending && p.out_fd == p.in_fd});
    // A separate write side is watched for its errors even with nothing to
    // write (a pipe whose reader went away).
    if (p.out_fd != p.in_fd) fds.push_back({p.out_fd, false, pending});
  }
  return fds;
}

void FossilWritePending() {
  for (Port& p : fossil.ports)
    if (p.active && p.usable && !p.lost && tx_pending(p) > 0) flush_now(p);
}

void FossilService(std::span<const WaitFd> waited) {
  for (Port& p : fossil.ports) {
    if (!p.active || !p.usable) continue;
    bool readable = false, watched = false, out_failed = false;
    for (const WaitFd& w : waited) {
      if (w.fd == p.in_fd && w.want_read) {
        watched = true;
        readable = readable || w.readable;
      }
      if (w.fd == p.out_fd && !w.want_read && w.writable && !w.want_write) out_failed = true;
    }
    if (!watched || readable) {
      read_now(p);
    } else {
      p.last_read = monotonic_ns();  // the wait found nothing to read
    }
    if (tx_pending(p) > 0) flush_now(p);
    if (out_failed) check_write_side(p);
  }
}

void FossilService() {
  for (Port& p : fossil.ports)
    if (p.active && p.usable) service(p);
}

void FossilReset() {
  for (Port& p : fossil.ports) forget(p);
  fossil.named.fill(CallerLine{});
  fossil.write_calls = 0;
}

bool FossilLendLine(int port, LineFds* fds) {
  Port* p = active_port(port);
  if (!p || p->lost) return false;
  write_all_out(*p, monotonic_ns() + kDeinitFlushNs);
  give_line(*p);
  p->active = false;
  p->lent = true;
  fds->in = p->in_fd;
  fds->out = p->out_fd;
  return true;
}

void FossilGiveBackLines() {
  for (Port& p : fossil.ports) give_line(p);
}

void FossilReclaimLine(int port) {
  Port* p = port_at(port);
  if (!p || !p->lent) return;
  p->lent = false;
  take_line(*p);
  p->active = true;
  // The program that ran on the line wrote to it itself.
  p->outq.stale = p->unsent.stale = true;
}

bool IsCallersLine(int fd) {
  struct stat mine;
  if (fd < 0 || fstat(fd, &mine) != 0) return false;
  // /dev/tty names whatever terminal is the controlling one: ask the
  // terminal itself which device it is.
  auto device_of = [](int f, const struct stat& st, dev_t* dev) {
    unsigned int real = 0;
    if (isatty(f) && ioctl(f, TIOCGDEV, &real) == 0) {
      *dev = static_cast<dev_t>(real);
      return true;
    }
    if (!S_ISCHR(st.st_mode)) return false;
    *dev = st.st_rdev;
    return true;
  };
  dev_t my_dev = 0;
  bool my_tty = device_of(fd, mine, &my_dev);
  auto matches = [&](int other) {
    struct stat st;
    if (other < 0 || fstat(other, &st) != 0) return false;
    if (st.st_dev == mine.st_dev && st.st_ino == mine.st_ino) return true;
    dev_t dev;
    return my_tty && device_of(other, st, &dev) && dev == my_dev;
  };
  for (int port = 0; port < kPorts; ++port) {
    CallerLine line = line_of(port);
    switch (line.kind) {
      case CallerLine::Kind::kNone: break;
      case CallerLine::Kind::kStdio:
        if (matches(0) || matches(1)) return true;
        break;
      case CallerLine::Kind::kDescriptor:
        if (matches(line.fd)) return true;
        break;
      case CallerLine::Kind::kDevice: {
        // Never opened here: closing a serial device could hang up the
        // caller. The device node tells which terminal it is.
        struct stat st;
        if (my_tty && stat(line.device.c_str(), &st) == 0 && S_ISCHR(st.st_mode) &&
            st.st_rdev == my_dev)
          return true;
        break;
      }
    }
  }
  return false;
}

}  // namespace platform
