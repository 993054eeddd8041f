// Inside the platform layer only: lending the caller's line to a program
// that runs with the FOSSIL port kept, and counting the driver's writes.
#pragma once

namespace platform {

struct LineFds {
  int in;   // the line's read side (the program's standard input)
  int out;  // the line's write side (the program's standard output)
};

// Writes out what the driver still holds and gives the line's descriptors
// in their blocking mode; false when the port has no open line.
bool FossilLendLine(int port, LineFds* fds);
// Takes the line back after the program ended (non-blocking again).
void FossilReclaimLine(int port);

}  // namespace platform
