// The caller's line through the FOSSIL driver: no port, local calls, carrier
// loss, a missing driver, purging with and without a break, DTR, and the
// waits for a line that takes no more bytes.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "door/call/call_internal.h"
#include "door/call/ra_records.h"
#include "door/door.h"
#include "door/support/door_fixture.h"
#include "platform/platform.h"

namespace {

using doortest::DoorFixture;
using doortest::HaltCodeOf;

class SerialLine : public DoorFixture {};

TEST_F(SerialLine, WithoutAPortEverythingIsIdle) {
  door::FossilDeinit();
  door::SetComPort(255);
  door::FossilSendString("dropped");
  door::FossilSendChar('x');
  EXPECT_FALSE(door::FossilCharReady());
  EXPECT_FALSE(door::CarrierDetected());
  EXPECT_EQ(door::FossilStatus(), 0);
  EXPECT_EQ(door::FossilReadChar(), 0);
  EXPECT_FALSE(door::FossilInit());
  door::FossilWaitDrained();
  door::FossilPurgeOutput();
  door::FossilSetDTR(false);
}

TEST_F(SerialLine, TextGoesOutInOrderWithSingleCharacters) {
  door::FossilSendString("ab");
  door::FossilSendChar('c');
  door::BeginLineBatch();
  door::FossilSendString("de");
  door::FossilSendChar('f');
  door::BeginLineBatch();
  door::FossilSendString("g");
  door::EndLineBatch();
  door::FossilSendString("h");
  door::EndLineBatch();
  door::FossilSendChar('i');
  EXPECT_EQ(LineBytes(), "abcdefghi");
}

TEST_F(SerialLine, ALocalCallSendsNothing) {
  door::state.LocalMode = true;
  door::FossilSendString("secret");
  door::FossilSendChar('!');
  door::state.LocalMode = false;
  door::FossilSendChar('.');
  EXPECT_EQ(LineBytes(), ".");
}

TEST_F(SerialLine, AfterCarrierLossSendingStopsAndWaitsEnd) {
  EXPECT_TRUE(door::CarrierDetected());
  CallerHangsUp();
  door::FossilSendString(std::string(100000, 'x'));  // would block on a live line
  door::FossilWaitDrained();
  EXPECT_FALSE(door::CarrierDetected());
}

TEST_F(SerialLine, LoweringDtrHangsUp) {
  door::FossilSetDTR(false);
  EXPECT_FALSE(door::CarrierDetected());
}

TEST_F(SerialLine, AMissingDriverEndsTheProgramWithAMessageOnTheConsole) {
  door::RestoreConsoleText();
  door::SetComPort(1);  // FOSSIL_COM2 is not set
  int bells = platform::console.bells;
  EXPECT_EQ(HaltCodeOf([] { door::FossilInit(); }), 0);
  EXPECT_EQ(Row(1).substr(0, 37), "Unable to initialize fossil driver!! ");
  EXPECT_EQ(platform::console.bells - bells, 3);
  EXPECT_EQ(LineBytes(), "");
}

TEST_F(SerialLine, PurgeSendsABreakOnlyWhenTheModemAsksForIt) {
  int64_t start = platform::ClockNow();
  door::FossilPurgeOutput();
  EXPECT_EQ(platform::ClockNow(), start) << "no break: returns at once";

  door::state.ModemRa[door::modemra::kSendBreak] = 1;
  start = platform::ClockNow();
  door::FossilPurgeOutput();
  int64_t took_ms = (platform::ClockNow() - start) / 1000000;
  EXPECT_GE(took_ms, 500);
  EXPECT_LT(took_ms, 600);
  EXPECT_TRUE(door::CarrierDetected());
}

TEST_F(SerialLine, PurgeDropsTextNotYetHandedToTheDriver) {
  door::BeginLineBatch();
  door::FossilSendString("never");
  door::FossilPurgeOutput();
  door::EndLineBatch();
  door::FossilSendString("sent");
  EXPECT_EQ(LineBytes(), "sent");
}

TEST_F(SerialLine, ReceivedBytesAreReadInOrder) {
  CallerSends("hi");
  ASSERT_TRUE(door::FossilCharReady());
  EXPECT_EQ(door::FossilReadChar(), 'h');
  EXPECT_EQ(door::FossilReadChar(), 'i');
  EXPECT_FALSE(door::FossilCharReady());
}

// The caller's line on a socketpair of its own that nobody reads, with
// small buffers: the door's text soon has to wait for the transmitter.
class StalledLine : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    door::FossilDeinit();
    platform::FossilReset();
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    line_ = fds[0];
    peer_ = fds[1];
    int small = 4096;
    setsockopt(line_, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setenv("FOSSIL_COM1", ("fd:" + std::to_string(line_)).c_str(), 1);
    ASSERT_TRUE(door::FossilInit());
  }
  void TearDown() override {
    DoorFixture::TearDown();
    close(line_);
    close(peer_);
    line_ = peer_ = -1;
  }
  static double SecondsSince(int64_t start) {
    return static_cast<double>(platform::ClockNow() - start) / 1e9;
  }

 public:
  // The caller's end; the caller reads only when a test says so.
  static inline int peer_ = -1;

 private:
  int line_ = -1;
};

const std::string kBig(200'000, 'b');

// What the caller can read now.
std::string peer_reads() {
  std::string got;
  char buf[65536];
  for (;;) {
    pollfd p{StalledLine::peer_, POLLIN, 0};
    if (poll(&p, 1, 0) != 1) return got;
    ssize_t n = read(StalledLine::peer_, buf, sizeof buf);
    if (n <= 0) return got;
    got.append(buf, static_cast<size_t>(n));
  }
}

// A wait for room and a drain give up a line that takes nothing for a
// minute; the next poll logs the carrier as lost, once, and ends the call.
struct StallCase {
  const char* name;
  void (*wait)();
};
const StallCase kStalls[] = {
    {"room", [] { door::FossilSendString(kBig); }},
    {"drain",
     [] {
       door::FossilSendString("unread");
       door::FossilWaitDrained();
     }},
    {"display file end",
     [] {
       door::FossilSendString(kBig.substr(0, 20'000));
       door::FossilWaitDrainedOr(nullptr);
     }},
};

TEST_F(StalledLine, AMinuteWithoutAByteTakenLosesTheLine) {
  for (const StallCase& c : kStalls) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    int64_t start = platform::ClockNow();
    c.wait();
    EXPECT_GE(SecondsSince(start), 60.0);
    EXPECT_LT(SecondsSince(start), 61.0);
    EXPECT_FALSE(door::CarrierDetected());
    EXPECT_EQ(HaltCodeOf([] { door::DoorKeyPressed(); }), 0);
    std::string log = LogText();
    ASSERT_NE(log.find("Carrier lost."), std::string::npos);
    EXPECT_EQ(log.find("Carrier lost."), log.rfind("Carrier lost.")) << "once";
  }
}

// The time left runs out while the door waits for room: the parting text
// joins the queue, its drain gives the line up within the minute, and the
// call ends with no time left.
TEST_F(StalledLine, TheTimeLimitEndsAWaitForRoom) {
  textutil::SetWord(door::state.ExitInfo, door::exitinfo::kTimeLeft, 1);
  door::DoorKeyPressed();  // the tick count starts
  door::SetMinuteTicks(door::kTicksPerMinute - 10 * 18);
  int64_t start = platform::ClockNow();
  EXPECT_EQ(HaltCodeOf([] { door::FossilSendString(kBig); }), 0);
  EXPECT_LT(SecondsSince(start), 61.0);
  EXPECT_EQ(textutil::GetWord(door::state.ExitInfo, door::exitinfo::kTimeLeft), 0);
  EXPECT_NE(LogText().find("Carrier lost."), std::string::npos);
}

// The sysop's keys are dispatched inside the wait: the hang-up ends it at
// once.
TEST_F(StalledLine, TheSysopHangsUpDuringAWaitForRoom) {
  door::InstallDefaultSysopKeys();
  platform::PushKeys(std::string("\0\x23", 2));  // Alt-H
  int64_t start = platform::ClockNow();
  door::FossilSendString(kBig);
  EXPECT_LT(SecondsSince(start), 1.0);
  EXPECT_FALSE(door::CarrierDetected());
  EXPECT_EQ(HaltCodeOf([] { door::DoorKeyPressed(); }), 0);
  EXPECT_NE(LogText().find("Carrier lost."), std::string::npos);
}

// Text written from inside the wait (by a sysop key, which then plays the
// caller reading everything) goes out after all that was already waiting.
std::string read_by_handler;
void write_then_read_all() {
  door::Write("[sysop]");
  for (int round = 0; round < 100000 && read_by_handler.size() < kBig.size() + 7; ++round) {
    read_by_handler += peer_reads();
    platform::FossilService();
    door::FossilStatus();  // hands the held text over as room comes
  }
}

TEST_F(StalledLine, TextWrittenDuringTheWaitQueuesBehind) {
  read_by_handler.clear();
  door::SetSysopKey(0x2E, write_then_read_all);  // Alt-C
  platform::PushKeys(std::string("\0\x2E", 2));
  door::FossilSendString(kBig);
  EXPECT_TRUE(door::CarrierDetected());
  EXPECT_EQ(read_by_handler.size(), kBig.size() + 7);
  EXPECT_TRUE(read_by_handler == kBig + "[sysop]") << "order";
}

// At the end of the call the drain is bounded in all: a minute, or a
// second when the sysop ended the call; either way the line is logged.
TEST_F(StalledLine, TheDrainAtTheEndIsBounded) {
  struct EndCase {
    bool hurried;
    double seconds;
  };
  for (EndCase c : {EndCase{false, 60.0}, EndCase{true, 1.0}}) {
    SCOPED_TRACE(c.hurried ? "after Alt-Q" : "after Quit");
    TearDown();
    SetUp();
    door::FossilSendString("unread");
    door::state.DoorActive = false;  // in the exit procedure
    door::SetHurriedEnd(c.hurried);
    int64_t start = platform::ClockNow();
    door::FossilDrainBeforeEnd();
    EXPECT_GE(SecondsSince(start), c.seconds);
    EXPECT_LT(SecondsSince(start), c.seconds + 0.5);
    EXPECT_FALSE(door::CarrierDetected());
    EXPECT_NE(LogText().find("Carrier lost."), std::string::npos);
  }
}

// A caller who reads gets everything before the drain ends; no line is
// given up.
TEST_F(StalledLine, ADrainEndsOnceTheCallerHasReadEverything) {
  door::FossilSendString("read in time");
  std::string got;
  for (int round = 0; round < 100 && got.size() < 12; ++round) {
    platform::FossilService();
    got += peer_reads();
  }
  door::FossilWaitDrained();
  EXPECT_EQ(got, "read in time");
  EXPECT_TRUE(door::CarrierDetected());
  EXPECT_EQ(LogText(), "");
}

// An animation frame is drawn only when the line has sent what went
// before, or has held it for no longer than a caller's program takes to
// come round and read; a local call never waits.
TEST_F(StalledLine, FramesWaitForALineThatHasSentWhatWentBefore) {
  EXPECT_TRUE(door::LineFreeForFrame()) << "idle";
  door::FossilSendString("frame one");
  platform::FossilService();
  EXPECT_TRUE(door::LineFreeForFrame()) << "just sent";
  usleep(150'000);
  EXPECT_FALSE(door::LineFreeForFrame()) << "still not taken";
  EXPECT_EQ(peer_reads(), "frame one");
  bool free = false;
  for (int i = 0; i < 100 && !free; ++i) {
    usleep(2'000);
    free = door::LineFreeForFrame();
  }
  EXPECT_TRUE(free) << "taken";
  GoLocal();
  EXPECT_TRUE(door::LineFreeForFrame()) << "a local call";
}

// A line that has taken its frames in time gets the next few without being
// asked, but once it stops reading, what it is given unasked stays within a
// few frames, and a line found holding bytes is asked at every frame again.
TEST_F(StalledLine, AFastLineThatStopsReadingGetsOnlyAFewFramesMore) {
  const std::string frame(40, 'f');
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(door::LineFreeForFrame()) << "read in time, frame " << i;
    door::FossilSendString(frame);
    platform::FossilService();
    usleep(2'000);
    ASSERT_EQ(peer_reads(), frame) << i;
  }
  // The caller stops reading.
  size_t unread = 0;
  for (int i = 0; i < 12; ++i) {
    if (door::LineFreeForFrame()) {
      door::FossilSendString(frame);
      platform::FossilService();
      unread += frame.size();
    }
    usleep(110'000);
  }
  EXPECT_GE(unread, frame.size());
  EXPECT_LE(unread, 128 + 2 * frame.size());
  EXPECT_EQ(peer_reads().size(), unread);
  EXPECT_TRUE(door::CarrierDetected());
}

}  // namespace
