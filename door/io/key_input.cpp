// Merged key input from the local keyboard and the caller's line, the
// dispatch of the sysop's hot keys, the status-page keys and the inactivity
// timeout, with the default inactivity and time-left hooks.
//
// Keys wait in two buffers, LocalKeyBuffer and RemoteKeyBuffer, in the
// console's form: an extended key is 0 followed by its scan code. A buffer is
// only filled while it holds fewer than 250 characters; later keys stay in
// the console's or the driver's own buffer until some are read, so a flood
// from the line can never grow the door's memory.
//
// Each poll (DoorKeyPressed) is also the door's heartbeat: the periodic check
// runs first and may end the program, and the idle time is checked last.
#include "door/door.h"
#include "platform/platform.h"

namespace door {

namespace {

constexpr size_t kBufferFill = 250;
constexpr int kNextBytePolls = 255;  // polls for the byte after a NUL
constexpr int kEscPolls = 10;        // polls for the byte after an ESC
constexpr unsigned kEscPauseMs = 10;

constexpr uint8_t kF1 = 0x3B, kF7 = 0x41, kF8 = 0x42, kF9 = 0x43, kF10 = 0x44;

// Runs a sysop key handler with the dispatch closed and the stop keys put
// aside, so that the handler's own output cannot be stopped and no second
// handler starts inside it.
void run_handler(SysopKeyHandler handler) {
  struct Guard {
    Text stop_keys;
    Guard() : stop_keys(state.StopKeys) {
      state.SysopKeysEnabled = false;
      state.StopKeys.clear();
    }
    ~Guard() {
      state.StopKeys = stop_keys;
      state.SysopKeysEnabled = true;
    }
  } guard;
  handler();
}

void poll_local() {
  if (!platform::KeyPressed() || state.LocalKeyBuffer.size() >= kBufferFill) return;
  uint8_t key = platform::ReadKey();
  if (key != 0) {
    state.LocalKeyBuffer.push_back(static_cast<char>(key));
    return;
  }
  uint8_t scan = platform::ReadKey();
  bool status_key = scan >= kF1 && scan <= kF10;
  if (!(status_key && scan != kF8 && scan != kF9)) {
    SysopKeyHandler handler = scan < kSysopKeyCount ? state.SysopKeyTable[scan] : nullptr;
    if (handler != nullptr && state.SysopKeysEnabled) {
      run_handler(handler);
    } else if (scan != kF8 && scan != kF9) {
      state.LocalKeyBuffer.push_back('\0');
      state.LocalKeyBuffer.push_back(static_cast<char>(scan));
    }
  }
  if (status_key && !state.StatusKeysLocked) ShowStatusPage(scan - 0x30);
}

// Waits briefly for the byte after an ESC: about 100 ms in all.
bool byte_after_escape() {
  for (int i = 0; i < kEscPolls; ++i) {
    if (FossilCharReady()) return true;
    platform::Delay(kEscPauseMs);
  }
  return false;
}

void check_inactivity();

// The final byte of ESC "[": no time limit, but the door stays alive while
// it waits: the periodic check (time, carrier) and the inactivity timeout
// go on, so a terminal that stops after ESC "[" cannot hold the door.
uint8_t final_after_bracket() {
  while (!FossilCharReady()) {
    DoorTick();
    check_inactivity();
    textutil::ReleaseTimeSlice();
  }
  return FossilReadChar();
}

std::string escape_sequence() {
  if (!byte_after_escape()) return "\x1B";
  uint8_t next = FossilReadChar();
  if (next != '[') return std::string{'\x1B', static_cast<char>(next)};
  uint8_t x = final_after_bracket();
  switch (x) {
    case 'A': return std::string("\0\x48", 2);  // Up
    case 'B': return std::string("\0\x50", 2);  // Down
    case 'C': return std::string("\0\x4D", 2);  // Right
    case 'D': return std::string("\0\x4B", 2);  // Left
    case 'H': return std::string("\0\x47", 2);  // Home
    case 'K': return std::string("\0\x4F", 2);  // End
    default: return std::string{'\x1B', '[', static_cast<char>(x)};
  }
}

// The control keys of BBS terminals as the extended keys they stand for.
std::string translate_remote(uint8_t b) {
  auto extended = [](uint8_t scan) { return std::string{'\0', static_cast<char>(scan)}; };
  switch (b) {
    case 0x00:  // NUL: an extended key, the scan code follows
      for (int i = 0; i < kNextBytePolls; ++i)
        if (FossilCharReady()) return std::string{'\0', static_cast<char>(FossilReadChar())};
      return {};
    case 0x01: return extended(0x73);  // Ctrl-A: Ctrl-Left
    case 0x03: return extended(0x51);  // Ctrl-C: PgDn
    case 0x06: return extended(0x74);  // Ctrl-F: Ctrl-Right
    case 0x07: return extended(0x53);  // Ctrl-G: Del
    case 0x12: return extended(0x49);  // Ctrl-R: PgUp
    case 0x16: return extended(0x52);  // Ctrl-V: Ins
    case 0x7F: return extended(0x53);  // DEL: Del
    case 0x1B: return escape_sequence();
    default: return std::string(1, static_cast<char>(b));
  }
}

// Takes one byte (or one terminal sequence) from the line. Output written
// while a sequence is collected polls again; such nested polls leave the
// line alone, so no byte of the sequence goes astray.
void poll_remote() {
  if (state.LocalMode || state.ReadingSequence) return;
  if (state.RemoteKeyBuffer.size() >= kBufferFill || !FossilCharReady()) return;
  struct Guard {
    Guard() { state.ReadingSequence = true; }
    ~Guard() { state.ReadingSequence = false; }
  } guard;
  state.RemoteKeyBuffer.append(translate_remote(FossilReadChar()));
}

void check_inactivity() {
  if (static_cast<uint16_t>(state.IdleTicks - state.IdleMark) <= kTicksPerMinute) return;
  state.IdleMark = state.IdleTicks;
  if (state.InactivityHook == nullptr || !state.InactivityHook(state.IdleTicks / kTicksPerMinute))
    return;
  WriteLog("Keyboard inactivity timeout. User disconnected.");
  FossilSetDTR(false);
  platform::Halt(0);
}

}  // namespace

bool DoorKeyPressed() {
  if (!state.DoorActive) return platform::KeyPressed();
  DoorTick();
  poll_local();
  poll_remote();
  bool result = !state.LocalKeyBuffer.empty() || !state.RemoteKeyBuffer.empty();
  if (result) {
    state.IdleTicks = 0;
    state.IdleMark = 0;
  }
  check_inactivity();
  return result;
}

// Local keys come first, but the scan code of a remote extended key always
// follows its 0, whatever was typed locally in between.
uint8_t DoorReadKey() {
  if (!state.DoorActive) return platform::ReadKey();
  for (;;) {
    while (!DoorKeyPressed()) textutil::ReleaseTimeSlice();
    bool remote = (state.RemotePair && !state.RemoteKeyBuffer.empty()) || state.LocalKeyBuffer.empty();
    std::string& buffer = remote ? state.RemoteKeyBuffer : state.LocalKeyBuffer;
    if (buffer.empty()) continue;
    uint8_t key = static_cast<uint8_t>(buffer.front());
    buffer.erase(buffer.begin());
    if (remote) state.RemotePair = key == 0 && !buffer.empty();
    state.LastKeyLocal = !remote;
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

bool DefaultInactivityHook(int minutes) {
  if (minutes == 3) {
    WriteLn(GetLangText(67) + "\x07");
    return false;
  }
  if (minutes == 4) {
    WriteLn(GetLangText(66) + "\x07");
    FossilWaitDrained();
    return true;
  }
  return false;
}

void DefaultTimeWarningHook(int minutes) {
  if (minutes >= 1 && minutes <= 3) {
    WriteLn(GetLangText(65) + " " + textutil::IntToText(minutes) + " " + GetLangText(40) + "!\x07");
  } else if (minutes == 0) {
    WriteLn(GetLangText(64));
    FossilWaitDrained();
  }
}

}  // namespace door
