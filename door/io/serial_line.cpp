// The caller's line: a thin layer over the FOSSIL driver of the platform.
//
// ComPort names the driver's port (0 = COM1); 255 means there is no port and
// every operation here is idle. Text for the caller is sent only while
// carrier is present and the call is not local; anything else is dropped
// without notice, because faults of the caller's line are silent.
//
// Line batches: the output pipeline hands the caller its text a few bytes at
// a time, in the order the bytes have to arrive, with attribute and cursor
// sequences of the screen operations in between. Between BeginLineBatch and
// EndLineBatch every such piece is appended to LinePending, and the whole
// run goes to the driver as one block transmit after a single status read.
// Any other use of the line (status, receive, DTR, purge, drain) first hands
// the pending text over, so the order of events on the line never changes.
//
// For a caller on UTF-8 the text is translated as it enters the line, and
// the bytes read from it are decoded (line_charset.cpp).
#include <string>

#include "door/call/ra_records.h"
#include "door/door.h"
#include "platform/platform.h"

namespace door {

namespace {

constexpr uint16_t kNoPort = 255;
constexpr unsigned kBreakMs = 250;

bool no_port() { return state.ComPort == kNoPort; }

bool may_send(uint16_t status) {
  return (status & platform::kStatusCarrier) != 0 && !state.LocalMode;
}

// Hands the pending batch to the driver: one status read, one block.
void push_pending() {
  if (state.LinePending.empty()) return;
  std::string out;
  out.swap(state.LinePending);
  if (no_port()) return;
  if (may_send(platform::FossilPortStatus(state.ComPort)))
    platform::FossilTransmitBlock(state.ComPort, out);
}

bool send_break_switch() { return state.ModemRa[modemra::kSendBreak] != 0; }

}  // namespace

void SetComPort(uint16_t port) { state.ComPort = port; }

bool FossilInit() {
  if (no_port()) return false;
  if (platform::FossilInitPort(state.ComPort) == platform::kFossilSignature) return true;
  StartupStop("Unable to initialize fossil driver!!");
  Write("\x07\x07\x07");
  platform::Halt(0);
}

void FossilDeinit() {
  if (no_port()) return;
  push_pending();
  platform::FossilDeinitPort(state.ComPort);
}

uint16_t FossilStatus() {
  if (no_port()) return 0;
  push_pending();
  return platform::FossilPortStatus(state.ComPort);
}

void FossilSendChar(uint8_t ch) {
  if (no_port() || state.LocalMode) return;
  if (LineTranslates()) return FossilSendString(std::string_view(reinterpret_cast<char*>(&ch), 1));
  if (state.LineBatchDepth > 0) {
    state.LinePending.push_back(static_cast<char>(ch));
    return;
  }
  if (may_send(platform::FossilPortStatus(state.ComPort))) platform::FossilTransmit(state.ComPort, ch);
}

void FossilSendString(std::string_view s) {
  if (s.empty() || no_port() || state.LocalMode) return;
  std::string translated;
  if (LineTranslates()) s = translated = ToLineCharset(s);
  if (state.LineBatchDepth > 0) {
    state.LinePending.append(s);
    return;
  }
  if (may_send(platform::FossilPortStatus(state.ComPort))) platform::FossilTransmitBlock(state.ComPort, s);
}

uint8_t FossilReadChar() {
  if (no_port()) return 0;
  push_pending();
  if (LineDecodes()) return LineReadByte();
  return platform::FossilReceive(state.ComPort);
}

bool FossilCharReady() {
  if (LineDecodes()) return LineByteReady();
  return (FossilStatus() & platform::kStatusDataReady) != 0;
}

bool CarrierDetected() { return (FossilStatus() & platform::kStatusCarrier) != 0; }

// Waits without a time limit: only an empty transmitter or the loss of
// carrier ends it. The waits give the processor back and let the driver
// write.
void FossilWaitDrained() {
  if (no_port()) return;
  constexpr uint16_t kMask = platform::kStatusTxEmpty | platform::kStatusCarrier;
  while ((FossilStatus() & kMask) == platform::kStatusCarrier) textutil::ReleaseTimeSlice();
}

// Throws the caller's pending output away, the batch not yet handed over
// included; then, when the modem configuration asks for it, a break of a
// quarter second followed by a quarter second of quiet.
void FossilPurgeOutput() {
  if (no_port()) return;
  state.LinePending.clear();
  platform::FossilPurgeTransmit(state.ComPort);
  if (!send_break_switch()) return;
  platform::FossilBreak(state.ComPort, true);
  platform::Delay(kBreakMs);
  platform::FossilBreak(state.ComPort, false);
  platform::Delay(kBreakMs);
}

void FossilSetDTR(bool on) {
  if (no_port()) return;
  push_pending();
  platform::FossilDtr(state.ComPort, on);
}

void BeginLineBatch() { ++state.LineBatchDepth; }

void EndLineBatch() {
  if (state.LineBatchDepth > 0) --state.LineBatchDepth;
  if (state.LineBatchDepth == 0) push_pending();
}

}  // namespace door
