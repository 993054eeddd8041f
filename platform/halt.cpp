// Ending the program: Halt and run-time errors, the exit procedure, the
// signals, and RunMain, the wrapper both programs' main functions call.
//
// Halt throws HaltSignal; RunMain catches it at the bottom of the stack, then
// runs the exit procedure exactly once, gives the terminal back and prints
// the standard run-time error report when one is due. Signals only set
// flags: SIGTERM, SIGINT, SIGQUIT, SIGUSR1 and SIGUSR2 end the program
// through Halt(0) at the next poll, so the exit procedure still runs (the
// call handed back, the terminals given back); SIGHUP is carrier loss for
// the FOSSIL driver (and the door ends a local call on it); SIGPIPE is ignored so a closed line never kills the
// door, and SIGXFSZ so that a write past a file-size limit fails with an
// error the caller of the write handles. Fatal signals restore the terminal
// before the process dies.
#include "platform/console_internal.h"
#include "platform/fossil_line.h"
#include "platform/platform.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <vector>

namespace platform {

void (*ExitProc)() = nullptr;
int ExitCode = 0;
uint32_t ErrorAddr = 0;

namespace {

// Run-time error numbers for C++ failures that reach RunMain.
constexpr int kHeapOverflow = 203;
constexpr int kUnhandledFailure = 217;

volatile sig_atomic_t terminate_signals = 0;  // bumped by the termination signals
sig_atomic_t terminate_handled = 0;           // signals already acted on
volatile sig_atomic_t hangup = 0;

std::vector<std::string> stderr_reports;

// Code page 437 text as UTF-8, a blank for the control range's NUL.
std::string utf8_of(std::string_view cp437) {
  std::string out;
  for (char byte : cp437) {
    auto c = static_cast<unsigned char>(byte);
    AppendUtf8(out, c < 0x20 || c >= 0x7F ? Cp437Glyph(c) : c);
  }
  return out;
}

void on_terminate(int) { terminate_signals = terminate_signals + 1; }
void on_hangup(int) { hangup = 1; }
// Caught rather than ignored: an ignored signal stays ignored in the
// programs the door runs, a caught one is theirs again.
void on_file_size(int) {}

void on_fatal(int sig) {
  internal::emergency_restore();
  FossilGiveBackLines();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void install(int sig, void (*handler)(int), int flags) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a signal wakes the wait's poll so the flag is seen at once.
  sa.sa_flags = flags;
  sigaction(sig, &sa, nullptr);
}

void install_signals() {
  for (int sig : {SIGTERM, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2}) install(sig, on_terminate, 0);
  install(SIGHUP, on_hangup, 0);
  install(SIGPIPE, SIG_IGN, 0);
  // The write that passes the limit returns EFBIG (or writes less); with
  // SA_RESTART no other call is cut short by it.
  install(SIGXFSZ, on_file_size, SA_RESTART);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
    install(sig, on_fatal, static_cast<int>(SA_RESETHAND | SA_NODEFER));
}

void close_at_exit() { CloseConsole(); }

// Runs the exit procedure, and any that it registers in turn, each once. A
// Halt inside one ends the chain at once with its own code.
void run_exit_procs() {
  try {
    while (ExitProc != nullptr) {
      void (*proc)() = ExitProc;
      ExitProc = nullptr;
      proc();
    }
  } catch (const HaltSignal& h) {
    ExitCode = h.code;
  }
}

}  // namespace

void ReportOnStderr(std::string_view cp437_text) { stderr_reports.push_back(utf8_of(cp437_text)); }

void Halt(int code) {
  ExitCode = code;
  ErrorAddr = 0;
  throw HaltSignal{code};
}

void RunError(int code, uint32_t site) {
  ExitCode = code;
  ErrorAddr = site;
  throw HaltSignal{code};
}

bool TerminateRequested() { return terminate_signals != terminate_handled; }
bool TerminateReceived() { return terminate_signals != 0; }
bool HangupReceived() { return hangup != 0; }

void internal::check_terminate() {
  if (!TerminateRequested()) return;
  terminate_handled = terminate_signals;
  Halt(0);
}

int RunMain(int argc, char** argv, void (*body)()) {
  SetProgramArgs(argc, argv);
  install_signals();
  static const bool registered = std::atexit(close_at_exit) == 0;
  (void)registered;
  try {
    body();
  } catch (const HaltSignal& h) {
    ExitCode = h.code;
  } catch (const std::bad_alloc&) {
    ExitCode = kHeapOverflow;
    ErrorAddr = PLATFORM_SITE;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    ExitCode = kUnhandledFailure;
    ErrorAddr = PLATFORM_SITE;
  }
  // The program is ending: a termination signal that arrived meanwhile has
  // done its work. Only a new one may cut the exit procedure short.
  terminate_handled = terminate_signals;
  run_exit_procs();
  // A port the program did not release (its exit procedure was cut short)
  // still leaves the BBS's line as it was found.
  FossilGiveBackLines();
  CloseConsole();
  for (const std::string& line : stderr_reports) std::fprintf(stderr, "%s\n", line.c_str());
  stderr_reports.clear();
  if (ErrorAddr != 0)
    std::fprintf(stderr, "Runtime error %d at %04X:%04X.\n", ExitCode,
                 static_cast<unsigned>(ErrorAddr >> 16), static_cast<unsigned>(ErrorAddr & 0xFFFF));
  std::fflush(stdout);
  std::fflush(stderr);
  return ExitCode;
}

}  // namespace platform
