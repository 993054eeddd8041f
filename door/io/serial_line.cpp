// The caller's line: a thin layer over the FOSSIL driver of the platform.
//
// The port names the driver's port (0 = COM1); 255 means there is no port and
// every operation here is idle. Text for the caller is sent only while
// carrier is present and the call is not local; anything else is dropped
// without notice, because faults of the caller's line are silent.
//
// Line batches: the output pipeline hands the caller its text a few bytes at
// a time, in the order the bytes have to arrive, with attribute and cursor
// sequences of the screen operations in between. Between BeginLineBatch and
// EndLineBatch every such piece is appended to the pending text, and the whole
// run goes to the driver as one block transmit after a single status read.
// Any other use of the line (status, receive, DTR, purge, drain) first hands
// the pending text over, so the order of events on the line never changes.
//
// Waiting for the transmitter: the driver takes what its buffer has room
// for; the rest stays pending and the door waits for room (or, for a
// drain, for the line to be empty). Such a wait is a heartbeat of its own:
// it polls the keys as every key wait does, so time left, inactivity,
// carrier, signals and the sysop's keys can end the call from inside it.
// Text written meanwhile (a warning, a sysop key's output) joins the end of
// the pending text, behind what was already waiting, and is sent by the wait.
// A line that takes no byte for kLinePatienceNs is given up as lost. The
// waits at the end of the call are bounded in all as well, and when the
// sysop or a termination signal ends the program, they give the line only
// kHurriedEndNs: the node goes back to the BBS whether or not the caller
// reads. A wait sleeps until the line's descriptor has room again, or, while
// only the system's queue holds bytes (which no descriptor event announces
// having gone), for the time they take at the line's pace, so a drain sees
// the empty transmitter within a millisecond or two of it; never past the
// next moment the door's time keeping needs a poll.
//
// Animations ask LineFreeForFrame before each frame: a frame is drawn only
// when the line has sent what went before, so a slow line never carries
// stale frames ahead of what a key brings. A line slower than its frames is
// asked at every frame; one that has shown it takes them in time is asked
// once per kUnaskedBytes, and the polls in between read its status without
// asking the system for its queue.
//
// For a caller on UTF-8 the text is translated as it enters the line, and
// the bytes read from it are decoded (line_charset.cpp).
//
// While the text device prepares a text, every byte it hands over here is
// also copied to its record, as it was before translation (RecordLineText).
#include <algorithm>
#include <string>

#include "door/door.h"
#include "door/door_internal.h"
#include "platform/platform.h"

namespace door {

namespace {

constexpr uint16_t kNoPort = 255;
constexpr unsigned kBreakMs = 250;
// A modem's worth of patience: a line that takes no byte for a minute is
// lost.
constexpr int64_t kLinePatienceNs = 60'000'000'000;
// What the line gets to take its last bytes when the sysop or a signal
// ends the program.
constexpr int64_t kHurriedEndNs = 1'000'000'000;
// The sysop's keys that cut the wait at the end of the call short.
constexpr uint8_t kAltQ = 0x10, kAltH = 0x23;
// How long (in real time) a line may have been busy and still count as
// free for the next animation frame: time for a caller's program to come
// round and read what it was sent (a relay, a terminal under load), less
// than a modem takes for one frame. On a 2400 bps line the frames sent
// ahead of a key come to well under a second.
constexpr int64_t kFrameGraceNs = 100'000'000;
// A line found empty at each of the last kFastLooks looks for a frame takes
// its frames well within a frame's time. Until kUnaskedBytes more went to
// it, the frames go without asking the system again and the polls read the
// line's status without asking for its queue: a line that then stops
// taking bytes holds at most that much ahead of a key. A line slower than
// its frames (found holding bytes at every other look), and one given more
// than a few frames, is asked as before.
constexpr int kFastLooks = 2;
constexpr uint64_t kUnaskedBytes = 128;

// The line's state, written here only. pending is the text for the caller
// that the door still holds, in order: a batch being collected (it reaches
// the driver in one block), or what the driver had no room for yet.
// wait_depth counts the transmitter waits in progress; output written from
// inside one (the heartbeat it runs) only joins the queue. moved_at: when
// the outermost wait last saw the line take bytes (written handed to the
// system, queued still held by it). hurried_end: the sysop ended the call,
// so its end gives the line only a moment to take what is left. handed
// counts the bytes handed to the driver; handed_at_look and empty_looks are
// LineFreeForFrame's: the count at its last look at the system's queue and
// how many looks in a row found the line empty. The port
// is 16 bits: a DORINFO1.DEF port of 0 gives 0FFFFh, a port no driver
// serves.
struct SerialLine {
  uint16_t port = kNoPort;
  int batch_depth = 0;
  std::string pending;
  int wait_depth = 0;
  int64_t moved_at = 0;
  uint64_t written = 0;
  size_t queued = 0;
  bool hurried_end = false;
  std::string* record = nullptr;
  uint64_t handed = 0;
  uint64_t handed_at_look = 0;
  int empty_looks = 0;
};

SerialLine line;

bool no_port() { return line.port == kNoPort; }

bool may_send(uint16_t status) {
  return (status & platform::kStatusCarrier) != 0 && !state.LocalMode;
}

// Hands the held text to the driver as far as its buffer has room; never
// waits.
void hand_over() {
  if (line.pending.empty()) return;
  size_t taken = platform::FossilWriteBlock(line.port, line.pending);
  line.handed += taken;
  line.pending.erase(0, taken);
}

// The line has shown it takes frames in time, and no more than a few went
// to it since it was last asked (see kUnaskedBytes).
bool unasked() {
  return line.empty_looks >= kFastLooks && line.handed - line.handed_at_look <= kUnaskedBytes;
}

// The status word for the polls and the sends; the waits ask the system.
uint16_t line_status() {
  return unasked() ? platform::FossilLineStatus(line.port) : platform::FossilPortStatus(line.port);
}

enum class Goal { kRoom, kDrained };

// Whether the line took bytes since the last look; remembers the time it
// last did.
void watch_progress(int64_t now) {
  platform::FossilOutput out = platform::FossilOutputState(line.port);
  if (out.written != line.written || out.queued < line.queued || now < line.moved_at)
    line.moved_at = now;
  line.written = out.written;
  line.queued = out.queued;
}

// The exit procedure polls no keys: the sysop's hang-up or quit key at the
// console is looked for here. Other keys are of no use any more.
bool sysop_cuts_short() {
  while (platform::KeyPressed()) {
    if (platform::ReadKey() != 0) continue;
    uint8_t scan = platform::ReadKey();
    if (scan == kAltH) platform::FossilDtr(line.port, false);
    if (scan == kAltH || scan == kAltQ) return true;
  }
  return false;
}

void give_up_line(bool log) {
  platform::FossilLineLost(line.port);
  line.pending.clear();
  if (log) WriteLog("Carrier lost.");
}

// Waits until the driver has taken the held text (kRoom) or the line is
// empty (kDrained), stop() is true, or carrier is gone. A line that takes
// no byte for kLinePatienceNs is given up; the next poll logs it. During
// the call the wait polls the keys (stop does, when given). A wait inside a
// poll (a hook's text, a sysop key's work) and an ending wait (the drain
// before the end) look at the local keyboard only: the poll around them
// counts the time. Ending waits and every wait of the exit procedure are
// bounded in all and log the line they give up themselves.
void wait_line(Goal goal, bool (*stop)(), bool ending) {
  struct Depth {
    Depth() {
      if (line.wait_depth++ > 0) return;
      line.moved_at = platform::ClockNow();
      platform::FossilOutput out = platform::FossilOutputState(line.port);
      line.written = out.written;
      line.queued = out.queued;
    }
    ~Depth() { --line.wait_depth; }
  } depth;
  bool in_exit = !state.DoorActive;
  ending = ending || in_exit;
  bool hurried = line.hurried_end || platform::TerminateReceived();
  int64_t limit = ending ? (hurried ? kHurriedEndNs : kLinePatienceNs) : 0;
  int64_t start = platform::ClockNow();
  // The line has taken what the wait is for, or carrier is gone.
  auto settled = [goal] {
    hand_over();
    uint16_t status = platform::FossilPortStatus(line.port);
    if (!(status & platform::kStatusCarrier)) {
      line.pending.clear();
      return true;
    }
    return line.pending.empty() &&
           (goal == Goal::kRoom || (status & platform::kStatusTxEmpty) != 0);
  };
  for (;;) {
    if (settled()) return;
    if (stop != nullptr && stop()) return;
    int64_t now = platform::ClockNow();
    watch_progress(now);
    bool stalled = now - line.moved_at >= kLinePatienceNs;
    bool over = limit > 0 && (now - start >= limit || now < start);
    bool cut = in_exit && (platform::TerminateRequested() || sysop_cuts_short());
    if (stalled || over || cut) {
      give_up_line(ending);
      return;
    }
    // Room in the driver's buffer wakes the wait through the line's
    // descriptor; bytes only the system holds are looked for again when
    // they should have gone.
    int64_t nap = goal == Goal::kDrained ? platform::FossilDrainNapNs(line.port) : 0;
    if (in_exit) {
      platform::ReleaseTimeSliceInExit(nap > 0 ? now + nap : 0);
      continue;
    }
    if (stop == nullptr) {
      if (ending || InKeyPoll()) {
        PollLocalKeys();
      } else {
        DoorKeyPressed();
      }
      // The poll may have ended the wait's reason (a sysop key that hangs
      // up, a hook that reads the line).
      if (settled()) return;
    }
    int64_t next = line.moved_at + kLinePatienceNs;
    if (limit > 0) next = std::min(next, start + limit);
    if (nap > 0) next = std::min(next, now + nap);
    DoorIdle(next);
  }
}

// Hands the pending text to the driver after one status read; what does
// not fit is waited for, unless a wait is already running (it sends it) or
// the caller may not wait: the end of a batch runs from a destructor, where
// the wait's key poll must not end the program. What stays is sent by the
// next use of the line, the door's poll after the statement at the latest.
void push_pending(bool may_wait = true) {
  if (line.pending.empty()) return;
  if (no_port() || !may_send(line_status())) {
    line.pending.clear();
    return;
  }
  hand_over();
  if (!line.pending.empty() && may_wait && line.wait_depth == 0)
    wait_line(Goal::kRoom, nullptr, false);
}

}  // namespace

void SetComPort(uint16_t port) { line.port = port; }

uint16_t ComPort() { return line.port; }

void SetHurriedEnd(bool hurried) { line.hurried_end = hurried; }

bool LineHoldsText() { return !line.pending.empty() && line.batch_depth == 0; }

void ResetSerialLine() { line = SerialLine{}; }

bool FossilInit() {
  if (no_port()) return false;
  if (platform::FossilInitPort(line.port) == platform::kFossilSignature) return true;
  StartupStop("Unable to initialize fossil driver!!");
  Write("\x07\x07\x07");
  platform::Halt(0);
}

void FossilDeinit() {
  if (no_port()) return;
  push_pending();
  platform::FossilDeinitPort(line.port);
}

uint16_t FossilStatus() {
  if (no_port()) return 0;
  push_pending();
  return line_status();
}

void RecordLineText(std::string* into) { line.record = into; }

void FossilSendChar(uint8_t ch) {
  // A translated byte goes through FossilSendString, which records it.
  bool sent = !no_port() && !state.LocalMode;
  if (line.record != nullptr && !(sent && LineTranslates()))
    line.record->push_back(static_cast<char>(ch));
  if (!sent) return;
  if (LineTranslates()) return FossilSendString(std::string_view(reinterpret_cast<char*>(&ch), 1));
  line.pending.push_back(static_cast<char>(ch));
  if (line.batch_depth == 0) push_pending();
}

void FossilSendString(std::string_view s) {
  if (line.record != nullptr) line.record->append(s);
  if (s.empty() || no_port() || state.LocalMode) return;
  std::string translated;
  if (LineTranslates()) s = translated = ToLineCharset(s);
  line.pending.append(s);
  if (line.batch_depth == 0) push_pending();
}

uint8_t FossilReadChar() {
  if (no_port()) return 0;
  push_pending();
  if (LineDecodes()) return LineReadByte();
  return platform::FossilReceive(line.port);
}

bool FossilCharReady() {
  if (LineDecodes()) return LineByteReady();
  return (FossilStatus() & platform::kStatusDataReady) != 0;
}

bool CarrierDetected() { return (FossilStatus() & platform::kStatusCarrier) != 0; }

// Waits until the line is empty, carrier is gone, or the line is given up
// after taking nothing for a minute. The key polls go on meanwhile.
void FossilWaitDrained() {
  if (no_port()) return;
  wait_line(Goal::kDrained, nullptr, false);
}

void FossilWaitDrainedOr(bool (*stop)()) {
  if (no_port()) return;
  wait_line(Goal::kDrained, stop, false);
}

void FossilDrainBeforeEnd() {
  if (no_port()) return;
  wait_line(Goal::kDrained, nullptr, true);
}

// Throws the caller's pending output away, the batch not yet handed over
// included; then, when the modem configuration asks for it, a break of a
// quarter second followed by a quarter second of quiet.
void FossilPurgeOutput() {
  if (no_port()) return;
  line.pending.clear();
  platform::FossilPurgeTransmit(line.port);
  if (!ModemSendsBreak()) return;
  platform::FossilBreak(line.port, true);
  platform::Delay(kBreakMs);
  platform::FossilBreak(line.port, false);
  platform::Delay(kBreakMs);
}

void FossilSetDTR(bool on) {
  if (no_port()) return;
  push_pending();
  platform::FossilDtr(line.port, on);
}

void PushLine() {
  if (no_port() || state.LocalMode || !line.pending.empty()) return;
  platform::FossilPush(line.port);
}

bool LineFreeForFrame() {
  if (no_port() || state.LocalMode) return true;
  if (!line.pending.empty()) {
    line.empty_looks = 0;
    return false;
  }
  if (unasked()) return true;
  platform::FossilOutput out = platform::FossilOutputState(line.port);
  line.empty_looks = out.held == 0 && out.queued == 0 ? line.empty_looks + 1 : 0;
  line.handed_at_look = line.handed;
  return out.busy_ns < kFrameGraceNs;
}

void BeginLineBatch() { ++line.batch_depth; }

void EndLineBatch() {
  if (line.batch_depth > 0) --line.batch_depth;
  if (line.batch_depth == 0) push_pending(false);
}

}  // namespace door
