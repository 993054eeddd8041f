// Stand-ins for operations that are not written yet, so that every
// library links while its pieces are built. Whoever implements an
// operation deletes its stand-in here; the file goes when it is empty.
#include "platform/fossil_line.h"
#include "platform/platform.h"

#include <type_traits>

namespace platform {

// ---- fossil.cpp / dos.cpp (platform-line helper)
uint16_t FossilInitPort(int /*port*/) { return {}; }
void FossilDeinitPort(int /*port*/) {}
uint16_t FossilPortStatus(int /*port*/) { return {}; }
void FossilTransmit(int /*port*/, uint8_t /*ch*/) {}
void FossilTransmitBlock(int /*port*/, std::string_view /*bytes*/) {}
uint8_t FossilReceive(int /*port*/) { return {}; }
void FossilDtr(int /*port*/, bool /*raise*/) {}
void FossilPurgeTransmit(int /*port*/) {}
void FossilPurgeReceive(int /*port*/) {}
void FossilBreak(int /*port*/, bool /*on*/) {}
int FossilLineFd(int /*port*/) { return {}; }
std::vector<WaitFd> FossilWaitFds() { return {}; }
void FossilService() {}
void FossilReset() {}
bool IsCallersLine(int /*fd*/) { return false; }
bool FossilLendLine(int /*port*/, LineFds* /*fds*/) { return false; }
void FossilReclaimLine(int /*port*/) {}

}  // namespace platform
