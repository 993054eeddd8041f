// The wall's store: every line the wall ever took, kept in one SQLite
// database, with what the wall's own files need to be rebuilt from it.
//
//   store.cpp    opening and creating the database, its schema and checks,
//                the all-or-nothing unit, meta values, the taken messages
//                and the writer list
//   lines.cpp    the lines: adding them, the newest shown, the archive with
//                its filters, one by id, removal, restore and review
//   history.cpp  the archive as text and as JSON, pure functions over lines
//
// The library knows nothing of the door or of the wall's record layouts:
// its callers hand it lines as cells and names as code page 437 bytes.
// Every call returns a StoreResult that says whether it worked and, if not,
// why; none of them throws or ends the program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace store {

// The database's name in the door directory, unless LINER.INI names one.
constexpr std::string_view kStoreName = "LINER.DB";
// The schema this library writes; a database of a newer one is refused.
constexpr int kSchemaVersion = 1;
// How long a writer waits for another node's unit before giving up.
constexpr int kBusyTimeoutMs = 10'000;

enum class StoreError {
  kNone,
  kCannotCreate,  // no database there, and none can be made (directory, disk)
  kNotWritable,   // a database there that this program may not write
  kDamaged,       // not a database, or a damaged one
  kNotAFile,      // a directory, FIFO, device or socket under the name
  kLink,          // a symbolic link under the name (never followed)
  kNewer,         // made by a newer program: a schema this one does not know
  kBusy,          // another writer held it beyond the busy timeout
  kFull,          // the disk (or the file-size limit) is full
  kNotFound,      // no line with that id
  kFailed,        // anything else; the message says what
};

struct StoreResult {
  StoreError error = StoreError::kNone;
  std::string message;  // empty when it worked
  bool ok() const { return error == StoreError::kNone; }
};

// The name of an error for a log line ("damaged", "not writable", ...).
std::string_view StoreErrorName(StoreError error);

// An open store. It closes itself when it goes out of scope; a unit still
// open then is rolled back.
struct Store {
  sqlite3* db = nullptr;
  std::string path;
  bool in_unit = false;

  Store() = default;
  Store(Store&& other) noexcept;
  Store& operator=(Store&& other) noexcept;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  ~Store();
};

// Opens the database at path (resolved case-blind as the door's files are),
// creating it with its schema when nothing is there. A link, directory,
// FIFO, device or socket under the name, or beside it where the write-ahead
// log and its index go, is refused before SQLite touches it. Opened in
// write-ahead-log mode with full syncs and the busy timeout.
StoreResult OpenStore(Store& store, std::string_view path);
// Opens an existing store for queries only: nothing is created or written,
// so it works where the program may not write (a read-only door directory,
// where the store is then read as it stands). kCannotCreate when there is
// no store at path.
StoreResult OpenStoreReadOnly(Store& store, std::string_view path);
void CloseStore(Store& store);

// A thorough check of an existing store (SQLite's integrity check and the
// search index's own): each problem found goes to problems. A store that
// cannot be opened fails as OpenStore does; one with problems is kDamaged.
StoreResult StoreCheck(std::string_view path, std::vector<std::string>* problems);

// One all-or-nothing unit: everything between BeginUnit and CommitUnit is
// in the store together or not at all, whatever happens to the program in
// between. BeginUnit takes the store's write lock at once (waiting out
// another node's unit up to the busy timeout), so a unit never fails
// midway on another writer. A unit not committed is rolled back by
// RollbackUnit, by CloseStore, or by the next open after a kill.
StoreResult BeginUnit(Store& store);
StoreResult CommitUnit(Store& store);
void RollbackUnit(Store& store);

// ---------------------------------------------------------------------------
// Lines.

enum class Kind { kName, kHandle, kAnonymous, kNetwork };
// Shown on the wall, or taken off it by the sysop (kept in the archive).
enum class State { kShown, kRemoved };
// Whether a line of ours may go to the network: kNone for lines nobody has
// to decide on (network lines, or review is off), else the sysop's answer.
enum class Review { kNone, kPending, kApproved, kRejected };

struct Cell {
  uint8_t ch = 0;      // code page 437
  uint8_t colour = 0;  // PC attribute
};

struct Line {
  int64_t id = 0;           // given by AddLine; never changes, never reused
  std::vector<Cell> cells;  // the characters in use, in order
  std::string author;       // as signed, code page 437
  Kind kind = Kind::kName;
  std::optional<std::string> board;    // network lines: the board it came from
  std::optional<std::string> msgid;    // network lines: the message's MSGID
  std::optional<std::string> network;  // "ibol"; none for local lines
  int node = 0;                        // the node that took it, 0 unknown
  std::optional<int64_t> time;         // UTC seconds since 1970, none unknown
  State state = State::kShown;
  std::optional<int64_t> state_at;  // when it was removed
  std::string state_by;             // by whom
  std::string reason;               // and why
  Review review = Review::kNone;
};

// Adds a line as shown; line.id is set to its new id.
StoreResult AddLine(Store& store, Line& line);
// The newest n shown lines, oldest first: the wall as it stands.
StoreResult NewestShown(Store& store, int n, std::vector<Line>& out);
// The line with that id; kNotFound when there is none.
StoreResult LineById(Store& store, int64_t id, Line& out);

// What the archive is looked through for. Names and boards match whole and
// ignoring ASCII case; grep is UTF-8 matched anywhere in the text ignoring
// ASCII case. since and until include their second; a line of unknown time
// passes neither. limit 0 is no limit.
struct HistoryFilter {
  std::optional<std::string> author;  // code page 437
  std::optional<std::string> board;   // code page 437
  std::optional<int64_t> since;
  std::optional<int64_t> until;
  std::optional<std::string> grep;  // UTF-8
  int64_t limit = 0;
  bool pending = false;  // only lines waiting for review
};
// Every line the filter passes, removed ones too, newest first.
StoreResult History(Store& store, const HistoryFilter& filter, std::vector<Line>& out);

// Takes a line off the wall (kept, marked with when, by whom and why), and
// puts one back as it was. kNotFound for an id that is not there.
StoreResult RemoveLine(Store& store, int64_t id, int64_t when, std::string_view by,
                       std::string_view reason);
StoreResult RestoreLine(Store& store, int64_t id);
StoreResult SetReview(Store& store, int64_t id, Review review);

// ---------------------------------------------------------------------------
// Meta values: the network's cursors, what the wall's files were last
// written from, anything else a room keeps. Values are bytes.
StoreResult SetMeta(Store& store, std::string_view key, std::string_view value);
// *value is empty (nullopt) when the key has never been set.
StoreResult GetMeta(Store& store, std::string_view key, std::optional<std::string>* value);
// The generation counts the units that changed the wall: *generation is
// the new one. Generation reads it (0 for a new store).
constexpr std::string_view kGenerationKey = "generation";
StoreResult BumpGeneration(Store& store, int64_t* generation);
StoreResult Generation(Store& store, int64_t* generation);

// ---------------------------------------------------------------------------
// Messages taken from a network: the same MSGID, author and text is the
// same message, however often a base offers it.
struct Taken {
  std::string network;  // "ibol"
  std::string msgid;
  std::string author;  // code page 437
  std::string text;    // code page 437, the characters of the line
};
// Remembers a message as taken; one already there stays as it is.
StoreResult AddTaken(Store& store, const Taken& taken, int64_t when);
StoreResult IsTaken(Store& store, const Taken& taken, bool* taken_before);

// ---------------------------------------------------------------------------
// The writer list as the wall's files hold it, in its order: a name (code
// page 437) and the lines counted for it.
struct Writer {
  std::string name;
  uint16_t lines = 0;
};
StoreResult Writers(Store& store, std::vector<Writer>& out);
// Replaces the list; only the entries that changed are written.
StoreResult SetWriters(Store& store, const std::vector<Writer>& writers);

// ---------------------------------------------------------------------------
// The archive for people and programs (history.cpp). Control bytes are
// dropped from every text, so nothing shown can act on a terminal; code
// page 437 comes out as UTF-8.

// One line per line, newest first as given: id, local time ("YYYY-MM-DD
// HH:MM" or "unknown"), author, board ("-" for local lines), the text, and
// "[removed]" after a removed one's text. Columns padded to the widest.
std::string HistoryText(const std::vector<Line>& lines);
// One JSON array of objects: id, time (UTC "YYYY-MM-DDTHH:MM:SSZ" or null),
// author, kind, board and msgid (null for local lines), text, colors (one
// number 0-15 per character of text) and state ("shown" or "removed").
// <, >, & and ' are escaped too, so it can go into a page's script.
std::string HistoryJson(const std::vector<Line>& lines);
// The characters of a line as shown: its cells without control bytes.
std::vector<Cell> ShownCells(const std::vector<Cell>& cells);
// UTF-8 of code page 437 text, control bytes dropped.
std::string Utf8Of(std::string_view cp437);
// "YYYY-MM-DDTHH:MM:SSZ" for a time from year 0 to 9999, else empty.
std::string UtcIso(int64_t seconds);

}  // namespace store
