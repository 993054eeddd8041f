// The store's lines: adding one, the wall as the newest shown lines, the
// archive looked through with filters, one line by id, and the changes of
// state the sysop makes (removal, restore, review).
//
// Ids come from AUTOINCREMENT: they only grow, and the id of a line that
// was ever deleted is never given again. The wall is ordered by id, so the
// order lines entered the store is the order they stand on the wall.
#include <algorithm>
#include <string>
#include <vector>

#include "liner/store/store.h"
#include "liner/store/store_internal.h"

namespace store {
namespace {

using internal::BindBytes;
using internal::BindInt;
using internal::BindOptBytes;
using internal::BindOptInt;
using internal::BindText;
using internal::ColumnBytes;
using internal::ColumnOptBytes;
using internal::ColumnOptInt;
using internal::Failure;
using internal::KeyOf;
using internal::Prepare;
using internal::Statement;

// Turns stored rows into Line values and back, and holds the queries and updates made on them.
// NewestShown, LineById and History each append their WHERE to this one column list, and line_of
// then reads the columns by position, from 0 for id to 13 for review, so the order here and the
// indexes there must change together. AddLine writes a row, while RemoveLine, RestoreLine and
// SetReview alter one row by id and report through change_one.
constexpr const char* kColumns =
    "SELECT id, cells, author, kind, board, msgid, network, node, time, state, state_at, "
    "state_by, reason, review FROM lines";

// Reverses KindName; a word it does not know reads as kName.
Kind kind_of(std::string_view name) {
  if (name == "handle") return Kind::kHandle;
  if (name == "anonymous") return Kind::kAnonymous;
  if (name == "network") return Kind::kNetwork;
  return Kind::kName;
}

// nullptr stands for kNone, which AddLine and SetReview store as NULL; review_of turns anything
// but the three words back into kNone.
const char* review_name(Review review) {
  switch (review) {
    case Review::kPending: return "pending";
    case Review::kApproved: return "approved";
    case Review::kRejected: return "rejected";
    case Review::kNone: return nullptr;
  }
  return nullptr;
}

Review review_of(std::string_view name) {
  if (name == "pending") return Review::kPending;
  if (name == "approved") return Review::kApproved;
  if (name == "rejected") return Review::kRejected;
  return Review::kNone;
}

// Two bytes per cell, character then colour, so 3 cells make 6 bytes. Control characters are kept
// here, though the search text drops them.
std::string cells_blob(const std::vector<Cell>& cells) {
  std::string blob;
  blob.reserve(cells.size() * 2);
  for (const Cell& c : cells) {
    blob.push_back(static_cast<char>(c.ch));
    blob.push_back(static_cast<char>(c.colour));
  }
  return blob;
}

std::vector<Cell> cells_of(std::string_view blob) {
  std::vector<Cell> cells;
  cells.reserve(blob.size() / 2);
  // Testing i + 1 drops an odd last byte, so 5 bytes give 2 cells, and it also holds for an empty
  // blob, where size() - 1 would wrap around.
  for (size_t i = 0; i + 1 < blob.size(); i += 2)
    cells.push_back({static_cast<uint8_t>(blob[i]), static_cast<uint8_t>(blob[i + 1])});
  return cells;
}

// The text the search index covers: the characters as UTF-8, as shown.
std::string search_text(const std::vector<Cell>& cells) {
  std::string chars;
  for (const Cell& c : cells) chars.push_back(static_cast<char>(c.ch));
  return Utf8Of(chars);
}

// Call this only while the statement stands on a row, that is, after sqlite3_step returned
// SQLITE_ROW.
Line line_of(Statement& st) {
  Line line;
  line.id = sqlite3_column_int64(st.stmt, 0);
  line.cells = cells_of(ColumnBytes(st, 1));
  line.author = ColumnBytes(st, 2);
  line.kind = kind_of(ColumnBytes(st, 3));
  line.board = ColumnOptBytes(st, 4);
  line.msgid = ColumnOptBytes(st, 5);
  line.network = ColumnOptBytes(st, 6);
  line.node = static_cast<int>(sqlite3_column_int(st.stmt, 7));
  line.time = ColumnOptInt(st, 8);
  line.state = ColumnBytes(st, 9) == "removed" ? State::kRemoved : State::kShown;
  line.state_at = ColumnOptInt(st, 10);
  line.state_by = ColumnBytes(st, 11);
  line.reason = ColumnBytes(st, 12);
  line.review = review_of(ColumnBytes(st, 13));
  return line;
}

StoreResult read_lines(Store& store, Statement& st, std::vector<Line>& out) {
  int rc;
  while ((rc = sqlite3_step(st.stmt)) == SQLITE_ROW) out.push_back(line_of(st));
  // The loop ends on any code but SQLITE_ROW. On a failure the lines read before it stay in out,
  // so a caller must look at the result first.
  if (rc != SQLITE_DONE) return Failure(store.db, rc, "reading lines");
  return {};
}

// Runs an UPDATE of one line; kNotFound when no line has the id.
StoreResult change_one(Store& store, Statement& st, int64_t id) {
  int rc = sqlite3_step(st.stmt);
  if (rc != SQLITE_DONE) return Failure(store.db, rc, "changing line " + std::to_string(id));
  // SQLite counts the rows the WHERE matched, even when their values stay the same. Removing a
  // line twice therefore succeeds, and the second time, name and reason replace the first.
  if (sqlite3_changes(store.db) == 0)
    return {StoreError::kNotFound, "no line " + std::to_string(id)};
  return {};
}

// grep as a LIKE pattern: its own %, _ and the escape taken literally.
std::string like_pattern(std::string_view text) {
  // For example, 50% becomes %50\%%: the outer signs match anything around the text, and the
  // escaped one matches a real percent sign. This needs the ESCAPE clause in History.
  std::string out = "%";
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "%";
}

// grep as a search-index query: one phrase, its quotes doubled.
std::string phrase(std::string_view text) {
  // For example, say "hi" becomes "say ""hi""". Inside the quotes, words such as OR and signs such
  // as * are plain text and not query syntax.
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  return out + "\"";
}

// The index holds trigrams of characters: a shorter text is looked for in
// every line instead.
bool index_can_find(std::string_view utf8) {
  // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted: né is 3 bytes but 2
  // characters, too short for the index.
  size_t chars = 0;
  for (char c : utf8)
    if ((static_cast<uint8_t>(c) & 0xC0) != 0x80) ++chars;
  return chars >= 3;
}

}  // namespace

// These words are stored in the kind column and printed by HistoryJson. If one changed, rows
// already holding the old word would read back as kName.
const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kName: return "name";
    case Kind::kHandle: return "handle";
    case Kind::kAnonymous: return "anonymous";
    case Kind::kNetwork: return "network";
  }
  return "name";
}


StoreResult AddLine(Store& store, Line& line) {
  Statement st;
  if (StoreResult r = Prepare(store, st,
                              "INSERT INTO lines(cells, text, author, author_key, kind, board, "
                              "board_key, msgid, network, node, time, review) "
                              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
      !r.ok())
    return r;
  BindBytes(st, 1, cells_blob(line.cells));
  BindText(st, 2, search_text(line.cells));
  BindBytes(st, 3, line.author);
  // History compares this column with KeyOf of the name asked for, so both sides must use the same
  // function.
  BindBytes(st, 4, KeyOf(line.author));
  BindText(st, 5, KindName(line.kind));
  BindOptBytes(st, 6, line.board);
  // Without a board the key is NULL, which equals nothing in SQL, so such a line never passes a
  // board filter.
  BindOptBytes(st, 7, line.board ? std::optional<std::string>(KeyOf(*line.board)) : std::nullopt);
  BindOptBytes(st, 8, line.msgid);
  if (line.network) {
    BindText(st, 9, *line.network);
  } else {
    sqlite3_bind_null(st.stmt, 9);
  }
  BindInt(st, 10, line.node);
  BindOptInt(st, 11, line.time);
  if (const char* review = review_name(line.review)) {
    BindText(st, 12, review);
  } else {
    sqlite3_bind_null(st.stmt, 12);
  }
  int rc = sqlite3_step(st.stmt);
  if (rc != SQLITE_DONE) return Failure(store.db, rc, "adding a line");
  // Read straight after the insert, since another insert on this connection would replace the
  // value.
  line.id = sqlite3_last_insert_rowid(store.db);
  // The INSERT names none of the state columns, so whatever state the caller passed in is not
  // stored; the Line is reset to match a new row.
  line.state = State::kShown;
  line.state_at.reset();
  line.state_by.clear();
  line.reason.clear();
  return {};
}

StoreResult NewestShown(Store& store, int n, std::vector<Line>& out) {
  out.clear();
  Statement st;
  std::string sql = std::string(kColumns) + " WHERE state = 'shown' ORDER BY id DESC LIMIT ?";
  if (StoreResult r = Prepare(store, st, sql); !r.ok()) return r;
  // SQLite takes a negative LIMIT as no limit, so a negative n is made 0 and gives no lines.
  BindInt(st, 1, n < 0 ? 0 : n);
  StoreResult r = read_lines(store, st, out);
  // The query must go newest first for LIMIT to keep the right lines; the wall wants oldest first.
  // With ids 4, 7 and 9 shown and n = 2, it yields 9, 7 and this makes 7, 9.
  std::reverse(out.begin(), out.end());
  return r;
}

// Finds removed lines as well as shown ones. out is written only when the line is found.
StoreResult LineById(Store& store, int64_t id, Line& out) {
  Statement st;
  std::string sql = std::string(kColumns) + " WHERE id = ?";
  if (StoreResult r = Prepare(store, st, sql); !r.ok()) return r;
  BindInt(st, 1, id);
  int rc = sqlite3_step(st.stmt);
  if (rc == SQLITE_ROW) {
    out = line_of(st);
    return {};
  }
  if (rc != SQLITE_DONE) return Failure(store.db, rc, "reading line " + std::to_string(id));
  return {StoreError::kNotFound, "no line " + std::to_string(id)};
}

StoreResult History(Store& store, const HistoryFilter& filter, std::vector<Line>& out) {
  out.clear();
  // The constant condition lets each filter begin with AND. The numbered parameters keep their
  // places whichever filters are set: board and limit alone use ?2 and ?7.
  std::string sql = std::string(kColumns) + " WHERE 1";
  if (filter.author) sql += " AND author_key = ?1";
  if (filter.board) sql += " AND board_key = ?2";
  // Both bounds are inclusive. A line without a time drops out as soon as either is set, because
  // comparing NULL is never true.
  if (filter.since) sql += " AND time >= ?3";
  if (filter.until) sql += " AND time <= ?4";
  if (filter.pending) sql += " AND review = 'pending'";
  if (filter.grep) {
    // The index finds the candidates (it folds case more widely than
    // ASCII); LIKE keeps those that hold the text ignoring ASCII case.
    if (index_can_find(*filter.grep))
      sql += " AND id IN (SELECT rowid FROM lines_search WHERE lines_search MATCH ?5)";
    sql += " AND text LIKE ?6 ESCAPE '\\'";
  }
  sql += " ORDER BY id DESC";
  if (filter.limit > 0) sql += " LIMIT ?7";

  Statement st;
  if (StoreResult r = Prepare(store, st, sql); !r.ok()) return r;
  if (filter.author) BindBytes(st, 1, KeyOf(*filter.author));
  if (filter.board) BindBytes(st, 2, KeyOf(*filter.board));
  if (filter.since) BindInt(st, 3, *filter.since);
  if (filter.until) BindInt(st, 4, *filter.until);
  if (filter.grep) {
    // Must be the same test that put ?5 into the SQL; left unbound, it would be NULL instead of
    // the phrase.
    if (index_can_find(*filter.grep)) BindText(st, 5, phrase(*filter.grep));
    BindText(st, 6, like_pattern(*filter.grep));
  }
  if (filter.limit > 0) BindInt(st, 7, filter.limit);
  return read_lines(store, st, out);
}

// The row stays and History still returns it, but NewestShown passes over it, so an older shown
// line can move onto the wall. The review value is not touched.
StoreResult RemoveLine(Store& store, int64_t id, int64_t when, std::string_view by,
                       std::string_view reason) {
  Statement st;
  if (StoreResult r = Prepare(store, st,
                              "UPDATE lines SET state = 'removed', state_at = ?, state_by = ?, "
                              "reason = ? WHERE id = ?");
      !r.ok())
    return r;
  BindInt(st, 1, when);
  BindBytes(st, 2, by);
  BindBytes(st, 3, reason);
  BindInt(st, 4, id);
  return change_one(store, st, id);
}

// The id never changed, so the line returns to its old place in the order; it is on the wall again
// only if it is among the newest shown.
StoreResult RestoreLine(Store& store, int64_t id) {
  Statement st;
  if (StoreResult r = Prepare(store, st,
                              "UPDATE lines SET state = 'shown', state_at = NULL, state_by = x'', "
                              "reason = x'' WHERE id = ?");
      !r.ok())
    return r;
  BindInt(st, 1, id);
  return change_one(store, st, id);
}

// Sets the value whatever the present one is, and leaves the shown or removed state alone. Any
// value but kPending takes the line out of History's pending filter.
StoreResult SetReview(Store& store, int64_t id, Review review) {
  Statement st;
  if (StoreResult r = Prepare(store, st, "UPDATE lines SET review = ? WHERE id = ?"); !r.ok())
    return r;
  if (const char* name = review_name(review)) {
    BindText(st, 1, name);
  } else {
    sqlite3_bind_null(st.stmt, 1);
  }
  BindInt(st, 2, id);
  return change_one(store, st, id);
}

}  // namespace store
