// Ending the program: Halt and run-time errors, the exit procedure, the
// signals, and RunMain, the wrapper both programs' main functions call.
//
// Halt throws HaltSignal; RunMain catches it at the bottom of the stack, then
// runs the exit procedure exactly once, gives the terminal back and prints
// the standard run-time error report when one is due. Signals only set
// flags: SIGTERM (and SIGINT) end the program through Halt(0) at the next
// poll, so the exit procedure still runs; SIGHUP is carrier loss for the
// FOSSIL driver; SIGPIPE is ignored so a closed line never kills the door.
// Fatal signals restore the terminal before the process dies.
#include "platform/console_internal.h"
#include "platform/fossil_line.h"
#include "platform/platform.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

namespace platform {

void (*ExitProc)() = nullptr;
int ExitCode = 0;
uint32_t ErrorAddr = 0;

namespace {

// Run-time error numbers for C++ failures that reach RunMain.
constexpr int kHeapOverflow = 203;
constexpr int kUnhandledFailure = 217;

volatile sig_atomic_t terminate_signals = 0;  // bumped by SIGTERM / SIGINT
sig_atomic_t terminate_handled = 0;           // signals already acted on
volatile sig_atomic_t hangup = 0;

void on_terminate(int) { terminate_signals = terminate_signals + 1; }
void on_hangup(int) { hangup = 1; }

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
  install(SIGTERM, on_terminate, 0);
  install(SIGINT, on_terminate, 0);
  install(SIGHUP, on_hangup, 0);
  install(SIGPIPE, SIG_IGN, 0);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
    install(sig, on_fatal, SA_RESETHAND | SA_NODEFER);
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
  if (ErrorAddr != 0)
    std::fprintf(stderr, "Runtime error %d at %04X:%04X.\n", ExitCode,
                 static_cast<unsigned>(ErrorAddr >> 16), static_cast<unsigned>(ErrorAddr & 0xFFFF));
  std::fflush(stdout);
  std::fflush(stderr);
  return ExitCode;
}

}  // namespace platform
