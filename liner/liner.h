// The liner application: the one-liner wall that runs on top of the door.
//
//   wall/            the wall's model and its files (TESKORN.CFG, .DAT, .USR,
//                    .TIM): loads, merges, the snapshot (liner/wall/wall.h)
//   data_files.cpp   the per-run record, TWIT.LST and the LINER.ANS backdrop
//   main_flow.cpp    the main block: start-up, its failures, the menu loop, Quit
//   wall_screen.cpp  the lines and writers views, the top ten, the lightbar menu
//   line_entry.cpp   writing a line: the editor and its two questions
//   info_screens.cpp the information, help and already-written screens
//   options.cpp      the command line
//   offline_commands.cpp  the commands without a call: their table and frame
//   export.cpp       the wall outside the door: text, ANSI, HTML and JSON
//   networks.h       the wall shared with other boards: the door's side of
//                    the networks in net/ (networks.cpp)
//
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "door/door.h"
#include "liner/wall/wall.h"
#include "platform/platform.h"
#include "textutil/liner_config.h"
#include "textutil/textutil.h"

namespace liner {

using textutil::Text;

// Keys as DoorReadKey delivers them: extended keys are 0 and a scan code.
constexpr uint8_t kKeyEnter = 0x0D;
constexpr uint8_t kKeyBackspace = 0x08;
using platform::kScanCtrlPgDn;
using platform::kScanCtrlPgUp;
using platform::kScanDown;
using platform::kScanLeft;
using platform::kScanRight;
using platform::kScanUp;

// What one run of the door is doing: the menu's choice, the view, whether
// the caller wrote a line. One instance, written by the main block, the
// menu and the line entry; ResetLinerState starts it and the wall's files
// over.
struct Run {
  bool WrittenThisRun = false;
  bool ShowWriters = false;
  int MenuChoice = 1;
  int PreviousChoice = 1;
};

extern Run run;
void ResetLinerState();

// ---------------------------------------------------------------------------
// The other files of the door directory (data_files.cpp).
bool IsTwit(std::string_view caller_name);

// The limits on the callers' lines (limits.cpp), from LINER.INI's [wall]
// section; each 0, off or empty when not set.
struct Limits {
  int min_interval = 0;  // minutes between two lines of one writer
  int daily = 0;         // lines of one writer in any 24 hours
  bool no_repeat = false;
  std::vector<std::string> words;  // upper case
  int moderator = 0;               // the security level of a moderator; 0 nobody
  bool any = false;                // a limit on lines is set
};
// Read once per run from the door directory's LINER.INI (a bad value is a
// log line and leaves its limit off); with a limit set, the Quit's store
// unit checks the line again (CheckSavedLine).
const Limits& WallLimits();
void ResetLimits();
// Why the store refuses line from writer at now, "" when it takes it.
std::string LimitRefusal(store::Store& db, const Limits& limits, std::string_view writer,
                         const store::Line& line, int64_t now);
// The line entry's question, the store opened read-only: "" or why not.
std::string RefusalAtEntry(const Line& line, store::Kind kind);

// TWIT.LST's entries for remote writers (moderation.cpp): "name@board" and
// "@board" (name empty), both in upper case.
struct RemoteBlock {
  std::string name;
  std::string board;
};
// The entries of dir's TWIT.LST (dir with its separator); none without one.
std::vector<RemoteBlock> RemoteBlocks(std::string_view dir);
// A network's post kept off the wall by one of them.
bool IsBlockedPost(std::span<const RemoteBlock> blocks, std::string_view author,
                   std::string_view board);
// Takes the network lines of blocked writers off the wall (by the sysop,
// "blocked"): how many, or -1 with a message when the wall's store cannot
// be had or changed.
int RemoveBlockedLines(std::string_view dir, std::span<const RemoteBlock> blocks,
                       std::string* message);
bool ShowBackdrop();

// ---------------------------------------------------------------------------
// Screens (wall_screen.cpp, line_entry.cpp, info_screens.cpp).
void SetColour(uint8_t fg, uint8_t bg);
void DrawLinesView();
// The lines of a wall that is not (yet) the shown one: the entry's.
void DrawLinesView(const Wall& wall);
void DrawWritersView();
void DrawTopTen();
int RunMenu();
// The archive in the lines view (wall_paging.cpp): a key the menu does not
// take (PgUp/PgDn, Ctrl-R/Ctrl-C, Home/End; scan after a 0 key), whether a
// page of the archive is on screen, and back to the newest wall (redrawn).
void WallPagingKey(uint8_t key, uint8_t scan);
bool WallPaging();
void EndWallPaging();
void ResetWallPaging();
// The moderator's hand in the lines view (wall_moderator.cpp): Alt-D for
// the local sysop (InstallModeratorKey, once the sysop keys are set up),
// Ctrl-D for a caller at LINER.INI's [wall] moderator level or above.
void InstallModeratorKey();
// Whether the key read (or the sysop's Alt-D, taken once) asks for it.
bool ModeratorAsked(uint8_t key);
bool SysopAskedToModerate();
// Picks a wall line with the arrow keys, asks Yes/No and removes it (by
// the caller's name), then redraws the backdrop, the wall and the top ten.
void ModerateWall();
void ResetModerator();
void WriteALine();
void LineEditor(int x, int y, int w, Line& line);
void KeyPause();
void ShowInfoScreen();
void ShowHelpScreen();
void ShowAlreadyWritten();

// The main block (main_flow.cpp): start-up, menu loop, Quit. Never returns.
[[noreturn]] void LinerMain();

// ---------------------------------------------------------------------------
// Commands without a call (offline_commands.cpp): one table entry each.

// What the frame hands a command once its set-up is done.
struct OfflineRun {
  std::string named_dir;  // the door directory as given, or the program's
  std::string dir;        // the same with its separator
  std::string value;      // the command's own value, checked (--export's format)
  std::vector<std::pair<std::string, std::string>> options;  // the others given
};
// What a command needs of TESKORN.CFG: kOptional shows the whole wall
// without one and takes only a whole record; kRequired is the door's read.
enum class ConfigNeed { kOptional, kRequired };
// An option that commands take beside their own (--dir). help is its help
// text, "%s" standing for the commands that take it.
struct OfflineOption {
  std::string_view word;
  std::string_view value_name;
  std::string_view missing;  // what an empty value lacks: "a directory"
  std::string_view help;
  // The value checked as it is parsed: "" when good, else the message.
  std::string (*check)(std::string_view value) = nullptr;
};
struct OfflineCommand {
  std::string_view name;                      // the option that starts it, without "--"
  std::string_view value_name;                // its value ("" for none)
  std::span<const std::string_view> options;  // the OfflineOption words it takes
  std::string_view usage;                     // its usage line after "liner "
  std::string_view help;                      // its lines of the help text
  ConfigNeed config;
  // The value checked as it is parsed: "" when good, else the message.
  std::string (*check)(std::string_view value);
  // Runs with the set-up done; returns the exit code.
  int (*run)(const OfflineRun& r);
};
std::span<const OfflineCommand> OfflineCommands();
std::span<const OfflineOption> OfflineOptions();
// The usage lines and help text of the commands, for the command line's.
std::string OfflineUsage();
std::string OfflineHelp();
// "'--export' or '--net-import'": the commands that take an option.
std::string CommandsTaking(std::string_view option);
// The set-up and the command: its exit code. A failed set-up is one line
// on standard error and exit code 1.
int RunOfflineCommand(const OfflineCommand& command, std::string_view value,
                      const std::vector<std::pair<std::string, std::string>>& options);
// A command's failure: "liner: " and the message on standard error; 1.
int OfflineFailure(const std::string& message);

// The wall outside the door (export.cpp): `liner --export FORMAT`.
enum class ExportFormat { kText, kAnsi, kHtml, kJson };
// The format a name stands for (any case); false for none.
bool ExportFormatNamed(std::string_view name, ExportFormat* format);
std::string CheckExportFormat(std::string_view value);
// Writes the wall, its times and the top ten of the door directory to
// standard output in the format. Needs no call, BBS or console. Returns the
// exit code: 0, or 1 after a message on standard error for a damaged file
// or one that cannot be read.
int ExportCommand(const OfflineRun& r);

// The archive (history_command.cpp): `liner --history`, `--store-check`,
// `--store-rebuild`, and the filters --history and `--export --history`
// share (--author, --board, --since, --until, --grep, --limit).
int HistoryCommand(const OfflineRun& r);
int StoreCheckCommand(const OfflineRun& r);
int StoreRebuildCommand(const OfflineRun& r);
// The filter the options given ask for; false with a message for a bad one.
bool HistoryFilterOf(const OfflineRun& r, store::HistoryFilter* filter, std::string* message);
// A DATE of --since or --until: YYYY-MM-DD, or with THH:MM or THH:MM:SS
// after it (a blank for the T, a Z at the end allowed), in UTC. A date alone
// is its first second, or with end_of_day its last. False for none.
bool ParseHistoryDate(std::string_view text, bool end_of_day, int64_t* seconds);
std::string CheckHistoryDate(std::string_view value);
std::string CheckHistoryLimit(std::string_view value);
std::string CheckHistoryFormat(std::string_view value);
// The sysop's hand without a call: `liner --remove ID [--reason TEXT]` and
// `liner --restore ID` (the ids --history shows).
std::string CheckLineId(std::string_view value);
int RemoveCommand(const OfflineRun& r);
int RestoreCommand(const OfflineRun& r);

// The command line (options.cpp): what to do, and the call's options.
struct CommandLine {
  enum Action { kRun, kHelp, kVersion, kOffline, kBad } action = kRun;
  door::CallOptions call;
  const OfflineCommand* command = nullptr;  // for kOffline
  std::string command_value;
  std::vector<std::pair<std::string, std::string>> command_options;
  std::string message;  // for kBad: the one line naming the fault
};
CommandLine ParseCommandLine(const std::vector<std::string>& args);
// Help and version end the program with exit code 0 and a bad command line
// with 2; true when the door is to run, false for an offline command (which
// the program runs without opening the door).
bool HandleCommandLine(const CommandLine& cl);

}  // namespace liner
