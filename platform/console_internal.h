// What the console's pieces (console.cpp, console_video.cpp,
// console_glyphs.cpp, presenter.cpp, terminal_input.cpp, keydecode.cpp,
// wait.cpp, halt.cpp) tell each other. Nothing outside platform/ includes
// this header.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace platform::internal {

// console_video.cpp
// Video memory itself; everything outside console*.cpp uses the functions
// in platform.h.
extern uint8_t video[kVideoBytes];
// The two bytes of cell (x, y), both from 0, on the screen.
inline uint8_t* cell_bytes(int x, int y) {
  return video + static_cast<size_t>(CellNumber(x, y)) * 2;
}

// console_glyphs.cpp
// The glyph a PC screen shows for each byte of code page 437 (00h blank).
extern const char32_t kCp437Glyphs[257];

// presenter.cpp
// Absolute clock time at which the presenter next needs a turn (a pending
// ESC times out, or dirty cells are due); INT64_MAX when nothing is due.
int64_t console_deadline();
// Redraws when cells are dirty and the last redraw is ~20 ms old. Cheap
// enough to call on every console write.
void present_if_due();
// Rings the terminal's bell (nothing when headless).
void ring_bell();
// Puts the terminal's modes back from a fatal-signal handler (only
// async-signal-safe calls).
void emergency_restore();
// The terminal stopped answering (hung up, closed): the presenter carries
// on headless.
void terminal_lost();

// terminal_input.cpp
// The keys typed on the presenter's terminal, read from a non-blocking
// descriptor of their own on it. Starting opens that descriptor on the
// terminal's path (false when it does not open); stopping closes it. While
// held (the terminal given to another program) nothing is read.
bool start_terminal_input(const char* path);
void stop_terminal_input();
void hold_terminal_input(bool held);
// The descriptor the waits watch; -1 when there is none or it is held.
int terminal_input_fd();
// Reads whatever the terminal sent (never blocks), decodes it into
// console.keys and lets a lone ESC through once its timeout passed. After a
// wait (waited true) the terminal is read when the wait saw it readable;
// outside one it is read at most every few milliseconds.
void read_terminal_input(bool waited, bool readable = true);
// The clock time at which a pending ESC becomes the Esc key; INT64_MAX when
// none is pending.
int64_t terminal_input_deadline();

// keydecode.cpp
// How long a lone ESC waits for the rest of a sequence.
constexpr int64_t kEscTimeoutNs = 50 * 1000000LL;

// wait.cpp
// Sleeps until the clock reaches deadline_ns, keeping the terminal and the
// caller's line serviced. Under the test clock it moves the clock there.
void wait_until(int64_t deadline_ns);

// halt.cpp
// Ends the program through Halt(0) when a termination signal arrived and has
// not been acted on yet.
void check_terminate();

}  // namespace platform::internal
