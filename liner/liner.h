// The liner application: the one-liner wall that runs on top of the door.
//
//   data_files.cpp   TESKORN.CFG, TESKORN.DAT, TESKORN.USR, TWIT.LST and the
//                    LINER.ANS backdrop; the locked merge on Quit
//   main_flow.cpp    the main block: start-up, its failures, the menu loop, Quit
//   wall_screen.cpp  the lines and writers views, the top ten, the lightbar menu
//   line_entry.cpp   writing a line: the editor and its two questions
//   info_screens.cpp the information, help and already-written screens
//   options.cpp      the command line
//   export.cpp       the wall outside the door: text, ANSI, HTML and JSON
//   networks.h       the wall shared with other boards: the door's side of
//                    the networks in net/ (networks.cpp)
//
// All three data records are byte arrays read and written field by field at
// the offsets below, little-endian, exactly as they lie in the files.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "door/door.h"
#include "textutil/liner_config.h"
#include "textutil/textutil.h"

namespace liner {

using textutil::Text;

// ---------------------------------------------------------------------------
// TESKORN.CFG, the record both programs share: its name, size and offsets.
using linerconfig::kFileName, linerconfig::kConfigSize, linerconfig::kMaxLines,
    linerconfig::kLineLength, linerconfig::kDefaultColor, linerconfig::kTextNormalFg,
    linerconfig::kTextNormalBg, linerconfig::kTextDisabledFg, linerconfig::kTextDisabledBg,
    linerconfig::kMenuNormalFg, linerconfig::kMenuNormalBg, linerconfig::kMenuDisabledFg,
    linerconfig::kMenuDisabledBg, linerconfig::kMenuX, linerconfig::kMenuY, linerconfig::kLinesX,
    linerconfig::kLinesY, linerconfig::kTopTenX, linerconfig::kTopTenY, linerconfig::kColorBarX,
    linerconfig::kColorBarY, linerconfig::kCenterText, linerconfig::kEditFg, linerconfig::kEditBg,
    linerconfig::kEditChar;

// ---------------------------------------------------------------------------
// TESKORN.DAT: the wall, 21 lines of 156 bytes. A line is the author (a
// length byte and 35 characters) and 60 cells of character and colour.
constexpr int kWallLines = 21;
constexpr int kCellsPerLine = 60;
constexpr size_t kLineSize = 156;
constexpr size_t kWallSize = kWallLines * kLineSize;  // 3276
constexpr size_t kAuthor = 0;
constexpr size_t kAuthorMax = 35;
constexpr size_t kCells = 36;
constexpr size_t kCellChar = 0;
constexpr size_t kCellColor = 1;
constexpr uint8_t kEmptyCell = 255;

// TESKORN.USR: the writer list, 1700 entries of 38 bytes: a name (length
// byte and 35 characters; length 0 is a free entry) and a 16-bit count.
constexpr int kWriterEntries = 1700;
constexpr size_t kEntrySize = 38;
constexpr size_t kWriterListSize = kWriterEntries * kEntrySize;  // 64600
constexpr size_t kEntryName = 0;
constexpr size_t kEntryNameMax = 35;
constexpr size_t kEntryLines = 36;

// TESKORN.TIM, beside the wall: when each of its 21 lines was saved, as
// signed 64-bit little-endian seconds since 1970, 0 when unknown. It is
// written with TESKORN.DAT in the Quit merge, so time i belongs to line i.
constexpr size_t kTimeSize = 8;
constexpr size_t kTimesSize = kWallLines * kTimeSize;  // 168
// The last second that a time may name: 9999-12-31 23:59:59 UTC.
constexpr int64_t kLatestTime = 253402300799;
using WallTimes = std::array<int64_t, kWallLines>;

// The signature of a line written anonymously; such lines are not counted.
constexpr std::string_view kAnonymousName = "A Lame Anonymous Coward";

// Keys as DoorReadKey delivers them: extended keys are 0 and a scan code.
constexpr uint8_t kKeyEnter = 0x0D;
constexpr uint8_t kKeyBackspace = 0x08;
constexpr uint8_t kScanUp = 0x48;
constexpr uint8_t kScanDown = 0x50;
constexpr uint8_t kScanLeft = 0x4B;
constexpr uint8_t kScanRight = 0x4D;
constexpr uint8_t kScanCtrlPgUp = 0x84;
constexpr uint8_t kScanCtrlPgDn = 0x76;

// The liner's per-run state. One instance; ResetLinerState starts it over.
struct State {
  std::array<uint8_t, kConfigSize> Config{};  // LinerConfig
  std::array<uint8_t, kWallSize> Wall{};
  // The writer list: one heap block of kWriterListSize bytes once loaded.
  std::unique_ptr<uint8_t[]> WriterList;
  bool WrittenThisRun = false;
  bool ShowWriters = false;
  int MenuChoice = 1;
  int PreviousChoice = 1;
  // The two data records as this run loaded them. At Quit a file that still
  // holds them is written from memory; one that another node saved meanwhile
  // gets this run's line and count replayed on what it holds now.
  std::array<uint8_t, kWallSize> LoadedWall{};
  std::vector<uint8_t> LoadedWriters;
  // What this run saved, for that replay.
  std::array<uint8_t, kLineSize> SavedLine{};
  bool LineSaved = false;
  Text CountedName;
  bool NameCounted = false;
};

extern State state;
void ResetLinerState();

// Configuration accessor: the byte at a TESKORN.CFG offset.
inline uint8_t Cfg(size_t at) { return state.Config[at]; }
// MaxLines and LineLength as far as the wall's 21 lines of 60 cells hold
// them: the record is used unchecked, and a hand-made one may hold anything.
inline int WallMaxLines() { return std::clamp<int>(Cfg(kMaxLines), 1, kWallLines); }
inline int WallLineLength() { return std::min<int>(Cfg(kLineLength), kCellsPerLine); }

// ---------------------------------------------------------------------------
// Records in memory (data_files.cpp).

// Line i (1..21) of a wall image.
std::span<uint8_t, kLineSize> WallLine(std::span<uint8_t, kWallSize> wall, int i);
std::span<uint8_t, kLineSize> WallLine(int i);
// Cell j (1..60) of a line.
uint8_t CellChar(std::span<const uint8_t, kLineSize> line, int j);
uint8_t CellColor(std::span<const uint8_t, kLineSize> line, int j);
void SetCell(std::span<uint8_t, kLineSize> line, int j, uint8_t ch, uint8_t colour);
bool LineInUse(std::span<const uint8_t, kLineSize> line);
// Lines in use from line 1 on, among lines 1..MaxLines.
int LinesInUse(std::span<const uint8_t, kWallSize> wall, int max_lines);
int LinesInUse();
// Every cell of all 21 lines empty, every author empty.
void MakeWallEmpty(std::span<uint8_t, kWallSize> wall);
void MakeWallEmpty();
// Moves lines 2..max up one place and empties the cells of line max.
void ScrollWallUp(std::span<uint8_t, kWallSize> wall, int max_lines);

std::span<uint8_t, kWriterListSize> WriterList();
void SortWriterList(std::span<uint8_t, kWriterListSize> list);
void CountWriter(std::span<uint8_t, kWriterListSize> list, std::string_view name);
// Counts a saved line for name in memory and remembers it for the Quit merge.
void CountLineFor(std::string_view name);

// The times a TESKORN.TIM image holds: every one unknown unless the image is
// exactly one record; a time outside 1 .. kLatestTime is unknown.
WallTimes TimesOfRecord(std::span<const uint8_t> bytes);
std::array<uint8_t, kTimesSize> RecordOfTimes(const WallTimes& times);
// Reads the TESKORN.TIM at path, opened in mode. Anything but one whole
// record read without error (a missing file, another size, a read error)
// is every time unknown; it never ends the program.
WallTimes ReadTimes(std::string_view path, platform::OpenMode mode);
// The times of a wall that had in_use lines (of max_lines) when one more
// line was added at the moment seconds: the line after the last, or, on a
// full wall, the last line with every time of lines 2..max moved up one (as
// ScrollWallUp moves the lines).
void AddLineTime(WallTimes& times, int in_use, int max_lines, int64_t seconds);

// ---------------------------------------------------------------------------
// Files (data_files.cpp). All live in the door's ProgramDir.
bool LoadConfig();
void LoadWall();
bool LoadWriterList();
bool IsTwit(std::string_view caller_name);
bool ShowBackdrop();
// Quit: writes the wall, its times and the writer list, merged with what
// other nodes saved since this run loaded them.
void SaveWallAndWriters();
// Lines from other boards (networks.cpp): TESKORN.DAT locked as the Quit
// merge locks it, a DOS error instead of the end of the door when it cannot
// be had; then lines (oldest first) added as the newest lines of the wall on
// disk, with their times, TESKORN.DAT and TESKORN.TIM replaced as the Quit
// merge replaces them. The lock stays the caller's to close.
int LockWallFile(platform::DosFile& dat);
// The wall on disk under that lock (the empty wall for an empty file).
int ReadLockedWall(const platform::DosFile& dat, std::array<uint8_t, kWallSize>& disk);
// disk: the wall as ReadLockedWall read it; it holds the merged wall after.
int AddLinesToLockedWall(platform::DosFile& dat, std::array<uint8_t, kWallSize>& disk,
                         std::span<const std::array<uint8_t, kLineSize>> lines,
                         std::span<const int64_t> times);

// ---------------------------------------------------------------------------
// Screens (wall_screen.cpp, line_entry.cpp, info_screens.cpp).
void SetColour(uint8_t fg, uint8_t bg);
void DrawLinesView();
void DrawWritersView();
void DrawTopTen();
int RunMenu();
void WriteALine();
void LineEditor(int x, int y, int w, std::span<uint8_t, kLineSize> line);
void KeyPause();
void ShowInfoScreen();
void ShowHelpScreen();
void ShowAlreadyWritten();

// The main block (main_flow.cpp): start-up, menu loop, Quit. Never returns.
[[noreturn]] void LinerMain();

// The wall outside the door (export.cpp): `liner --export FORMAT`.
enum class ExportFormat { kText, kAnsi, kHtml, kJson };
// The format a name stands for (any case); false for none.
bool ExportFormatNamed(std::string_view name, ExportFormat* format);
// Writes the wall, its times and the top ten of the door directory dir (the
// program's directory when empty) to standard output in the format. Needs
// no call, BBS or console. Returns the exit code: 0, or 1 after a message on
// standard error for a damaged file or one that cannot be read.
int ExportWall(ExportFormat format, std::string_view dir);

// The command line (options.cpp): what to do, and the call's options.
struct CommandLine {
  enum Action { kRun, kHelp, kVersion, kExport, kNetImport, kHubFollow, kBad } action = kRun;
  door::CallOptions call;
  ExportFormat export_format = ExportFormat::kText;  // for kExport
  std::string export_dir;  // for kExport, kNetImport, kHubFollow; empty: the program's
  std::string message;     // for kBad: the one line naming the fault
};
CommandLine ParseCommandLine(const std::vector<std::string>& args);
// Help and version end the program with exit code 0 and a bad command line
// with 2; true when the door is to run, false for an export (which the
// program runs without opening the door).
bool HandleCommandLine(const CommandLine& cl);

}  // namespace liner
