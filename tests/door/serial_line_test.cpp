// The caller's line through the FOSSIL driver: no port, local calls, carrier
// loss, a missing driver, purging with and without a break, DTR.
#include <gtest/gtest.h>

#include <string>

#include "door/call/ra_records.h"
#include "door/door.h"
#include "platform/platform.h"
#include "support/door_fixture.h"

namespace {

using doortest::DoorFixture;
using doortest::HaltCodeOf;

class SerialLine : public DoorFixture {};

// With no port the sends are dropped and the reads give 0, and FossilInit returns false instead of
// halting. The last three calls have no result to check; they only have to return.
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
  // The second BeginLineBatch comes before the first EndLineBatch, so "g" lies in an inner batch
  // and "h" goes out after that one ends but while the outer one is still open. The bytes must
  // keep their order across all of these.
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
  // With local mode off again, the single '.' shows that the line still works and that the earlier
  // text was dropped, not held back for later.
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
  // The count is taken beforehand, so only the bells rung by the failed start are compared.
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
  // The clock counts nanoseconds, so dividing the difference by 1000000 gives milliseconds. The
  // break may not cost the call its carrier.
  start = platform::ClockNow();
  door::FossilPurgeOutput();
  int64_t took_ms = (platform::ClockNow() - start) / 1000000;
  EXPECT_GE(took_ms, 500);
  EXPECT_LT(took_ms, 600);
  EXPECT_TRUE(door::CarrierDetected());
}

TEST_F(SerialLine, PurgeDropsTextNotYetHandedToTheDriver) {
  // The open batch holds "never" back, so the purge still finds it on the door's side and
  // EndLineBatch has nothing left to send.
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

}  // namespace
