// liner: the one-liner wall door. The program's start-up (the command line,
// the text utilities, the door's own initialisation and the way in, the
// local console) and then the liner's main block, which opens the door and
// never returns; or, from the command line alone, the wall's export.
#include "door/door.h"
#include "liner/liner.h"
#include "liner/networks.h"
#include "platform/platform.h"
#include "textutil/textutil.h"

namespace {

void Body() {
  liner::CommandLine cl = liner::ParseCommandLine(platform::ProgramArgs());
  // An export reads the door's files and nothing of a call: no door, no
  // BBS, no console.
  if (cl.action == liner::CommandLine::kExport)
    platform::Halt(liner::ExportWall(cl.export_format, cl.export_dir));
  // So does the import of the network's lines for the sysop's event.
  if (cl.action == liner::CommandLine::kNetImport)
    platform::Halt(liner::net::NetImportCommand(cl.export_dir));
  // And following the hub, for the sysop's service manager.
  if (cl.action == liner::CommandLine::kHubFollow)
    platform::Halt(liner::net::HubFollowCommand(cl.export_dir));
  liner::HandleCommandLine(cl);
  textutil::TextUtilsInit();
  door::DoorUnitInit();
  door::state.Options = cl.call;
  // The way in is known before the console opens, so that the console is
  // never drawn on a caller's line that a drop file names.
  door::PrepareCall();
  platform::OpenConsole();
  liner::LinerMain();
}

}  // namespace

int main(int argc, char** argv) { return platform::RunMain(argc, argv, Body); }
