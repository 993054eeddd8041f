// What the console's pieces (console.cpp, presenter.cpp, wait.cpp, halt.cpp)
// tell each other. Nothing outside platform/ includes this header.
#pragma once

#include <cstdint>

namespace platform::internal {

// presenter.cpp
// The terminal descriptor keys are read from; -1 when headless.
int console_input_fd();
// Reads whatever the terminal sent (never blocks), decodes it into
// console.keys and lets a lone ESC through once its timeout passed. After a
// wait (waited true) the terminal is read when the wait saw it readable;
// outside one it is read at most every few milliseconds.
void read_console_input(bool waited, bool readable = true);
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

// keydecode.cpp
// The glyph a PC screen shows for each byte of code page 437 (00h blank).
extern const char32_t kCp437Glyphs[257];

// wait.cpp
// Sleeps until the clock reaches deadline_ns, keeping the terminal and the
// caller's line serviced. Under the test clock it moves the clock there.
void wait_until(int64_t deadline_ns);

// halt.cpp
// Ends the program through Halt(0) when a termination signal arrived and has
// not been acted on yet.
void check_terminate();

// keydecode.cpp and presenter.cpp
// How long a lone ESC from the terminal waits for the rest of a key
// sequence before it counts as the Esc key.
constexpr int64_t kEscTimeoutNs = 50 * 1000000LL;

}  // namespace platform::internal
