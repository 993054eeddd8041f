// Inside the platform layer (and its tests): lending the caller's line to a
// program that runs with the FOSSIL port kept, and counting the driver's
// writes.
#pragma once

#include <cstdint>

namespace platform {

struct LineFds {
  int in;   // the line's read side (the program's standard input)
  int out;  // the line's write side (the program's standard output)
};

// Writes out what the driver still holds and gives the line's descriptors
// in the modes they had before the driver took them; false when the port
// has no line with carrier.
bool FossilLendLine(int port, LineFds* fds);
// Takes the line back after the program ended.
void FossilReclaimLine(int port);

// Puts every line the driver still holds back in the modes it was found in
// (terminal modes, blocking), keeping the descriptors: the program is ending
// without having released its port. Only async-signal-safe calls, so a
// fatal-signal handler may use it too.
void FossilGiveBackLines();

// Write system calls the driver made since FossilReset.
uint64_t FossilWriteCalls();

}  // namespace platform
