// linercfg: the sysop's configuration form for the liner. One optional
// argument, the directory of TESKORN.CFG.
#include "linercfg/linercfg.h"
#include "platform/platform.h"

namespace {
void Body() {
  platform::OpenConsole();
  linercfg::RunConfig();
}
}  // namespace

int main(int argc, char** argv) { return platform::RunMain(argc, argv, Body); }
