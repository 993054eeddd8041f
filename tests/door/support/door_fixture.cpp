// The door test fixture: see door_fixture.h.
#include "door_fixture.h"
#include "local_time.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "door/call/ra_records.h"
#include "textutil/textutil.h"

namespace doortest {

namespace {

// The door's end of the caller's line while the reader thread takes what
// it delivers; -1 without one.
int watched_line = -1;

// How long the reader thread gets to take what the system holds for it.
// Far beyond any scheduling delay; only a broken test reaches it.
constexpr auto kReaderPatience = std::chrono::seconds(10);

// Bytes the door wrote to the line that the reader has not taken yet.
int unread(int fd) {
  int n = 0;
  if (fd < 0 || ioctl(fd, SIOCOUTQ, &n) != 0) return 0;
  return n;
}

// Sleeps in short real naps until the reader has taken everything the
// system holds for it (or kReaderPatience has passed).
void await_reader(int fd) {
  auto until = std::chrono::steady_clock::now() + kReaderPatience;
  while (unread(fd) > 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// Under the test clock a wait moves time on without sleeping, so a reader
// thread the system has not run yet would look like a line that takes
// nothing: a minute of patience could pass in a few milliseconds and the
// line be given up. Every wait lets the reader take what it was sent first.
void let_reader_catch_up() { await_reader(watched_line); }

}  // namespace

void DoorFixture::SetUp() {
  setenv("DOOR_CONSOLE", "none", 1);
  door::ResetDoorState();
  platform::ResetConsole();
  textutil::TextUtilsInit();  // the waits give the time slice to the host
  platform::FossilReset();
  platform::UseTestClock(LocalNs(2024, 3, 5, 12, 0));  // 12:00 on Tuesday 5 March 2024

  char tmpl[] = "/tmp/door-test-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  dir_ = tmpl;

  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  line_fd_ = fds[0];
  caller_fd_ = fds[1];
  // The reader takes bytes off the socket only while it holds the lock, so
  // once the driver reports its line drained, taking the lock is enough to
  // see every byte.
  fcntl(caller_fd_, F_SETFL, fcntl(caller_fd_, F_GETFL) | O_NONBLOCK);
  reader_ = std::thread([this, fd = caller_fd_] {
    char buf[4096];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, 50);
      std::lock_guard<std::mutex> lock(received_mutex_);
      ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0) {
        received_.append(buf, static_cast<size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        return;
      }
    }
  });
  setenv("FOSSIL_COM1", ("fd:" + std::to_string(line_fd_)).c_str(), 1);
  watched_line = line_fd_;
  platform::TestClockWaitHook = let_reader_catch_up;

  door::State& s = door::state;
  s.ConfigRa.fill(0);
  s.ModemRa.fill(0);
  textutil::SetWord(s.ExitInfo, door::exitinfo::kLineSpeed, 2400);
  textutil::SetText(s.ExitInfo, door::exitinfo::kUserName, door::exitinfo::kUserNameMax,
                    "Test Caller");
  textutil::SetWord(s.ExitInfo, door::exitinfo::kTimeLeft, 60);
  s.ExitInfo[door::exitinfo::kStatusPage] = 10;
  s.LogFileName = LogPath();
  s.RaDir = Dir();
  s.DropDir = Dir();
  s.ProgramDir = Dir();
  door::SetInactivityHook(door::DefaultInactivityHook);
  door::SetTimeWarningHook(door::DefaultTimeWarningHook);
  UseAnsi();
  door::CurrentAttr() = 0x07;
  door::SetRemoteAttr(0x07);

  door::SetComPort(0);
  ASSERT_TRUE(door::FossilInit());
  s.DoorActive = true;
  door::InstallDoorText();
}

void DoorFixture::StopReader() {
  watched_line = -1;
  if (caller_fd_ >= 0) shutdown(caller_fd_, SHUT_RDWR);
  if (reader_.joinable()) reader_.join();
}

void DoorFixture::TearDown() {
  door::RestoreConsoleText();
  platform::FossilReset();
  StopReader();
  if (caller_fd_ >= 0) close(caller_fd_);
  if (line_fd_ >= 0) close(line_fd_);
  caller_fd_ = line_fd_ = -1;
  unsetenv("FOSSIL_COM1");
  platform::TestClockWaitHook = nullptr;
  platform::UseSystemClock();
  door::ResetDoorState();
  platform::ResetConsole();
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

void DoorFixture::UseAnsi() {
  door::SetAnsiMode(true);
  door::SetAvatarMode(false);
}

void DoorFixture::UseAvatar() {
  door::SetAnsiMode(true);
  door::SetAvatarMode(true);
}

void DoorFixture::UsePlain() {
  door::SetAnsiMode(false);
  door::SetAvatarMode(false);
}

void DoorFixture::GoLocal() {
  door::FossilDeinit();
  door::SetComPort(255);
  door::state.LocalMode = true;
  textutil::SetWord(door::state.ExitInfo, door::exitinfo::kLineSpeed, 0);
}

void DoorFixture::CallerSends(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(caller_fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      ADD_FAILURE() << "caller write failed";
      return;
    } else {
      platform::FossilService();
    }
  }
  platform::FossilService();
}

std::string DoorFixture::LineBytes() {
  // The driver is drained when its buffer is out and the reader has taken
  // everything from the socket; a port already closed (the program ended)
  // or without carrier leaves only the socket to wait for.
  auto until = std::chrono::steady_clock::now() + kReaderPatience;
  for (;;) {
    platform::FossilService();
    uint16_t status = platform::FossilPortStatus(0);
    if ((status & platform::kStatusTxEmpty) || !(status & platform::kStatusCarrier)) break;
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (reader_.joinable()) await_reader(line_fd_);
  std::lock_guard<std::mutex> lock(received_mutex_);
  std::string got;
  got.swap(received_);
  return got;
}

void DoorFixture::CallerHangsUp() {
  StopReader();
  if (caller_fd_ >= 0) close(caller_fd_);
  caller_fd_ = -1;
  platform::FossilService();
}

std::string DoorFixture::Row(int y) {
  std::string row;
  for (int x = 1; x <= platform::kScreenCols; ++x) row.push_back(static_cast<char>(CharAt(x, y)));
  return row;
}

uint8_t DoorFixture::CharAt(int x, int y) { return platform::CellAt(x - 1, y - 1).ch; }

uint8_t DoorFixture::AttrAt(int x, int y) { return platform::CellAt(x - 1, y - 1).attr; }

int DoorFixture::CursorX() { return platform::console.cursor_x + 1; }
int DoorFixture::CursorY() { return platform::console.cursor_y + 1; }

void DoorFixture::AdvanceSeconds(double seconds) {
  platform::AdvanceTestClock(static_cast<int64_t>(seconds * 1e9));
}

std::string DoorFixture::LogText() const {
  std::ifstream in(LogPath(), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string Visible(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    uint8_t b = static_cast<uint8_t>(c);
    if (b < 0x20 || b >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02X>", b);
      out += hex;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace doortest
