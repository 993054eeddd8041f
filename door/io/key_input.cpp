// Merged key input from the local keyboard and the caller's line, the
// dispatch of the sysop's hot keys, the status-page keys and the inactivity
// timeout, with the default inactivity and time-left hooks.
//
// Keys wait in two buffers, one for each side, in the
// console's form: an extended key is 0 followed by its scan code. A buffer is
// only filled while it holds fewer than 250 characters; later keys stay in
// the console's or the driver's own buffer until some are read, so a flood
// from the line can never grow the door's memory.
//
// Each poll (DoorKeyPressed) is also the door's heartbeat: the periodic check
// runs first and may end the program, and the idle time is checked last.
//
// Keys from the line are decoded by time, not by reading ahead: a poll feeds
// the decoder the bytes that are there, and a key whose bytes are still
// coming (after a NUL, an ESC, ESC "[", ESC "[" and a digit, ESC "O") waits
// in key input's record with the time its last byte was taken, so terminals
// and relays may split it across reads. A NUL's scan code, the byte after
// an ESC and the byte after ESC "O" may come up to 100 ms later; after that
// a NUL is dropped, an ESC is the Escape key and ESC "O" are two keys.
// After ESC "[" the rest has no time limit.
//
// The sequences are those of ANSI and VT terminals: ESC "[" A to D, H, K
// and F, ESC "[" 1 to 6 "~" (Home, Ins, Del, End, PgUp, PgDn) and ESC "O"
// A to D, H and F (the cursor keys in application mode). A sequence the
// door does not know is its bytes as keys, and the byte that showed it
// unknown counts on its own, so it costs no following key.
//
// DEL (7Fh) is the Backspace key of UTF-8 terminals; from them it is
// Backspace, from every other caller the Del key, as a DOS terminal means
// it. Del sent as ESC "[" 3 "~" is always Del.
#include <algorithm>

#include "door/door.h"
#include "door/door_internal.h"
#include "platform/platform.h"

namespace door {

namespace {

constexpr size_t kBufferFill = 250;
// How long the rest of a key from the line may take to come: the scan code
// after a NUL, the byte after an ESC (a lone ESC is the Escape key once it
// has passed). After ESC "[" the final byte has no time limit.
constexpr int64_t kNulWindowNs = 100'000'000;
constexpr int64_t kEscWindowNs = 100'000'000;

using platform::kScanF1;
using platform::kScanF10;
using platform::kScanF8;
using platform::kScanF9;

// Language texts of the default hooks.
constexpr int kTextMinutes = 40;            // "minutes"
constexpr int kTextTimeUp = 64;             // the day's time is used up
constexpr int kTextTimeWarning = 65;        // "WARNING -- Time remaining:"
constexpr int kTextInactivityEnd = 66;      // disconnected for inactivity
constexpr int kTextInactivityWarning = 67;  // about to be disconnected

// Idle minutes after which the default inactivity hook warns, and ends the
// call; the minutes left at which the default time warning speaks.
constexpr int kIdleWarnMinutes = 3;
constexpr int kIdleEndMinutes = 4;
constexpr int kTimeWarnMinutes = 3;

// Key input's state, written here only. remote_pair: the 0 of a remote
// extended key was just read and its scan code must come next. idle_mark:
// the idle ticks at the last call of the inactivity hook. sequence: how far
// the bytes of a key from the line have come, sequence_at the clock time
// its last byte was taken, and sequence_digit the digit of ESC "[" n.
// poll_depth: key polls in progress (a poll runs hooks and sysop keys,
// which may poll or wait in turn).
struct KeyInput {
  std::string local;
  std::string remote;
  bool last_local = false;
  bool remote_pair = false;
  uint16_t idle_mark = 0;
  RemoteKeyState sequence = RemoteKeyState::kNone;
  int64_t sequence_at = 0;
  uint8_t sequence_digit = 0;
  int poll_depth = 0;
  InactivityHookFn inactivity_hook = nullptr;
  TimeWarningHookFn time_warning_hook = nullptr;
};

KeyInput input;

// Runs a sysop key handler with the dispatch closed and the stop keys put
// aside, so that the handler's own output cannot be stopped and no second
// handler starts inside it.
void run_handler(SysopKeyHandler handler) {
  struct Guard {
    Text stop_keys;
    Guard() : stop_keys(ExchangeStopKeys({})) { EnableSysopKeys(false); }
    ~Guard() {
      ExchangeStopKeys(stop_keys);
      EnableSysopKeys(true);
    }
  } guard;
  handler();
}

void poll_local() {
  if (!platform::KeyPressed() || input.local.size() >= kBufferFill) return;
  uint8_t key = platform::ReadKey();
  if (key != 0) {
    input.local.push_back(static_cast<char>(key));
    return;
  }
  uint8_t scan = platform::ReadKey();
  bool status_key = scan >= kScanF1 && scan <= kScanF10;
  if (!(status_key && scan != kScanF8 && scan != kScanF9)) {
    SysopKeyHandler handler = SysopKey(scan);
    if (handler != nullptr && SysopKeysEnabled()) {
      run_handler(handler);
    } else if (scan != kScanF8 && scan != kScanF9) {
      input.local.push_back(static_cast<char>(platform::kExtendedKey));
      input.local.push_back(static_cast<char>(scan));
    }
  }
  if (status_key && !StatusKeysLocked()) RedrawStatusPage(scan - kScanF1 + 1);
}

std::string extended(uint8_t scan) {
  return std::string{static_cast<char>(platform::kExtendedKey), static_cast<char>(scan)};
}

// The control keys of BBS terminals as the extended keys they stand for.
std::string translate_control(uint8_t b) {
  switch (b) {
    case 0x01: return extended(platform::kScanCtrlLeft);   // Ctrl-A
    case 0x03: return extended(platform::kScanPgDn);       // Ctrl-C
    case 0x06: return extended(platform::kScanCtrlRight);  // Ctrl-F
    case 0x07: return extended(platform::kScanDel);        // Ctrl-G
    case 0x12: return extended(platform::kScanPgUp);       // Ctrl-R
    case 0x16: return extended(platform::kScanIns);        // Ctrl-V
    case 0x7F:  // DEL: Backspace from a UTF-8 terminal, else the Del key
      if (LineCharsetInUse() == LineCharset::kUtf8) return "\b";
      return extended(platform::kScanDel);
    default: return std::string(1, static_cast<char>(b));
  }
}

// The key of a final letter after ESC "[" or ESC "O"; 0 for none.
uint8_t letter_scan(uint8_t x, bool bracket) {
  switch (x) {
    case 'A': return platform::kScanUp;
    case 'B': return platform::kScanDown;
    case 'C': return platform::kScanRight;
    case 'D': return platform::kScanLeft;
    case 'H': return platform::kScanHome;
    case 'F': return platform::kScanEnd;
    case 'K': return bracket ? platform::kScanEnd : 0;
    default: return 0;
  }
}

// The key of ESC "[" n "~"; 0 for none.
uint8_t tilde_scan(uint8_t digit) {
  switch (digit) {
    case '1': return platform::kScanHome;
    case '2': return platform::kScanIns;
    case '3': return platform::kScanDel;
    case '4': return platform::kScanEnd;
    case '5': return platform::kScanPgUp;
    case '6': return platform::kScanPgDn;
    default: return 0;
  }
}

void begin_sequence(RemoteKeyState next) {
  input.sequence = next;
  input.sequence_at = platform::ClockNow();
}

// One byte from the line: the keys it completes, or nothing while a key's
// bytes are still coming. The decoder's state lives in key input's record, so
// a key split across reads resumes at the next poll.
std::string decode_remote(uint8_t b) {
  RemoteKeyState was = input.sequence;
  input.sequence = RemoteKeyState::kNone;
  switch (was) {
    case RemoteKeyState::kNone:
      if (b == 0x00) {  // NUL: an extended key, the scan code follows
        begin_sequence(RemoteKeyState::kNul);
        return {};
      }
      if (b == 0x1B) {  // ESC: alone, before any byte, or before "[" or "O"
        begin_sequence(RemoteKeyState::kEsc);
        return {};
      }
      return translate_control(b);
    case RemoteKeyState::kNul:  // NUL s: the extended key s
      return extended(b);
    case RemoteKeyState::kEsc:  // ESC "[" and ESC "O" go on; ESC x is both keys
      if (b == '[') {
        input.sequence = RemoteKeyState::kEscBracket;
        return {};
      }
      if (b == 'O') {
        begin_sequence(RemoteKeyState::kEscO);
        return {};
      }
      return std::string{'\x1B', static_cast<char>(b)};
    case RemoteKeyState::kEscBracket:  // ESC "[" x, or ESC "[" n "~" begun
      if (tilde_scan(b) != 0) {
        input.sequence = RemoteKeyState::kEscBracketDigit;
        input.sequence_digit = b;
        return {};
      }
      if (uint8_t scan = letter_scan(b, true)) return extended(scan);
      return std::string{'\x1B', '[', static_cast<char>(b)};
    case RemoteKeyState::kEscBracketDigit:  // ESC "[" n "~"
      if (b == '~') return extended(tilde_scan(input.sequence_digit));
      return std::string{'\x1B', '[', static_cast<char>(input.sequence_digit)} + decode_remote(b);
    case RemoteKeyState::kEscO:  // ESC "O" x
      if (uint8_t scan = letter_scan(b, false)) return extended(scan);
      return std::string{'\x1B', 'O'} + decode_remote(b);
  }
  return {};
}

// Whether a key from the line waits for a byte that has a time limit, and
// that limit.
bool timed_sequence(int64_t& window) {
  switch (input.sequence) {
    case RemoteKeyState::kNul: window = kNulWindowNs; return true;
    case RemoteKeyState::kEsc:
    case RemoteKeyState::kEscO: window = kEscWindowNs; return true;
    default: return false;
  }
}

// With no byte waiting: a NUL whose scan code did not come in time is
// dropped, an ESC with nothing after it in time is the Escape key.
std::string remote_timeout() {
  RemoteKeyState now_in = input.sequence;
  int64_t window = 0;
  if (!timed_sequence(window)) return {};
  int64_t now = platform::ClockNow();
  // A clock set back counts as the window passed.
  if (now - input.sequence_at < window && now >= input.sequence_at) return {};
  input.sequence = RemoteKeyState::kNone;
  if (now_in == RemoteKeyState::kEsc) return "\x1B";
  if (now_in == RemoteKeyState::kEscO) return "\x1BO";
  return {};
}

// Takes one key from the line (the bytes of one key, or the end of one
// that timed out). A byte that is waiting always counts as in time: the
// door may not have polled for a while.
void poll_remote() {
  if (state.LocalMode || input.remote.size() >= kBufferFill) return;
  for (;;) {
    if (!FossilCharReady()) {
      input.remote.append(remote_timeout());
      return;
    }
    std::string keys = decode_remote(FossilReadChar());
    if (!keys.empty()) {
      input.remote.append(keys);
      return;
    }
  }
}

void check_inactivity() {
  if (static_cast<uint16_t>(IdleTicks() - input.idle_mark) <= kTicksPerMinute) return;
  input.idle_mark = IdleTicks();
  if (input.inactivity_hook == nullptr || !input.inactivity_hook(IdleTicks() / kTicksPerMinute))
    return;
  WriteLog("Keyboard inactivity timeout. User disconnected.");
  FossilSetDTR(false);
  platform::Halt(0);
}

}  // namespace

bool DoorKeyPressed() {
  if (!state.DoorActive) return platform::KeyPressed();
  // Text the last statement could not hand to the driver yet goes first,
  // so that its wait polls as a key wait does; inside this poll it could
  // only look at the local keyboard.
  if (LineHoldsText()) FossilStatus();
  struct Depth {
    Depth() { ++input.poll_depth; }
    ~Depth() { --input.poll_depth; }
  } depth;
  // A hang-up signal ends a local call as carrier loss ends a remote one.
  if (state.LocalMode && platform::HangupReceived()) {
    WriteLog("Hang-up signal.");
    platform::Halt(0);
  }
  DoorTick();
  poll_local();
  poll_remote();
  bool result = !input.local.empty() || !input.remote.empty();
  if (result) {
    SetIdleTicks(0);
    input.idle_mark = 0;
  }
  check_inactivity();
  return result;
}

void PollLocalKeys() {
  if (state.DoorActive) poll_local();
}

void DoorIdle(int64_t deadline_ns) {
  int64_t at = std::min(deadline_ns, TimeMattersAt());
  // The rest of a key from the line that has begun: its window's end turns
  // a lone ESC into the Escape key, ESC "O" into two keys, and drops a NUL.
  if (int64_t window = 0; timed_sequence(window)) at = std::min(at, input.sequence_at + window);
  textutil::ReleaseTimeSliceUntil(at);
}

// Local keys come first, but the scan code of a remote extended key always
// follows its 0, whatever was typed locally in between.
uint8_t DoorReadKey() {
  if (!state.DoorActive) return platform::ReadKey();
  for (;;) {
    while (!DoorKeyPressed()) DoorIdle();
    bool remote = (input.remote_pair && !input.remote.empty()) || input.local.empty();
    std::string& buffer = remote ? input.remote : input.local;
    if (buffer.empty()) continue;
    uint8_t key = static_cast<uint8_t>(buffer.front());
    buffer.erase(buffer.begin());
    if (remote) input.remote_pair = key == 0 && !buffer.empty();
    input.last_local = !remote;
    return key;
  }
}

uint8_t DoorWaitKeyIn(std::string_view keys) {
  for (;;) {
    uint8_t key = DoorReadKey();
    if (key == 0) DoorReadKey();
    if (keys.find(static_cast<char>(key)) != std::string_view::npos) return key;
  }
}

void UnreadKey(uint8_t key) {
  std::string& buffer = input.last_local ? input.local : input.remote;
  buffer.insert(buffer.begin(), static_cast<char>(key));
}

bool InKeyPoll() { return input.poll_depth > 0; }

uint16_t IdleMark() { return input.idle_mark; }

void ClearIdleMark() { input.idle_mark = 0; }

void SetInactivityHook(InactivityHookFn hook) { input.inactivity_hook = hook; }

void SetTimeWarningHook(TimeWarningHookFn hook) { input.time_warning_hook = hook; }

InactivityHookFn InactivityHook() { return input.inactivity_hook; }

TimeWarningHookFn TimeWarningHook() { return input.time_warning_hook; }

const std::string& LocalKeysWaiting() { return input.local; }

const std::string& RemoteKeysWaiting() { return input.remote; }

bool LastKeyLocal() { return input.last_local; }

void ResetKeyInput() { input = KeyInput{}; }

bool DefaultInactivityHook(int minutes) {
  if (minutes == kIdleWarnMinutes) {
    WriteLn(GetLangText(kTextInactivityWarning) + "\x07");
    return false;
  }
  if (minutes == kIdleEndMinutes) {
    WriteLn(GetLangText(kTextInactivityEnd) + "\x07");
    FossilDrainBeforeEnd();
    return true;
  }
  return false;
}

void DefaultTimeWarningHook(int minutes) {
  if (minutes >= 1 && minutes <= kTimeWarnMinutes) {
    WriteLn(GetLangText(kTextTimeWarning) + " " + textutil::IntToText(minutes) + " " +
            GetLangText(kTextMinutes) + "!\x07");
  } else if (minutes == 0) {
    WriteLn(GetLangText(kTextTimeUp));
    FossilDrainBeforeEnd();
  }
}

}  // namespace door
