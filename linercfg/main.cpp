// linercfg: the sysop's configuration form for the liner.
#include "platform/platform.h"

namespace {
void Body() {}
}  // namespace

int main(int argc, char** argv) { return platform::RunMain(argc, argv, Body); }
