// The wall: what the one-liner wall is in memory and the files it lives in.
// This library sits below the liner application and above the door.
//
//   wall_model.cpp  the model, with no I/O at all: a line (cells of
//                   character and colour, its signature, when it was
//                   saved), the wall of 21 lines, placing a line as the
//                   newest, scrolling, counting the lines in use; the writer
//                   list, its sort and its count; the records of TESKORN.DAT,
//                   TESKORN.USR and TESKORN.TIM turned into the model and back
//   wall_files.cpp  the one room for those three files and TESKORN.CFG: the
//                   loads, the Quit merge, the locked merges the network's
//                   import uses, and one consistent snapshot read for the
//                   readers outside a call (the export). It uses the door for
//                   the program directory, its lock-wait and the log.
//   wall_store.cpp  the wall's store (LINER.DB) as those files use it: its
//                   place from LINER.INI's [wall] section, the store's half
//                   of every change of the wall, the checks that keep
//                   the files and the store in step, and a wall line made
//                   from the store's line and matched with it
//   wall_archive.cpp the archive for the commands: its queries, the check
//                   and the rebuild from the wall's files
//   wall_moderation.cpp lines taken off the wall and put back, by id: one
//                   store unit each, the wall's files rewritten from it
//
// Every record is read and written field by field at the offsets below,
// little-endian, exactly as it lies in its file.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "liner/store/store.h"
#include "platform/platform.h"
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
using ConfigRecord = std::array<uint8_t, kConfigSize>;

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
using WallRecord = std::array<uint8_t, kWallSize>;
using LineRecord = std::array<uint8_t, kLineSize>;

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

// ---------------------------------------------------------------------------
// The model (wall_model.cpp).

struct Cell {
  uint8_t ch = kEmptyCell;
  uint8_t colour = 0;
  bool operator==(const Cell&) const = default;
};

// One line of the wall. The signature is kept as its record field holds it
// (a length byte and 35 characters): the bytes behind a shorter text keep
// what the file held, so a line read and written again is the same bytes.
struct Line {
  std::array<uint8_t, kAuthorMax + 1> signature{};
  std::array<Cell, kCellsPerLine> cells{};
  int64_t time = 0;  // seconds since 1970 (UTC), 0 when unknown
  bool operator==(const Line&) const = default;
};

Text Signature(const Line& line);
// Writes the length and the characters; the tail keeps what it held.
void Sign(Line& line, std::string_view signature);
// A line is in use when its first cell holds a character.
bool LineInUse(const Line& line);

// The wall: line i (1..21) is lines[i - 1]. A new Wall is the empty one.
struct Wall {
  std::array<Line, kWallLines> lines{};
  bool operator==(const Wall&) const = default;
};

// Lines in use from line 1 on, among lines 1..max_lines.
int LinesInUse(const Wall& wall, int max_lines);
// Moves lines 2..max up one place (with their times) and empties the cells
// of line max; its signature field and the lines past max stay.
void ScrollWallUp(Wall& wall, int max_lines);
// Puts line on the wall as its newest line: below the lines in use, or at
// the bottom of a full wall after the others scrolled up by one.
void PlaceLine(Wall& wall, int max_lines, const Line& line);

// The records and the model. A line read and written again is its bytes.
Line LineOfRecord(std::span<const uint8_t, kLineSize> record, int64_t time = 0);
LineRecord RecordOfLine(const Line& line);
Wall WallOfRecord(std::span<const uint8_t, kWallSize> record, const WallTimes& times = {});
WallRecord RecordOfWall(const Wall& wall);
WallTimes TimesOfWall(const Wall& wall);

// The same operations on a record as it lies in the file, for the readers
// of the raw bytes (the network's messages).
std::span<uint8_t, kLineSize> WallLine(std::span<uint8_t, kWallSize> wall, int i);
// Cell j (1..60) of a line record.
uint8_t CellChar(std::span<const uint8_t, kLineSize> line, int j);
uint8_t CellColor(std::span<const uint8_t, kLineSize> line, int j);
void SetCell(std::span<uint8_t, kLineSize> line, int j, uint8_t ch, uint8_t colour);
bool LineInUse(std::span<const uint8_t, kLineSize> line);
int LinesInUse(std::span<const uint8_t, kWallSize> wall, int max_lines);
// Every cell of all 21 lines empty, every author empty.
void MakeWallEmpty(std::span<uint8_t, kWallSize> wall);
void ScrollWallUp(std::span<uint8_t, kWallSize> wall, int max_lines);

// The times a TESKORN.TIM image holds: every one unknown unless the image is
// exactly one record; a time outside 1 .. kLatestTime is unknown.
WallTimes TimesOfRecord(std::span<const uint8_t> bytes);
std::array<uint8_t, kTimesSize> RecordOfTimes(const WallTimes& times);
// The times of a wall that had in_use lines (of max_lines) when one more
// line was added at the moment seconds: the line after the last, or, on a
// full wall, the last line with every time of lines 2..max moved up one (as
// ScrollWallUp moves the lines).
void AddLineTime(WallTimes& times, int in_use, int max_lines, int64_t seconds);

// The writer list, kept as its record or as the record's first entries
// (every entry after them free, all of its bytes zero): entries move whole,
// and a count changes only its entry's bytes.
void SortWriterList(std::span<uint8_t> list);
// One more line for name: its first entry counts up (to 65535 at most), or
// a new entry goes after the last one in use; a full list takes no new
// name, and an empty name is nobody's.
void CountWriter(std::span<uint8_t> list, std::string_view name);
// The same on the first entries of a record, which grow by one when the new
// name goes after the last of them.
void CountWriter(std::vector<uint8_t>& list, std::string_view name);
// A record's first entries up to the last one with a byte that is not zero;
// and the whole record of such entries, the rest zero.
std::vector<uint8_t> WritersInUse(std::span<const uint8_t> record);
std::vector<uint8_t> WriterRecord(std::span<const uint8_t> in_use);

// ---------------------------------------------------------------------------
// The files (wall_files.cpp), all in the door's program directory. The room
// keeps the configuration, the wall and the writer list this run holds, and
// the line it saved.

// TESKORN.CFG: read at start-up (a short file ends the door with a run-time
// error); false when there is none.
bool LoadConfig();
// Takes a configuration record read elsewhere (a command outside a call).
void UseConfig(const ConfigRecord& record);
// The byte at a TESKORN.CFG offset.
uint8_t Cfg(size_t at);
// MaxLines and LineLength as far as the wall's 21 lines of 60 cells hold
// them: the record is used unchecked, and a hand-made one may hold anything.
inline int WallMaxLines() { return std::clamp<int>(Cfg(kMaxLines), 1, kWallLines); }
inline int WallLineLength() { return std::min<int>(Cfg(kLineLength), kCellsPerLine); }

// Starts the room over: nothing loaded, the wall empty, no line saved.
void ResetWallFiles();
// Loads TESKORN.DAT into the wall this run shows (a missing or empty file
// leaves it as it is; a short one ends the door with a run-time error).
void LoadWall();
// TESKORN.USR, its entries up to the last one in use: false when the heap
// has no block of the file's size; sorted as it is loaded.
bool LoadWriterList();

// The wall as this run shows it, and the lines in use on it.
const Wall& ShownWall();
int LinesInUse();
// The line entry's wall: the shown wall as the entry left it.
void ShowWall(const Wall& wall);
// The writer list as this run holds it (loaded first): the record's first
// entries, every one after them free; and the whole record.
std::span<const uint8_t> WriterList();
std::vector<uint8_t> WriterListRecord();
// Counts a saved line for name in memory and remembers it for the merge.
void CountLineFor(std::string_view name);
// The line this run saved, for the merge on Quit, and how it was signed;
// once saved, the merge gives it its time.
void KeepSavedLine(const Line& line, store::Kind kind = store::Kind::kName);
// The line this run saved (its time set by the Quit merge), or none.
const Line* SavedLine();

// The limits on lines, checked inside the Quit's store unit (where no other
// node's save runs) before this run's line is placed: false with *why
// refuses it, and the line is not saved. It may write to the unit (what
// the limits keep of a writer). Unset: every line is taken.
extern bool (*CheckSavedLine)(store::Store& db, const store::Line& line, std::string* why);
// Set when a network reviews our lines: the line this run saves enters the
// store waiting for the sysop's answer (store::Review::kPending).
extern bool ReviewSavedLine;
// Quit: writes the wall, its times and the writer list, merged with what
// other nodes saved since this run loaded them. The saved line's time is
// read from the clock here, once.
void SaveWallAndWriters();

// Lines from other boards: TESKORN.DAT locked as the Quit merge locks it, a
// DOS error instead of the end of the door when it cannot be had; then
// lines (oldest first) added as the newest lines of the wall on disk, with
// their times, TESKORN.DAT and TESKORN.TIM replaced as the Quit merge
// replaces them. The lock stays the caller's to close.
int LockWallFile(platform::DosFile& dat);
// The wall on disk under that lock (the empty wall for an empty file).
int ReadLockedWall(const platform::DosFile& dat, WallRecord& disk);
// disk: the wall as ReadLockedWall read it; it holds the merged wall after.
int AddLinesToLockedWall(platform::DosFile& dat, WallRecord& disk,
                         std::span<const LineRecord> lines, std::span<const int64_t> times);

// What a network's import takes in one go: its posts (oldest first), each
// one archive entry with its whole text and the wall rows it shows as, and
// the network's own values to keep (its place in its source), all of them
// one store unit.
struct NetworkPost {
  std::vector<LineRecord> rows;   // its wall lines, the first signed
  std::vector<store::Cell> text;  // the whole post, as the archive keeps it
  std::string signature;          // as signed on the wall, code page 437
  int64_t time = 0;               // 0 unknown
  std::string board;
  std::string msgid;
  store::Taken taken;  // what tells it apart: the same one is taken once
};
struct NetworkTake {
  std::string network;  // "ibol": the archive's and the taken messages' name
  std::vector<NetworkPost> posts;
  std::vector<std::pair<std::string, std::string>> meta;
};
// Under LockWallFile's lock, disk as ReadLockedWall read it: the posts not
// taken before are placed (their rows, the newest last) and committed with
// the values to the store, then TESKORN.DAT and TESKORN.TIM are replaced
// (disk holds the new wall after); *placed counts the posts taken. When no
// post is new and no value changes, nothing is written at all. Without a
// store nothing is changed and kAccessDenied is returned with *no_store
// set: an import that cannot remember what it took takes nothing.
int AddNetworkTake(platform::DosFile& dat, WallRecord& disk, const NetworkTake& take,
                   bool* no_store, size_t* placed = nullptr);
// A value a network keeps in the store (its place), read under
// LockWallFile's lock; none when it never kept one. False when there is no
// store to keep it in, with one line naming the file and why: that line is
// then the run's one line about the store, for the caller to write.
bool ReadNetworkValue(std::string_view dir, std::string_view key, std::optional<std::string>* value,
                      std::string* message);

// A door directory's wall, its times and its writer list as one save left
// them, read with the shared locks the door's start-up takes: TESKORN.DAT
// stays locked while TESKORN.TIM and TESKORN.USR are read, and the merges
// write all three while they hold it exclusively.
struct WallSnapshot {
  Wall wall;  // with the times of TESKORN.TIM
  std::vector<uint8_t> writers = std::vector<uint8_t>(kWriterListSize, 0);
};
// dir is the door directory (a separator is added when it has none). False with a one-line message (without the
// program's name) for a file that cannot be read or has another size.
bool ReadWallSnapshot(std::string_view dir, WallSnapshot& snapshot, std::string* message);
// The one-line messages of those reads, for the other files read with them.
std::string CannotReadText(const std::string& path, int error);
std::string DamagedText(const std::string& path, size_t size, size_t wanted);

// ---------------------------------------------------------------------------
// The store (wall_store.cpp, wall_archive.cpp).

// Where the store is: LINER.INI's [wall] store (a relative name is the door
// directory's), else LINER.DB in the door directory. A bad [wall] section
// leaves no path and the one line that says why.
struct StorePlace {
  std::string path;
  std::string message;
};
StorePlace ParseWallSection(std::string_view text, std::string_view file, std::string_view dir);
// The door directory's place, read once per run.
const StorePlace& WallStorePlace(std::string_view dir);
// Forgets the place and whether its trouble was logged (a new run).
void ResetWallStore();
// Where the store's one log line per run goes: the door's log in a call,
// standard error outside one.
extern void (*NoteStore)(std::string_view line);

// The archive of dir's store, opened read-only: false with a one-line
// message when there is none to be read.
bool ReadHistory(std::string_view dir, const store::HistoryFilter& filter,
                 std::vector<store::Line>& lines, std::string* message);
// The store's thorough check and whether the wall's files are in step with
// it: each finding in problems; false when anything was found.
bool CheckWallStore(std::string_view dir, std::vector<std::string>& problems, std::string* path);
// A new store from the wall's files (as a first run makes it), the old one
// (with its log) renamed aside as <name>.bad-<UTC time>. False with a
// message when it cannot be done; *aside names where the old one went.
bool RebuildWallStore(std::string_view dir, std::string* aside, std::string* message);

// A wall line and the store's lines. A wall line as the store keeps it:
// its cells up to the first empty one, its signature, how it was signed,
// the node (0 unknown) and its time when it has one.
store::Line StoreLineOf(const Line& line, store::Kind kind, int node);
// The line a store line shows as: its signature, its cells (as many as a
// line holds) and its time (0 unknown).
Line WallLineOf(const store::Line& l);
// Whether a wall line shows a store line: the same signature and the same
// cells up to the first empty one.
bool SameLine(const Line& line, const store::Line& l);

// ---------------------------------------------------------------------------
// The sysop's hand (wall_moderation.cpp).

// A change of the store's lines inside one wall unit: false with *why to
// leave everything as it was; *changed when the wall is to be rewritten.
using WallChange = std::function<bool(store::Store& db, bool* changed, std::string* why)>;
// Under the wall's lock and in one store unit: the change, then TESKORN.DAT
// and TESKORN.TIM rewritten as the store's newest shown lines (with their
// times). False with a one-line message; no store is such a failure.
bool ChangeWallLines(std::string_view dir, const WallChange& change, std::string* message);
// Takes line id off the wall, marked with now, by and reason; puts one back.
bool RemoveWallLine(std::string_view dir, int64_t id, std::string_view by, std::string_view reason,
                    std::string* message);
bool RestoreWallLine(std::string_view dir, int64_t id, std::string* message);

}  // namespace liner
