// liner: the one-liner wall door. The program's start-up (the command line,
// the text utilities, the door's own initialisation and the way in, the
// local console) and then the liner's main block, which opens the door and
// never returns; or, from the command line alone, a command without a call.
#include "door/door.h"
#include "liner/liner.h"
#include "platform/platform.h"
#include "textutil/textutil.h"

namespace {

void Body() {
  liner::CommandLine cl = liner::ParseCommandLine(platform::ProgramArgs());
  // A command without a call (the export, the network's import for the
  // sysop's event) reads the door's files and nothing of a call: no door,
  // no BBS, no console.
  if (cl.action == liner::CommandLine::kOffline)
    platform::Halt(liner::RunOfflineCommand(*cl.command, cl.command_value, cl.command_options));
  liner::HandleCommandLine(cl);
  textutil::TextUtilsInit();
  door::DoorUnitInit();
  door::SetCallOptions(cl.call);
  // The way in is known before the console opens, so that the console is
  // never drawn on a caller's line that a drop file names.
  door::PrepareCall();
  platform::OpenConsole();
  liner::LinerMain();
}

}  // namespace

int main(int argc, char** argv) { return platform::RunMain(argc, argv, Body); }
