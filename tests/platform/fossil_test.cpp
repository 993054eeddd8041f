// The FOSSIL driver over socketpairs, pipes and ptys: what the peer receives,
// what the door receives, carrier, draining, purging and telnet.
#include "platform/fossil_line.h"
#include "platform/platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace {

using platform::FossilInitPort;
using platform::kFossilSignature;

// A loopback TCP connection: the line the door is handed, and the caller's
// end, whose receive buffer is set to caller_rcvbuf bytes first when given.
// Both are -1 when the connection cannot be made.
struct TcpPair {
  int line = -1;
  int caller = -1;
};
TcpPair loopback_tcp(int caller_rcvbuf = 0) {
  TcpPair pair;
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      listen(listener, 1) != 0) {
    close(listener);
    return pair;
  }
  pair.caller = socket(AF_INET, SOCK_STREAM, 0);
  if (caller_rcvbuf > 0)
    setsockopt(pair.caller, SOL_SOCKET, SO_RCVBUF, &caller_rcvbuf, sizeof caller_rcvbuf);
  if (connect(pair.caller, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(pair.caller);
    close(listener);
    return TcpPair{};
  }
  pair.line = accept(listener, nullptr, nullptr);
  close(listener);
  return pair;
}

// Everything the peer can read within quiet_ms of the last byte.
std::string drain(int fd, int quiet_ms = 100) {
  std::string got;
  char buf[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, quiet_ms) != 1) break;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

void send_peer(int fd, std::string_view bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Receives everything the driver has, after giving the line time to arrive.
std::string receive_all(int port) {
  std::string got;
  for (int i = 0; i < 20; ++i) {
    usleep(5000);
    platform::FossilService();
    while (platform::FossilPortStatus(port) & platform::kStatusDataReady)
      got.push_back(static_cast<char>(platform::FossilReceive(port)));
  }
  return got;
}

bool carrier(int port) { return platform::FossilPortStatus(port) & platform::kStatusCarrier; }

// Port 0 on one end of a socketpair; the test is the caller at the other.
class FossilLine : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::FossilReset();
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv_), 0);
    line_ = sv_[0];
    peer_ = sv_[1];
  }
  void TearDown() override {
    platform::FossilReset();
    unsetenv("FOSSIL_COM1");
    if (line_ >= 0) close(line_);
    if (peer_ >= 0) close(peer_);
  }
  void open_line(std::string prefix = "") {
    setenv("FOSSIL_COM1", (prefix + "fd:" + std::to_string(line_)).c_str(), 1);
    ASSERT_EQ(FossilInitPort(0), kFossilSignature);
  }
  // Stuffs the kernel's socket buffers until nothing more fits.
  void fill_kernel() {
    int flags = fcntl(line_, F_GETFL);
    fcntl(line_, F_SETFL, flags | O_NONBLOCK);
    std::string block(65536, 'k');
    while (send(line_, block.data(), block.size(), MSG_DONTWAIT) > 0) {
    }
  }
  int sv_[2] = {-1, -1};
  int line_ = -1, peer_ = -1;
};

// ---------------------------------------------------------------------------
// Which values of FOSSIL_COM1 give a driver

TEST_F(FossilLine, OnlyUsableLinesAnswerTheSignature) {
  char fifo_dir[] = "/tmp/fossil_cfg.XXXXXX";
  ASSERT_NE(mkdtemp(fifo_dir), nullptr);
  std::string regular = std::string(fifo_dir) + "/plain";
  std::ofstream(regular) << "x";
  std::string fd = std::to_string(line_);
  struct Case {
    const char* value;  // nullptr: unset
    bool driver;
  };
  std::string fd_value = "fd:" + fd, telnet_value = "telnet:fd:" + fd;
  // Descriptors that are open but no line: a plain file and a directory.
  int file_fd = open(regular.c_str(), O_RDWR);
  int dir_fd = open(fifo_dir, O_RDONLY | O_DIRECTORY);
  ASSERT_GE(file_fd, 0);
  ASSERT_GE(dir_fd, 0);
  std::string file_value = "fd:" + std::to_string(file_fd);
  std::string dir_value = "fd:" + std::to_string(dir_fd);
  std::string twice_value = "telnet:telnet:fd:" + fd;
  const Case cases[] = {
      {nullptr, false},
      {"", false},
      {"bogus", false},
      {"fd:99", false},
      {"fd:abc", false},
      {"fd:", false},
      {"fd:-1", false},
      {"fd:3x", false},
      {"/nonexistent", false},
      {"/nonexistent/tty", false},
      {regular.c_str(), false},
      {fifo_dir, false},  // a directory
      {"telnet:", false},
      {"telnet:bogus", false},
      {"STDIO", false},
      {"fd:4294967299", false},  // 3 once the digits overflow 32 bits
      {file_value.c_str(), false},
      {dir_value.c_str(), false},
      {twice_value.c_str(), false},
      {fd_value.c_str(), true},
      {telnet_value.c_str(), true},
  };
  for (const auto& c : cases) {
    platform::FossilReset();
    c.value ? setenv("FOSSIL_COM1", c.value, 1) : unsetenv("FOSSIL_COM1");
    uint16_t answer = FossilInitPort(0);
    EXPECT_EQ(answer == kFossilSignature, c.driver) << (c.value ? c.value : "(unset)");
    if (!c.driver) {
      EXPECT_EQ(platform::FossilPortStatus(0), 0) << (c.value ? c.value : "(unset)");
      EXPECT_EQ(platform::FossilLineFd(0), -1);
    }
  }
  // Ports beyond COM4 and other ports' variables.
  platform::FossilReset();
  setenv("FOSSIL_COM1", fd_value.c_str(), 1);
  EXPECT_NE(FossilInitPort(1), kFossilSignature);
  EXPECT_NE(FossilInitPort(4), kFossilSignature);
  EXPECT_NE(FossilInitPort(-1), kFossilSignature);
  close(file_fd);
  close(dir_fd);
  std::string cmd = std::string("rm -rf ") + fifo_dir;
  ASSERT_EQ(system(cmd.c_str()), 0);
}

// ---------------------------------------------------------------------------
// Plain lines

TEST_F(FossilLine, BytesBothWaysUnchanged) {
  open_line();
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  for (char c : std::string("hello ")) platform::FossilTransmit(0, static_cast<uint8_t>(c));
  platform::FossilTransmitBlock(0, all);
  platform::FossilService();
  EXPECT_EQ(drain(peer_), "hello " + all);

  send_peer(peer_, all + "\r\n");
  EXPECT_EQ(receive_all(0), all + "\r\n");
  EXPECT_FALSE(platform::FossilPortStatus(0) & platform::kStatusDataReady);
  EXPECT_TRUE(carrier(0));
  EXPECT_EQ(platform::FossilLineFd(0), line_);
}

TEST_F(FossilLine, ReceiveWaitsForTheNextByte) {
  open_line();
  std::thread later([&] {
    usleep(100'000);
    send_peer(peer_, "Q");
  });
  EXPECT_EQ(platform::FossilReceive(0), 'Q');
  later.join();
}

TEST_F(FossilLine, CarrierGoesWhenThePeerCloses) {
  open_line();
  EXPECT_TRUE(carrier(0));
  send_peer(peer_, "bye");
  close(peer_);
  peer_ = -1;
  // What came before the hang-up is still there to read; then 0.
  EXPECT_EQ(receive_all(0), "bye");
  EXPECT_FALSE(carrier(0));
  EXPECT_EQ(platform::FossilReceive(0), 0);
  // Sending into a dead line neither blocks nor fails.
  platform::FossilTransmitBlock(0, std::string(100'000, 'x'));
  platform::FossilService();
  EXPECT_TRUE(platform::FossilPortStatus(0) & platform::kStatusTxEmpty);
  EXPECT_TRUE(platform::FossilWaitFds().empty()) << "a dead line would wake every wait";
}

TEST_F(FossilLine, CarrierGoesWhileTransmitWaitsForRoom) {
  open_line();
  fill_kernel();
  std::thread hangup([&] {
    usleep(100'000);
    close(peer_);
    peer_ = -1;
  });
  // Would block for ever if a full line with no caller kept the wait going.
  platform::FossilTransmitBlock(0, std::string(100'000, 'x'));
  hangup.join();
  EXPECT_FALSE(carrier(0));
}

// SIGHUP reaches the door through RunMain's handler; the flag it sets is for
// good, so this runs in a child process.
TEST_F(FossilLine, HangupSignalIsCarrierLoss) {
  pid_t pid = fork();
  if (pid == 0) {
    setenv("FOSSIL_COM1", ("fd:" + std::to_string(line_)).c_str(), 1);
    char name[] = "door";
    char* argv[] = {name, nullptr};
    _exit(platform::RunMain(1, argv, [] {
      if (FossilInitPort(0) != kFossilSignature || !carrier(0)) platform::Halt(3);
      raise(SIGHUP);
      bool lost = !carrier(0) && platform::FossilReceive(0) == 0;
      platform::Halt(lost ? 0 : 4);
    }));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(FossilLine, LoweringDtrClosesTheLine) {
  open_line();
  platform::FossilTransmitBlock(0, "last words");
  platform::FossilService();
  platform::FossilDtr(0, false);
  EXPECT_FALSE(carrier(0));
  // The caller reads what was sent, then the end of the connection.
  EXPECT_EQ(drain(peer_), "last words");
  char c;
  EXPECT_EQ(read(peer_, &c, 1), 0);
  platform::FossilDtr(0, true);  // no way back
  EXPECT_FALSE(carrier(0));
}

TEST_F(FossilLine, TransmitEmptyOnlyOnceThePeerHasRead) {
  open_line();
  platform::FossilTransmitBlock(0, std::string(3000, 'd'));
  EXPECT_FALSE(platform::FossilPortStatus(0) & platform::kStatusTxEmpty);
  platform::FossilService();
  // Out of the driver but still in the kernel: not empty yet.
  usleep(20'000);
  platform::FossilService();
  EXPECT_FALSE(platform::FossilPortStatus(0) & platform::kStatusTxEmpty);
  EXPECT_EQ(drain(peer_).size(), 3000u);
  bool empty = false;
  for (int i = 0; i < 100 && !empty; ++i) {
    platform::FossilService();
    empty = platform::FossilPortStatus(0) & platform::kStatusTxEmpty;
    if (!empty) usleep(10'000);
  }
  EXPECT_TRUE(empty);

  // Written by the 20 ms rule inside a transmit call, not by a wait.
  platform::FossilTransmitBlock(0, "abc");
  usleep(25'000);
  platform::FossilTransmit(0, 'd');
  EXPECT_FALSE(platform::FossilPortStatus(0) & platform::kStatusTxEmpty);
  EXPECT_EQ(drain(peer_), "abcd");
}

TEST_F(FossilLine, PurgeTransmitDropsWhatIsPending) {
  open_line();
  fill_kernel();
  platform::FossilTransmitBlock(0, "PURGED");
  platform::FossilService();  // the kernel takes nothing: still the driver's
  platform::FossilPurgeTransmit(0);
  std::string got = drain(peer_);
  EXPECT_EQ(got.find("PURGED"), std::string::npos);
  platform::FossilTransmitBlock(0, "after");
  platform::FossilService();
  EXPECT_EQ(drain(peer_), "after");
}

// The block transmit without wait takes what the driver's buffer holds
// and returns at once; a line given up drops it and reads as carrier lost.
TEST_F(FossilLine, WriteBlockTakesWhatFitsAndTellsTheProgress) {
  open_line();
  fill_kernel();
  platform::FossilOutput before = platform::FossilOutputState(0);
  EXPECT_GT(before.queued, 0u);
  size_t taken = platform::FossilWriteBlock(0, std::string(100'000, 'w'));
  EXPECT_GT(taken, 0u);
  EXPECT_LE(taken, 4096u);
  EXPECT_EQ(platform::FossilWriteBlock(0, "more"), 0u) << "full: nothing taken, no wait";
  platform::FossilOutput full = platform::FossilOutputState(0);
  EXPECT_EQ(full.held, taken);
  EXPECT_EQ(full.written, before.written);

  drain(peer_);  // the caller reads: the driver's bytes can go
  platform::FossilService();
  platform::FossilOutput moved = platform::FossilOutputState(0);
  EXPECT_GT(moved.written, full.written);
  EXPECT_LT(moved.held, full.held);

  platform::FossilWriteBlock(0, "dropped");
  platform::FossilLineLost(0);
  EXPECT_FALSE(carrier(0));
  EXPECT_EQ(platform::FossilOutputState(0).held, 0u);
  EXPECT_EQ(platform::FossilWriteBlock(0, "x"), 0u);
}

// Bytes the line has not sent keep it busy, measured in real time from the
// moment it began to hold them, until it is seen idle again: on a
// socketpair and on TCP, where only what is not sent yet counts.
TEST(FossilBusy, ALineIsBusyUntilThePeerHasTakenEverything) {
  for (bool tcp : {false, true}) {
    SCOPED_TRACE(tcp ? "tcp" : "socketpair");
    platform::FossilReset();
    int line = -1, peer = -1;
    if (tcp) {
      TcpPair tcp_line = loopback_tcp(4096);
      ASSERT_GE(tcp_line.line, 0);
      line = tcp_line.line;
      peer = tcp_line.caller;
    } else {
      int sv[2];
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
      line = sv[0];
      peer = sv[1];
    }
    setenv("FOSSIL_COM1", ("fd:" + std::to_string(line)).c_str(), 1);
    ASSERT_EQ(FossilInitPort(0), kFossilSignature);
    EXPECT_EQ(platform::FossilOutputState(0).busy_ns, 0);

    // On TCP only more than the peer's window stays unsent.
    std::string bytes(tcp ? 400'000 : 3000, 'b');
    bytes.erase(platform::FossilWriteBlock(0, bytes) == bytes.size() ? bytes.size() : 0);
    for (int i = 0; i < 200 && platform::FossilOutputState(0).held > 0; ++i) {
      platform::FossilService();
      platform::FossilWriteBlock(0, std::string(2000, 'b'));
    }
    usleep(30'000);
    platform::FossilOutput busy = platform::FossilOutputState(0);
    EXPECT_GT(busy.queued + busy.held, 0u);
    EXPECT_GE(busy.busy_ns, 30'000'000);
    EXPECT_LT(busy.busy_ns, 60'000'000'000);

    // The peer takes it all: idle again (looked at again after a moment).
    for (int i = 0; i < 100; ++i) {
      drain(peer, 20);
      platform::FossilService();
      if (platform::FossilOutputState(0).busy_ns == 0) break;
    }
    platform::FossilOutput idle = platform::FossilOutputState(0);
    EXPECT_EQ(idle.busy_ns, 0);
    EXPECT_EQ(idle.queued, 0u);
    platform::FossilReset();
    unsetenv("FOSSIL_COM1");
    close(line);
    close(peer);
  }
}

// A wait for an empty transmitter: nothing to sleep for while the driver
// holds bytes (the descriptor wakes it) or nothing is queued; while only
// the system holds them, naps from a millisecond, ever longer while the
// line takes nothing, never past a tick.
TEST_F(FossilLine, DrainNapsWhileOnlyTheSystemHoldsBytes) {
  open_line();
  EXPECT_EQ(platform::FossilDrainNapNs(0), 0);
  platform::FossilTransmitBlock(0, std::string(2000, 'n'));
  int64_t last = 0;
  for (int i = 0; i < 10; ++i) {
    usleep(2'000);
    int64_t nap = platform::FossilDrainNapNs(0);
    EXPECT_GE(nap, 1'000'000);
    EXPECT_LE(nap, 55'000'000);
    EXPECT_GE(nap, last) << "no progress: no sooner than the last time";
    last = nap;
  }
  EXPECT_GT(last, 1'000'000);
  EXPECT_EQ(drain(peer_).size(), 2000u);
  usleep(2'000);
  EXPECT_EQ(platform::FossilDrainNapNs(0), 0);

  fill_kernel();
  platform::FossilWriteBlock(0, "held");
  EXPECT_EQ(platform::FossilDrainNapNs(0), 0) << "the driver's bytes wake the wait";
}

// The end of a piece of output on a quiet line goes out at once; output
// that follows straight away waits for the usual batching.
TEST_F(FossilLine, PushSendsAtOnceOnlyAfterAQuietSpell) {
  open_line();
  platform::FossilWriteBlock(0, "first");
  platform::FossilPush(0);
  platform::FossilWriteBlock(0, "second");
  platform::FossilPush(0);
  EXPECT_EQ(drain(peer_, 50), "first") << "straight after the first: batched";
  platform::FossilService();
  EXPECT_EQ(drain(peer_, 50), "second");
  usleep(25'000);
  platform::FossilWriteBlock(0, "third");
  platform::FossilPush(0);
  EXPECT_EQ(drain(peer_, 50), "third");
}

TEST_F(FossilLine, PurgeReceiveDropsWhatArrived) {
  open_line();
  send_peer(peer_, "junk");
  usleep(20'000);
  platform::FossilService();
  send_peer(peer_, "more junk");
  usleep(20'000);
  platform::FossilPurgeReceive(0);
  EXPECT_FALSE(platform::FossilPortStatus(0) & platform::kStatusDataReady);
  send_peer(peer_, "k");
  EXPECT_EQ(receive_all(0), "k");
}

TEST_F(FossilLine, ReleaseKeepsTheLineForTheNextInit) {
  open_line();
  platform::FossilTransmitBlock(0, "one ");
  platform::FossilDeinitPort(0);  // what was sent still goes out
  EXPECT_EQ(drain(peer_), "one ");
  // The descriptor is given back in blocking mode and stays open.
  EXPECT_FALSE(fcntl(line_, F_GETFL) & O_NONBLOCK);
  EXPECT_EQ(platform::FossilPortStatus(0), 0);
  ASSERT_EQ(FossilInitPort(0), kFossilSignature);
  EXPECT_TRUE(fcntl(line_, F_GETFL) & O_NONBLOCK);
  platform::FossilTransmitBlock(0, "two");
  platform::FossilService();
  EXPECT_EQ(drain(peer_), "two");
}

// Large output through a slow reader arrives whole and in order.
TEST_F(FossilLine, BlockTransmitWaitsForRoomAndKeepsOrder) {
  open_line();
  std::string big;
  for (int i = 0; i < 300'000; ++i) big.push_back(static_cast<char>('a' + i % 23));
  std::string got;
  std::thread reader([&] { got = drain(peer_, 500); });
  for (size_t i = 0; i < big.size(); i += 777)
    platform::FossilTransmitBlock(0, std::string_view(big).substr(i, 777));
  platform::FossilDeinitPort(0);
  reader.join();
  EXPECT_EQ(got.size(), big.size());
  EXPECT_TRUE(got == big);
}

// A caller who vanishes from a TCP line is noticed by the kernel within
// about two minutes; what can be checked at once is that it was asked to.
TEST(FossilTcp, LineGetsKeepaliveAndUserTimeout) {
  platform::FossilReset();
  TcpPair tcp_line = loopback_tcp();
  ASSERT_GE(tcp_line.line, 0);
  int line = tcp_line.line;
  int caller = tcp_line.caller;
  setenv("FOSSIL_COM1", ("fd:" + std::to_string(line)).c_str(), 1);
  ASSERT_EQ(FossilInitPort(0), kFossilSignature);
  int keepalive = 0, idle = 0, interval = 0, count = 0;
  unsigned timeout = 0;
  socklen_t n = sizeof(int);
  getsockopt(line, SOL_SOCKET, SO_KEEPALIVE, &keepalive, &n);
  getsockopt(line, IPPROTO_TCP, TCP_KEEPIDLE, &idle, &n);
  getsockopt(line, IPPROTO_TCP, TCP_KEEPINTVL, &interval, &n);
  getsockopt(line, IPPROTO_TCP, TCP_KEEPCNT, &count, &n);
  getsockopt(line, IPPROTO_TCP, TCP_USER_TIMEOUT, &timeout, &n);
  EXPECT_EQ(keepalive, 1);
  EXPECT_LE(idle + interval * count, 150);
  EXPECT_GT(timeout, 0u);
  EXPECT_LE(timeout, 150'000u);
  // Bytes still flow as on any line.
  platform::FossilTransmitBlock(0, "tcp");
  platform::FossilService();
  EXPECT_EQ(drain(caller), "tcp");
  platform::FossilReset();
  unsetenv("FOSSIL_COM1");
  close(line);
  close(caller);
}

TEST_F(FossilLine, ProgramRunOnTheKeptLine) {
  open_line();
  platform::FossilTransmitBlock(0, "before;");
  send_peer(peer_, "hi\n");
  int error = -1;
  // The shell reads in blocking mode: a line left non-blocking fails it.
  int code = platform::RunProgram("/bin/sh", {"-c", "read x; echo \"got $x\""}, 0, &error);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(drain(peer_), "before;got hi\n");
  // The driver has the line again.
  platform::FossilTransmitBlock(0, "back");
  platform::FossilService();
  EXPECT_EQ(drain(peer_), "back");
}

// A line inherited as fd:N is not passed on to a program run without the
// port kept: writing to that descriptor reaches nobody.
TEST_F(FossilLine, ProgramWithoutThePortDoesNotInheritTheLineDescriptor) {
  open_line();
  std::string script = "echo leaked >&" + std::to_string(line_) + " 2>/dev/null; exit 0";
  int error = -1;
  EXPECT_EQ(platform::RunProgram("/bin/sh", {"-c", script}, -1, &error), 0);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(drain(peer_), "");
  // The door still has it.
  platform::FossilTransmitBlock(0, "door");
  platform::FossilService();
  EXPECT_EQ(drain(peer_), "door");
}

// A BBS that hands the call over as standard input and output: a program
// run without the port kept (the sysop's shell) must not reach the caller.
TEST_F(FossilLine, ProgramWithoutThePortNeverGetsTheLine) {
  char dir[] = "/tmp/fossil_run.XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string console = std::string(dir) + "/console";
  std::ofstream(console) << "";
  pid_t pid = fork();
  if (pid == 0) {
    dup2(line_, 0);
    dup2(line_, 1);
    setenv("FOSSIL_COM1", "stdio", 1);
    setenv("DOOR_CONSOLE", console.c_str(), 1);
    if (FossilInitPort(0) != kFossilSignature) _exit(3);
    platform::FossilDeinitPort(0);
    int error = 0;
    int code = platform::RunProgram("/bin/sh", {"-c", "echo shell output; echo on stderr >&2"}, -1,
                                    &error);
    _exit(code == 0 && error == 0 ? 0 : 4);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(drain(peer_, 50), "");
  std::ifstream in(console);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find("shell output\n"), 0u) << text;
  std::string cmd = std::string("rm -rf ") + dir;
  ASSERT_EQ(system(cmd.c_str()), 0);
}

// ---------------------------------------------------------------------------
// Write system calls

TEST_F(FossilLine, TenThousandSingleCharactersCostFewWrites) {
  open_line();
  std::string got;
  std::thread reader([&] { got = drain(peer_, 300); });
  uint64_t before = platform::FossilWriteCalls();
  for (int i = 0; i < 10'000; ++i) {
    // The door asks for the status before every character it sends.
    if (platform::FossilPortStatus(0) & platform::kStatusCarrier)
      platform::FossilTransmit(0, static_cast<uint8_t>('0' + i % 10));
  }
  platform::FossilService();
  uint64_t writes = platform::FossilWriteCalls() - before;
  reader.join();
  EXPECT_EQ(got.size(), 10'000u);
  EXPECT_LE(writes, 60u) << "one write per character or so";
}

uint64_t process_write_calls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value)
    if (key == "syscw:") return value;
  return 0;
}

// Counted by the kernel, over a FIFO opened as a device path.
TEST(FossilWrites, KernelCountsFewWritesForSingleCharacters) {
  if (process_write_calls() == 0) GTEST_SKIP() << "no /proc/self/io";
  char dir[] = "/tmp/fossil_fifo.XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string fifo = std::string(dir) + "/line";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  platform::FossilReset();
  setenv("FOSSIL_COM1", fifo.c_str(), 1);
  ASSERT_EQ(FossilInitPort(0), kFossilSignature);
  uint64_t before = process_write_calls();
  for (int i = 0; i < 10'000; ++i) platform::FossilTransmit(0, 'x');
  platform::FossilService();
  uint64_t writes = process_write_calls() - before;
  EXPECT_LE(writes, 60u);
  EXPECT_GE(writes, 1u);
  platform::FossilReset();
  unsetenv("FOSSIL_COM1");
  unlink(fifo.c_str());
  rmdir(dir);
}

// ---------------------------------------------------------------------------
// Telnet

// A literal with NUL bytes in it, whole.
#define BYTES(lit) std::string(lit, sizeof(lit) - 1)

struct TelnetInCase {
  const char* what;
  std::vector<std::string> chunks;  // written by the caller one after another
  std::string received;             // what the door reads
  std::string answered;             // what the driver sends back
};

const TelnetInCase kTelnetIn[] = {
    {"IAC IAC is 0FFh",
     {"a\xFF\xFF"
      "b"},
     "a\xFF"
     "b",
     ""},
    {"DO unknown refused", {"\xFF\xFD\x18x"}, "x", "\xFF\xFC\x18"},
    {"WILL unknown refused", {"\xFF\xFB\x1Fy"}, "y", "\xFF\xFE\x1F"},
    {"refusal not refused", {"\xFF\xFC\x18\xFF\xFE\x1Fz"}, "z", ""},
    {"answered once", {"\xFF\xFD\x18", "\xFF\xFD\x18"}, "", "\xFF\xFC\x18"},
    {"DO echo agreed", {"\xFF\xFD\x01\xFF\xFD\x01"}, "", "\xFF\xFB\x01"},
    {"WILL sga agreed", {"\xFF\xFB\x03"}, "", "\xFF\xFD\x03"},
    {"subnegotiation", {BYTES("\xFF\xFA\x1F\x00\x50\x00\x18\xFF\xF0z")}, "z", ""},
    {"subnegotiation split",
     {BYTES("\xFF\xFA\x18\x00"
            "ab"),
      "c\xFF",
      "\xF0"
      "d"},
     "d",
     ""},
    {"IAC IAC inside subnegotiation", {"\xFF\xFA\x18\xFF\xFF\xF0q\xFF\xF0r"}, "r", ""},
    {"command split",
     {"\xFF", "\xFD",
      "\x18"
      "e"},
     "e",
     "\xFF\xFC\x18"},
    {"other commands",
     {"\xFF\xF1\xFF\xF9\xFF\xF4"
      "f"},
     "f",
     ""},
    {"CR NUL",
     {BYTES("1\r\0"
            "2")},
     "1\r2",
     ""},
    {"CR LF", {"1\r\n2"}, "1\r2", ""},
    {"CR NUL split",
     {"1\r", BYTES("\0"
                   "2")},
     "1\r2",
     ""},
    {"CR CR LF", {"\r\r\n"}, "\r\r", ""},
    {"LF alone", {"\n"}, "\n", ""},
    {"NUL alone", {BYTES("\0")}, BYTES("\0"), ""},
};

TEST_F(FossilLine, TelnetInput) {
  for (const auto& c : kTelnetIn) {
    platform::FossilReset();
    open_line("telnet:");
    std::string received;
    for (const auto& chunk : c.chunks) {
      send_peer(peer_, chunk);
      received += receive_all(0);
    }
    EXPECT_EQ(received, c.received) << c.what;
    platform::FossilService();
    EXPECT_EQ(drain(peer_, 50), c.answered) << c.what;
  }
}

TEST_F(FossilLine, TelnetOutputDoublesIac) {
  open_line("telnet:");
  platform::FossilTransmit(0, 0xFF);
  platform::FossilTransmitBlock(0,
                                "a\xFF"
                                "b\xFF\xFF");
  platform::FossilTransmitBlock(0, std::string(5000, '\xFF'));
  platform::FossilService();
  EXPECT_EQ(drain(peer_),
            "\xFF\xFF"
            "a\xFF\xFF"
            "b\xFF\xFF\xFF\xFF" +
                std::string(10000, '\xFF'));
}

TEST_F(FossilLine, BreakOnTelnetIsIacBrk) {
  open_line("telnet:");
  platform::FossilBreak(0, true);
  platform::FossilBreak(0, false);
  platform::FossilService();
  EXPECT_EQ(drain(peer_), "\xFF\xF3");
  platform::FossilReset();
  open_line();
  platform::FossilBreak(0, true);
  platform::FossilBreak(0, false);
  platform::FossilService();
  EXPECT_EQ(drain(peer_, 50), "");
}

// ---------------------------------------------------------------------------
// Terminal lines

class FossilPty : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::FossilReset();
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    slave_path_ = ptsname(master_);
    // The BBS left the line cooked, with echo.
    int s = open(slave_path_.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(s, 0);
    termios t;
    tcgetattr(s, &t);
    t.c_lflag |= ICANON | ECHO;
    t.c_iflag |= ICRNL;
    t.c_oflag |= OPOST | ONLCR;
    tcsetattr(s, TCSANOW, &t);
    slave_ = s;
  }
  void TearDown() override {
    platform::FossilReset();
    unsetenv("FOSSIL_COM1");
    unsetenv("FOSSIL_COM2");
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  int master_ = -1, slave_ = -1;
  std::string slave_path_;
};

TEST_F(FossilPty, RawWhileInitialisedRestoredOnRelease) {
  setenv("FOSSIL_COM1", ("fd:" + std::to_string(slave_)).c_str(), 1);
  ASSERT_EQ(FossilInitPort(0), kFossilSignature);
  termios t;
  tcgetattr(slave_, &t);
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO));
  // CR stays CR coming in, LF stays LF going out, nothing is echoed.
  send_peer(master_, "a\rb");
  EXPECT_EQ(receive_all(0), "a\rb");
  platform::FossilTransmitBlock(0, "x\ny");
  platform::FossilService();
  EXPECT_EQ(drain(master_), "x\ny");
  platform::FossilDeinitPort(0);
  tcgetattr(slave_, &t);
  EXPECT_TRUE(t.c_lflag & ICANON);
  EXPECT_TRUE(t.c_lflag & ECHO);
  EXPECT_TRUE(t.c_oflag & OPOST);
}

// What a pty already took is the caller's relay's to read: a purge drops
// the driver's buffer only, never the pty's queue (which no drain can see).
TEST_F(FossilPty, PurgeKeepsWhatThePtyTook) {
  for (const char* prefix : {"", "telnet:"}) {
    SCOPED_TRACE(prefix);
    setenv("FOSSIL_COM1", (std::string(prefix) + "fd:" + std::to_string(slave_)).c_str(), 1);
    ASSERT_EQ(FossilInitPort(0), kFossilSignature);
    platform::FossilTransmitBlock(0, "taken by the pty");
    platform::FossilService();
    EXPECT_TRUE(platform::FossilPortStatus(0) & platform::kStatusTxEmpty);
    platform::FossilPurgeTransmit(0);
    platform::FossilTransmitBlock(0, ", then more");
    platform::FossilService();
    EXPECT_EQ(drain(master_), "taken by the pty, then more");
    platform::FossilReset();
  }
}

// A program that ends without releasing its port, through Halt or a crash,
// still leaves the BBS's line cooked and blocking.
void init_and_halt() {
  if (FossilInitPort(0) != kFossilSignature) _exit(90);
  platform::Halt(3);
}
void init_and_crash() {
  if (FossilInitPort(0) != kFossilSignature) _exit(90);
  raise(SIGSEGV);
}

TEST_F(FossilPty, EndingWithoutReleaseGivesTheLineBack) {
  struct Way {
    const char* name;
    void (*body)();
  };
  for (Way way : {Way{"Halt", init_and_halt}, Way{"SIGSEGV", init_and_crash}}) {
    SCOPED_TRACE(way.name);
    pid_t pid = fork();
    if (pid == 0) {
      setenv("FOSSIL_COM1", ("fd:" + std::to_string(slave_)).c_str(), 1);
      char arg0[] = "fossil_test";
      char* argv[] = {arg0, nullptr};
      _exit(platform::RunMain(1, argv, way.body));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE((WIFEXITED(status) && WEXITSTATUS(status) == 3) ||
                (WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV));
    termios t;
    tcgetattr(slave_, &t);
    EXPECT_TRUE(t.c_lflag & ICANON);
    EXPECT_TRUE(t.c_lflag & ECHO);
    EXPECT_FALSE(fcntl(slave_, F_GETFL) & O_NONBLOCK);
  }
}

TEST_F(FossilPty, DevicePathAndCarrierLossWhenMasterCloses) {
  setenv("FOSSIL_COM1", slave_path_.c_str(), 1);
  ASSERT_EQ(FossilInitPort(0), kFossilSignature);
  platform::FossilTransmitBlock(0, "ok");
  platform::FossilService();
  EXPECT_EQ(drain(master_), "ok");
  EXPECT_TRUE(carrier(0));
  close(slave_);
  slave_ = -1;
  close(master_);
  master_ = -1;
  receive_all(0);
  EXPECT_FALSE(carrier(0));
  EXPECT_EQ(platform::FossilReceive(0), 0);
}

// The presenter opens /dev/tty: that is the caller's line when the line is
// the controlling terminal.
TEST_F(FossilPty, ControllingTerminalIsRecognisedThroughDevTty) {
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int s = open(slave_path_.c_str(), O_RDWR);  // becomes the controlling terminal
    if (s < 0) _exit(3);
    int tty = open("/dev/tty", O_RDWR);
    if (tty < 0) _exit(4);
    setenv("FOSSIL_COM1", slave_path_.c_str(), 1);
    bool with_path = platform::IsCallersLine(tty);
    std::string by_fd = "fd:" + std::to_string(s);
    setenv("FOSSIL_COM1", by_fd.c_str(), 1);
    bool with_fd = platform::IsCallersLine(tty);
    unsetenv("FOSSIL_COM1");
    bool without = platform::IsCallersLine(tty);
    _exit(with_path && with_fd && !without ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A line the program names is used instead of the port's variable, for the
// driver and for the question whether a descriptor is the caller's line;
// naming no line gives the variable back its say.
TEST_F(FossilPty, NamedLineIsUsedInsteadOfTheVariable) {
  int again = open(slave_path_.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(again, 0);
  setenv("FOSSIL_COM1", "/nonexistent", 1);
  platform::CallerLine line;
  line.kind = platform::CallerLine::Kind::kDescriptor;
  line.fd = slave_;
  platform::FossilNameLine(0, line);
  EXPECT_TRUE(platform::IsCallersLine(again));
  EXPECT_EQ(FossilInitPort(0), kFossilSignature);
  EXPECT_EQ(platform::FossilLineFd(0), slave_);
  platform::FossilDeinitPort(0);
  platform::FossilNameLine(0, platform::CallerLine{});
  EXPECT_FALSE(platform::IsCallersLine(again));
  close(again);
}

TEST_F(FossilPty, CallersLineIsRecognised) {
  int other = open("/dev/null", O_RDWR);
  int again = open(slave_path_.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(again, 0);
  struct Case {
    std::string com1, com2;
    int fd;
    bool callers;
  };
  const Case cases[] = {
      {"", "", again, false},
      {slave_path_, "", again, true},
      {"", "telnet:" + slave_path_, again, true},
      {"fd:" + std::to_string(slave_), "", again, true},
      {slave_path_, "", other, false},
      {"/nonexistent", "bogus", again, false},
  };
  for (const auto& c : cases) {
    c.com1.empty() ? unsetenv("FOSSIL_COM1") : setenv("FOSSIL_COM1", c.com1.c_str(), 1);
    c.com2.empty() ? unsetenv("FOSSIL_COM2") : setenv("FOSSIL_COM2", c.com2.c_str(), 1);
    EXPECT_EQ(platform::IsCallersLine(c.fd), c.callers) << c.com1 << " " << c.com2;
  }
  // "stdio" names the door's standard input and output.
  int saved = dup(0);
  ASSERT_EQ(dup2(slave_, 0), 0);
  setenv("FOSSIL_COM1", "stdio", 1);
  unsetenv("FOSSIL_COM2");
  EXPECT_TRUE(platform::IsCallersLine(again));
  EXPECT_FALSE(platform::IsCallersLine(other));
  dup2(saved, 0);
  close(saved);
  close(other);
  close(again);
}

}  // namespace

// The FOSSIL_COM<n> forms as the driver reads them.
TEST(CallerLineText, ParsesTheVariableForms) {
  using Kind = platform::CallerLine::Kind;
  struct Case {
    const char* text;
    Kind kind;
    bool telnet;
    int fd;
    const char* device;
  };
  const Case cases[] = {
      {"stdio", Kind::kStdio, false, -1, ""},
      {"telnet:stdio", Kind::kStdio, true, -1, ""},
      {"fd:7", Kind::kDescriptor, false, 7, ""},
      {"telnet:fd:12", Kind::kDescriptor, true, 12, ""},
      {"/dev/ttyS0", Kind::kDevice, false, -1, "/dev/ttyS0"},
      {"telnet:/dev/pts/3", Kind::kDevice, true, -1, "/dev/pts/3"},
      {"", Kind::kNone, false, -1, ""},
      {"STDIO", Kind::kNone, false, -1, ""},
      {"fd:", Kind::kNone, false, -1, ""},
      {"fd:3x", Kind::kNone, false, -1, ""},
      {"fd:-1", Kind::kNone, false, -1, ""},
      {"telnet:", Kind::kNone, false, -1, ""},
      {"telnet:telnet:fd:3", Kind::kNone, false, -1, ""},
      {"dev/ttyS0", Kind::kNone, false, -1, ""},
  };
  for (const Case& c : cases) {
    platform::CallerLine line = platform::ParseCallerLine(c.text);
    EXPECT_EQ(line.kind, c.kind) << c.text;
    EXPECT_EQ(line.telnet, c.telnet) << c.text;
    EXPECT_EQ(line.fd, c.fd) << c.text;
    EXPECT_EQ(line.device, c.device) << c.text;
  }
}
