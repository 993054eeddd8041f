// Helpers shared by the sources of door/call (the start-up, EXITINFO.BBS and
// BBS-file sources, the status line), and what each room of door/call lets
// the others (and the tests) read or set of its own record; not part of the
// door's interface.
#pragma once

#include <array>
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

// The call's shared data that other rooms find out: the node, the log's
// name, the drop directory and EXITINFO.BBS's path (written by startup.cpp),
// and whether this run read or built the caller's record (exit_info.cpp).
void SetNodeNumber(int node);
void SetLogFileName(std::string_view name);
void SetDropDir(std::string_view dir);
void SetExitInfoPath(std::string_view path);
void MarkExitInfoRead(bool read);

// Each room's record back to its start state (ResetDoorState calls them).
void ResetDropFiles();
void ResetRaFiles();
void ResetCallerLine();
void ResetTimeKeeping();
void ResetStatusPages();
void ResetSysopKeys();
void ResetLanguage();
void ResetDisplayFile();
void ResetInPlaceSaves();
void ResetLockWait();

// The way in (drop_files.cpp): the drop file this run takes the call from
// (kNone: Remote Access as it finds it), and its path.
DropKind DropFileKind();
const Text& DropFilePath();
// Ends the door before it opens: the message on standard error and in the
// log, exit code 1.
[[noreturn]] void RefuseCall(std::string_view message);

// The caller's line of a text drop file's call (caller_line.cpp), named
// before the console opens; file is the drop file's name as messages show
// it. A line that cannot be the caller's ends the door (RefuseCall).
void NameDropCallLine(const DropCall& call, std::string_view file);

// CONFIG.RA and MODEM.RA in memory back to zero, with the values that hold
// where CONFIG.RA is too short to give them (ra_files.cpp, the images' one
// writer besides their read).
void ClearBbsFiles();

// What the BBS files told (ra_files.cpp): Remote Access found, CONFIG.RA
// read, the port DORINFO1.DEF names (COM<n>, 0 for none or a local call),
// and the caller's USERON.BBS record found and its number from 0.
bool BbsFound();
bool ConfigRead();
uint8_t DorInfoPort();
void SetDorInfoPort(uint8_t port);
bool UserOnFound();
uint32_t UserOnIndex();

// Time keeping (time_keeping.cpp): the ticks towards the caller's next
// minute, whether the caller's time stands still, and the BIOS tick count
// the ticks were last counted at (0: not yet).
uint16_t MinuteTicks();
void SetMinuteTicks(uint16_t ticks);
bool TimeFrozen();
void FreezeTime(bool frozen);
uint32_t LastTickCount();
void SetLastTickCount(uint32_t ticks);

// Status pages (status_pages.cpp): the tick count when page 4's clock was
// last drawn.
uint32_t ClockShownAt();
void SetClockShownAt(uint32_t ticks);

// Language (language.cpp): the caller's LANGUAGE.RA record, the .RAL file
// in use with its count of texts (0 when none is open), and whether a
// text's colour byte is carried out.
const std::array<uint8_t, kLanguageRecSize>& LanguageRec();
void SetLanguageRec(const std::array<uint8_t, kLanguageRecSize>& rec);
uint16_t RalCount();
void UseRalFile(platform::DosFile file, uint16_t count);
void SetLangColourCodes(bool on);

// Display files (display_file.cpp): whether one is being shown.
bool DisplayInProgress();
void SetDisplayInProgress(bool on);

}  // namespace door
