// linercfg: the sysop's configuration form for the liner. One optional
// argument, the directory of TESKORN.CFG. The command line and the file are
// checked before the console is opened, so that what goes wrong there is
// told on standard error and never drawn on a screen that is wiped at the
// end.
#include <cstdio>

#include "linercfg/linercfg.h"
#include "platform/platform.h"

namespace {
void Body() {
  linercfg::ReadCommandLine();
  linercfg::LoadConfig();
  platform::OpenConsole();
  // The form is edited at a terminal; without one it would wait for a key
  // that can never come.
  if (!platform::ConsolePresented()) {
    std::fputs(
        "linercfg: no terminal to show the form on (run it from a terminal, or set "
        "DOOR_CONSOLE to one)\n",
        stderr);
    platform::Halt(1);
  }
  linercfg::RunConfig();
}
}  // namespace

int main(int argc, char** argv) { return platform::RunMain(argc, argv, Body); }
