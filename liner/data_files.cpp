// The door directory's files beside the wall's own (liner/wall): TWIT.LST,
// caller names that are not let in, one per text line; LINER.ANS, the
// backdrop of the main screen, shown as a display file. And the per-run
// record of the door.
#include <algorithm>

#include "door/door.h"
#include "liner/liner.h"
#include "platform/platform.h"

namespace liner {

Run run;

void ResetLinerState() {
  run = Run{};
  ResetWallFiles();
  ResetLimits();
  ResetWallPaging();
  ResetModerator();
}

namespace {

using platform::DosFile;
using platform::OpenMode;

std::string in_program_dir(std::string_view name) {
  return door::state.ProgramDir + std::string(name);
}

}  // namespace

namespace {

// One line of TWIT.LST against the caller's name in upper case: a ";" line
// is a comment; a CR before the line end belongs to the line end.
bool twit_line_matches(std::string_view line, const Text& wanted) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!line.empty() && line.front() == ';') return false;
  return textutil::UpperText(textutil::Fit(line)) == wanted;
}

}  // namespace

// The caller is a twit when a line of TWIT.LST, not a ";" comment, equals the
// caller's name with both in upper case. Lines end at LF and are cut to 255
// characters; ^Z ends the text, and so does the platform's cap on text
// files. The file is read as a stream, a chunk at a time.
bool IsTwit(std::string_view caller_name) {
  DosFile file;
  if (platform::DosOpen(file, in_program_dir("TWIT.LST"), OpenMode::kRead) != platform::kOk)
    return false;
  Text wanted = textutil::UpperText(caller_name);
  // The current line, one byte longer than what is compared: a CR belongs
  // to the line end only when it is the line's last byte.
  std::string line;
  constexpr size_t kKept = textutil::kMaxText + 1;
  bool twit = false;
  bool ended = false;
  size_t total = 0;
  char chunk[4096];
  while (!twit && !ended && total < platform::kTextReadCap) {
    size_t got = 0;
    int error = platform::DosRead(file, chunk,
                                  std::min(sizeof chunk, platform::kTextReadCap - total), &got);
    if (error != platform::kOk) platform::RunError(error, PLATFORM_SITE);
    if (got == 0) break;
    total += got;
    for (size_t i = 0; i < got && !twit; ++i) {
      char c = chunk[i];
      if (static_cast<uint8_t>(c) == platform::kCtrlZ) {
        ended = true;
        break;
      }
      if (c == '\n') {
        twit = twit_line_matches(line, wanted);
        line.clear();
      } else if (line.size() < kKept) {
        line.push_back(c);
      }
    }
  }
  platform::DosClose(file);
  return twit || (!line.empty() && twit_line_matches(line, wanted));
}

bool ShowBackdrop() {
  return door::ShowDisplayFile(in_program_dir("LINER.ANS"), "", false).end !=
         door::DisplayEnd::kNotFound;
}

}  // namespace liner
