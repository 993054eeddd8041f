// Helpers shared by the sources of door/call (the start-up, EXITINFO.BBS and
// BBS-file sources, the status line); not part of the door's interface.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "door/door.h"
#include "door/door_internal.h"

namespace door {

// The expanded full path of a name read from the BBS's files or built from
// the door's directories: drive prefix dropped, resolved case-blind, and made
// absolute against the current directory.
Text FullPath(std::string_view name);

// The log the door keeps when CONFIG.RA names none: VOXT.LOG in ProgramDir.
Text DefaultLogName();

// AnsiMode and AvatarMode from the attribute bytes of the caller's record.
void TerminalFromExitInfo();

// Opens a BBS file for reading with writers denied: the one in DropDir,
// else the one in RaDir. False when neither opens.
bool OpenBbsFile(platform::DosFile& file, std::string_view name);

// The directory of the node's semaphore files (USERDOES.<n>, NODE<n>.RA):
// the one CONFIG.RA names, else RaDir. With a trailing separator.
Text SemaphoreDir();

// The lines of a DOS text file, at most count of them: CR LF, a lone CR or a
// lone LF end a line, a Ctrl-Z ends the file. Each line keeps at most max
// characters; the rest of a longer line is dropped.
std::vector<Text> TextFileLines(const std::vector<uint8_t>& data, size_t count = SIZE_MAX,
                                size_t max = SIZE_MAX);

// Rewrites the status fields that change by themselves when they have: the
// time left and chat wish of page 1, the clock of page 4 once a minute.
void RefreshStatusFields();

}  // namespace door
