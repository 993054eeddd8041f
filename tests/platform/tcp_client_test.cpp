// The TCP client against listeners of the test's own on loopback: bytes
// both ways, a close seen, a refused port, a listener that never accepts
// or a peer that never speaks ending at the deadline, a name looked up,
// and a termination signal waking a wait.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "platform/tcp_client.h"

namespace {

constexpr int64_t kMs = 1'000'000;

// A listening socket on 127.0.0.1 and a free port.
struct Listener {
  int fd = -1;
  int port = 0;
  explicit Listener(int backlog = 4) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, backlog);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
  }
  ~Listener() { close(fd); }
  int accept_one() const { return accept(fd, nullptr, nullptr); }
};

int64_t after(int64_t ns) { return platform::SteadyNow() + ns; }

TEST(TcpClient, BytesBothWaysAndTheClose) {
  Listener l;
  platform::TcpClient c;
  ASSERT_EQ(platform::TcpConnect(c, "127.0.0.1", l.port, after(2000 * kMs)), "");
  int peer = l.accept_one();
  ASSERT_GE(peer, 0);
  EXPECT_EQ(platform::TcpSend(c, "hello\r\n", after(1000 * kMs)), platform::TcpStatus::kData);
  char buf[16] = {};
  EXPECT_EQ(read(peer, buf, sizeof buf), 7);
  EXPECT_STREQ(buf, "hello\r\n");
  ASSERT_EQ(write(peer, "abcdef", 6), 6);
  std::string got;
  EXPECT_EQ(platform::TcpReceive(c, got, 4, after(1000 * kMs)), platform::TcpStatus::kData);
  EXPECT_EQ(got, "abcd");
  EXPECT_EQ(platform::TcpReceive(c, got, 100, after(1000 * kMs)), platform::TcpStatus::kData);
  EXPECT_EQ(got, "abcdef");
  close(peer);
  EXPECT_EQ(platform::TcpReceive(c, got, 100, after(1000 * kMs)), platform::TcpStatus::kClosed);
  platform::TcpClose(c);
  EXPECT_EQ(platform::TcpReceive(c, got, 100, after(0)), platform::TcpStatus::kError);
}

TEST(TcpClient, DeadlinesEndEveryWait) {
  Listener l;
  platform::TcpClient c;
  ASSERT_EQ(platform::TcpConnect(c, "localhost", l.port, after(2000 * kMs)), "");
  std::string got;
  int64_t start = platform::SteadyNow();
  EXPECT_EQ(platform::TcpReceive(c, got, 100, after(100 * kMs)), platform::TcpStatus::kTimeout);
  EXPECT_GE(platform::SteadyNow() - start, 100 * kMs);
  EXPECT_TRUE(got.empty());
  // A peer that never reads: the send ends at its deadline.
  std::string lots(8 << 20, 'x');
  EXPECT_EQ(platform::TcpSend(c, lots, after(200 * kMs)), platform::TcpStatus::kTimeout);
}

TEST(TcpClient, RefusedAndBadTargets) {
  int port = 0;
  {
    Listener l;
    port = l.port;
  }
  platform::TcpClient c;
  EXPECT_NE(platform::TcpConnect(c, "127.0.0.1", port, after(2000 * kMs)), "");
  EXPECT_EQ(c.fd, -1);
  EXPECT_EQ(platform::TcpConnect(c, "", 10088, after(100 * kMs)), "no host");
  EXPECT_EQ(platform::TcpConnect(c, "127.0.0.1", 0, after(100 * kMs)), "no such port");
  EXPECT_NE(platform::TcpConnect(c, "no-such-host.invalid", 10088, after(3000 * kMs)), "");
}

// The port a child's wait is on, and where it tells what the wait gave.
int child_port = 0;
int child_out = -1;

TEST(TcpClient, ATerminationSignalWakesTheWait) {
  Listener l;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  child_port = l.port;
  child_out = fds[1];
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Under RunMain the termination signals set the flag the waits look at.
    char* argv[] = {const_cast<char*>("tcp"), nullptr};
    _exit(platform::RunMain(1, argv, [] {
      platform::TcpClient c;
      platform::TcpConnect(c, "127.0.0.1", child_port, after(2000 * kMs));
      std::string got;
      char told[2] = {0, 0};
      told[0] = static_cast<char>(
          '0' + static_cast<int>(platform::TcpReceive(c, got, 100, after(20'000 * kMs))));
      told[1] = platform::SteadySleep(after(20'000 * kMs)) ? 'y' : 'n';
      (void)!write(child_out, told, 2);
    }));
  }
  close(fds[1]);
  int peer = l.accept_one();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  kill(pid, SIGTERM);
  char told[3] = {};
  ASSERT_EQ(read(fds[0], told, 2), 2);
  // kInterrupted, and a sleep after it ends at once too.
  EXPECT_EQ(told[0] - '0', static_cast<int>(platform::TcpStatus::kInterrupted));
  EXPECT_EQ(told[1], 'n');
  int status = 0;
  waitpid(pid, &status, 0);
  close(fds[0]);
  close(peer);
}

}  // namespace
