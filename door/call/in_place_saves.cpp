// What the log tells the sysop about saves. A whole file is saved by
// renaming a new file over it; in a directory the door may not write, the
// platform can only write the file over in place, and a crash in the middle
// of that leaves it holding part of the new record and part of the old one.
// The sysop learns of it from one log line per directory and run. A save
// refused because the name is a link or no file at all is logged each time
// with what the name is, as the run-time error alone would not say.
#include <algorithm>

#include "door/call/call_internal.h"
#include "door/door.h"
#include "platform/platform.h"

namespace door {

namespace {

// Directories whose saves were found not crash-safe and logged.
struct InPlaceRoom {
  std::vector<Text> logged;
};
InPlaceRoom room;

Text directory_of(const std::string& resolved) {
  size_t slash = resolved.find_last_of('/');
  return slash == std::string::npos ? platform::GetCurrentDir() + "/"
                                    : resolved.substr(0, slash + 1);
}

Text full_name(std::string_view path) {
  std::string resolved = platform::ResolvePath(path);
  size_t slash = resolved.find_last_of('/');
  return directory_of(resolved) +
         (slash == std::string::npos ? resolved : resolved.substr(slash + 1));
}

}  // namespace

void ResetInPlaceSaves() { room = InPlaceRoom{}; }

void NoteInPlaceSave(std::string_view path) {
  Text dir = directory_of(platform::ResolvePath(path));
  auto& logged = room.logged;
  if (std::find(logged.begin(), logged.end(), dir) != logged.end()) return;
  logged.push_back(dir);
  WriteLog("Saves in " + dir + " are not crash-safe: the directory is not writable.");
}

void NoteRefusedSave(std::string_view path) {
  if (platform::DosIsLink(path)) {
    WriteLog(full_name(path) + " is a link: not saved (the door writes only plain files).");
    return;
  }
  platform::FileKind kind;
  if (platform::DosFileKind(path, kind) == platform::kOk && kind != platform::FileKind::kRegular)
    WriteLog(full_name(path) + " is not a plain file: not saved.");
}

}  // namespace door
