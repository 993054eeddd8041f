// Saves that are not crash-safe. A whole file is saved by renaming a new
// file over it; in a directory the door may not write, the platform can only
// rewrite the file in place, and a crash in the middle of that leaves it
// torn. The sysop learns of it from one log line per directory and run.
#include <algorithm>

#include "door/door.h"
#include "platform/platform.h"

namespace door {

void NoteInPlaceSave(std::string_view path) {
  std::string resolved = platform::ResolvePath(path);
  size_t slash = resolved.find_last_of('/');
  Text dir = slash == std::string::npos ? platform::GetCurrentDir() + "/"
                                        : resolved.substr(0, slash + 1);
  auto& logged = state.InPlaceSaveDirs;
  if (std::find(logged.begin(), logged.end(), dir) != logged.end()) return;
  logged.push_back(dir);
  WriteLog("Saves in " + dir + " are not crash-safe: the directory is not writable.");
}

}  // namespace door
