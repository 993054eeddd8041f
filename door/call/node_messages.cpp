// Messages other nodes leave for this one in NODE<n>.RA, in the semaphore
// directory: shown at every clear screen of a multi-line system.
#include <string_view>
#include <vector>

#include "door/call/call_internal.h"
#include "door/call/ra_records.h"
#include "door/door.h"
#include "platform/platform.h"

namespace door {

// Messages other nodes left for this one, shown and deleted; the screen is
// then cleared again, which shows any file that arrived meanwhile. A file
// that cannot be deleted is shown once only.
void ShowNodeMessages() {
  if (state.ConfigRa[configra::kMultiLine] == 0) return;
  Text path = SemaphoreDir() + "NODE" + textutil::IntToText(state.NodeNumber) + ".RA";
  std::vector<uint8_t> data;
  if (platform::DosReadFile(path, data, platform::OpenMode::kRead) != platform::kOk) return;
  // Each run of text between Ctrl-A bytes (a pause for Enter) is one write.
  for (const Text& line : TextFileLines(data)) {
    std::string_view rest = line;
    for (size_t pause; (pause = rest.find('\x01')) != std::string_view::npos;) {
      if (pause > 0) Write(rest.substr(0, pause));
      DoorWaitKeyIn("\r");
      rest.remove_prefix(pause + 1);
    }
    if (!rest.empty()) Write(rest);
    WriteLn();
  }
  if (platform::DosDelete(path) != platform::kOk) return;
  DoorClrScr();
}

}  // namespace door
