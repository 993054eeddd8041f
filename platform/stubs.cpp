// Stand-ins for operations that are not written yet, so that every
// library links while its pieces are built. Whoever implements an
// operation deletes its stand-in here; the file goes when it is empty.
#include "platform/fossil_line.h"
#include "platform/platform.h"

#include <type_traits>

namespace platform {

// ---- halt.cpp (platform-console helper)
Console console;
int64_t (*ClockNow)() = nullptr;
void (*ExitProc)() = nullptr;
int ExitCode = 0;
uint32_t ErrorAddr = 0;
void Halt(int code) { throw HaltSignal{code}; }
void RunError(int code, uint32_t site) { ExitCode = code; ErrorAddr = site; throw HaltSignal{code}; }

// ---- console/presenter/keydecode/clock/wait/halt (platform-console helper)
void ResetConsole() {}
void OpenConsole() {}
bool ConsolePresented() { return false; }
void PresentConsole() {}
void SuspendConsole() {}
void ResumeConsole() {}
void CloseConsole() {}
void Window(int /*left*/, int /*top*/, int /*right*/, int /*bottom*/) {}
void GotoXY(int /*x*/, int /*y*/) {}
int WhereX() { return {}; }
int WhereY() { return {}; }
void TextAttr(uint8_t /*attr*/) {}
uint8_t TextAttr() { return {}; }
void ConsoleWrite(uint8_t /*ch*/) {}
void ConsoleWrite(std::string_view /*text*/) {}
void ClrScr() {}
void ClrEol() {}
void InsLine() {}
void DelLine() {}
void ScrollWindow(int /*top*/, int /*bottom*/, int /*n*/) {}
void SetCursorShape(uint8_t /*start*/, uint8_t /*end*/) {}
void HideCursor() {}
void ShowCursor() {}
bool KeyPressed() { return false; }
uint8_t ReadKey() { return {}; }
void PushKeys(std::string_view /*keys*/) {}
void Delay(unsigned /*ms*/) {}
void Sound(unsigned /*hz*/) {}
void NoSound() {}
uint8_t LastMode() { return {}; }
std::string DecodeKeys(KeyDecoder& /*decoder*/, std::string_view /*bytes*/, int64_t /*now_ns*/) { return {}; }
std::string KeyDecoderTimeout(KeyDecoder& /*decoder*/, int64_t /*now_ns*/) { return {}; }
int64_t SystemClockNow() { return {}; }
void UseTestClock(int64_t /*start_ns*/) {}
void AdvanceTestClock(int64_t /*ns*/) {}
void UseSystemClock() {}
bool TestClockActive() { return false; }
uint32_t BiosTicks() { return {}; }
int64_t NanosToNextTick() { return {}; }
DateTime LocalNow() { return {}; }
void ReleaseTimeSlice() {}
int RunMain(int /*argc*/, char** /*argv*/, void (*body)()) { body(); return 0; }
bool TerminateRequested() { return false; }
bool HangupReceived() { return false; }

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
