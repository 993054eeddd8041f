// Shared pieces of the toolkit's tests: a fresh headless screen and toolkit,
// keys as the keyboard delivers them, reading cells back, and a snapshot of
// the screen at every key the toolkit waits for.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "formkit/formkit.h"
#include "platform/platform.h"

namespace formtest {

constexpr uint8_t kFill = 250;

// Keys as the keyboard queue holds them.
inline std::string Ext(uint8_t scan) { return std::string(1, '\0') + static_cast<char>(scan); }
const std::string kF10 = Ext(68), kUp = Ext(72), kDown = Ext(80), kLeft = Ext(75), kRight = Ext(77),
                  kHome = Ext(71), kEnd = Ext(79), kPgUp = Ext(73), kPgDn = Ext(81), kIns = Ext(82),
                  kDel = Ext(83), kShiftTab = Ext(15), kAltE = Ext(18), kAltD = Ext(32);
const std::string kEsc = "\x1B", kTab = "\t", kEnter = "\r", kBackspace = "\b";

// The screen at each key the toolkit read, and whether the keys ran out.
struct Recorder {
  std::vector<std::string> rows24;  // row 24 as text, one per key read
  bool ran_out = false;
};
inline Recorder recorder;

inline std::string RowText(int y, int x1 = 1, int x2 = 80) {
  std::string out;
  for (int x = x1; x <= x2; ++x) out += static_cast<char>(platform::CellAt(x - 1, y - 1).ch);
  return out;
}

inline uint8_t AttrAt(int x, int y) { return platform::CellAt(x - 1, y - 1).attr; }

// Records row 24 at every key read; when the test's keys run out it ends
// the edit with Esc instead of waiting for ever.
inline void RecordingIdle() {
  if (platform::console.keys.empty()) {
    recorder.ran_out = true;
    if (formkit::toolkit.TablesCreated && formkit::toolkit.Tables[formkit::toolkit.CurrentTable])
      formkit::toolkit.Tables[formkit::toolkit.CurrentTable]->EscapeAllowed = true;
    platform::PushKeys(kEsc);
  }
  recorder.rows24.push_back(RowText(24));
}

inline void FreshScreen() {
  platform::ResetConsole();
  platform::UseTestClock(1000000000LL * 1000000);
  platform::ExitCode = 0;
  platform::ErrorAddr = 0;
  formkit::ResetToolkit();
  formkit::VideoSetup();
  formkit::MouseSetup();
  formkit::ScreenSetup();
  formkit::toolkit.IdleHook = RecordingIdle;
  recorder = Recorder{};
}

// Runs f and returns the Halt code, or -1 when it returned normally.
inline int HaltCode(const std::function<void()>& f) {
  try {
    f();
  } catch (const platform::HaltSignal& h) {
    return h.code;
  }
  return -1;
}

inline std::string Fill(int n) {
  return std::string(static_cast<size_t>(n), static_cast<char>(kFill));
}

}  // namespace formtest
