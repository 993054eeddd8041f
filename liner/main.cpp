// liner: the one-liner wall door. The program's start-up (text utilities,
// the local console, the door's own initialisation) and then the liner's
// main block, which opens the door and never returns.
#include "door/door.h"
#include "liner/liner.h"
#include "platform/platform.h"
#include "textutil/textutil.h"

namespace {

void Body() {
  textutil::TextUtilsInit();
  platform::OpenConsole();
  door::DoorUnitInit();
  liner::LinerMain();
}

}  // namespace

int main(int argc, char** argv) { return platform::RunMain(argc, argv, Body); }
