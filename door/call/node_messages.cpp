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
  for (const Text& line : TextFileLines(data)) {
    for (char c : line) {
      if (c == '\x01')
        DoorWaitKeyIn("\r");
      else
        Write(std::string_view(&c, 1));
    }
    WriteLn();
  }
  if (platform::DosDelete(path) != platform::kOk) return;
  DoorClrScr();
}

}  // namespace door
