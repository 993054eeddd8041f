// Helpers shared by the start-up, EXITINFO.BBS and BBS-file sources of
// door/call; not part of the door's interface.
#pragma once

#include <string_view>

#include "door/door.h"

namespace door {

// The expanded full path of a name read from the BBS's files or built from
// the door's directories: drive prefix dropped, resolved case-blind, and made
// absolute against the current directory.
Text FullPath(std::string_view name);

// The log the door keeps when CONFIG.RA names none: VOXT.LOG in ProgramDir.
Text DefaultLogName();

// AnsiMode and AvatarMode from the attribute bytes of the caller's record.
void TerminalFromExitInfo();

}  // namespace door
