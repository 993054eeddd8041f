// A door in the middle of a call, for in-process tests of the door library.
//
// SetUp gives every test a clean door: ResetDoorState, a headless console
// (blank, attribute 07h, full window), TextUtilsInit, the test clock at 12:00 local time,
// BBS records of the right sizes, and the caller's line on a socketpair,
// configured as FOSSIL_COM1=fd:N and opened with FossilInit. The door is
// active with its text device installed, the default hooks are set, no
// status line is shown (StatusPage 10) and the caller has an ANSI terminal.
// The sysop key table is empty; a test installs what it needs.
//
// The test plays the caller through CallerSends and LineBytes, and the sysop
// through platform::PushKeys; the local screen is read from video memory.
// A reader thread takes everything the line delivers as it comes, the way a
// terminal does, so waits for a drained transmitter end as on a real line.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "door/door.h"
#include "platform/platform.h"

namespace doortest {

class DoorFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

 public:
  // The caller's terminal type.
  static void UseAnsi();
  static void UseAvatar();
  static void UsePlain();

 protected:
  // A local call: no line, LocalMode set.
  void GoLocal();

  // Bytes the caller's terminal sends; the driver has them on return.
  void CallerSends(std::string_view bytes);
  // Everything the caller has received since the last call (the driver is
  // made to write out what it holds first).
  std::string LineBytes();
  // The caller hangs up: the line's peer is closed.
  void CallerHangsUp();

  // Local screen, 1-based: the 80 characters of a row, one cell.
  static std::string Row(int y);
  static uint8_t CharAt(int x, int y);
  static uint8_t AttrAt(int x, int y);
  // The cursor, 1-based screen coordinates.
  static int CursorX();
  static int CursorY();

  // Moves the test clock on.
  static void AdvanceSeconds(double seconds);

  // The log file the door writes to in this test, and its contents.
  std::string LogPath() const { return dir_ + "/TEST.LOG"; }
  std::string LogText() const;
  // A scratch directory for the test's files, with a trailing "/".
  std::string Dir() const { return dir_ + "/"; }

  int caller_fd_ = -1;
  int line_fd_ = -1;
  std::string dir_;

 private:
  void StopReader();
  std::thread reader_;
  std::mutex received_mutex_;
  std::string received_;
};

// Runs body, which is expected to end the program; returns the exit code,
// or -1 when body returned normally.
template <typename F>
int HaltCodeOf(F&& body) {
  try {
    body();
  } catch (const platform::HaltSignal& h) {
    return h.code;
  }
  return -1;
}

// Printable form of bytes for failure messages: control bytes as <1B>.
std::string Visible(std::string_view bytes);

}  // namespace doortest
