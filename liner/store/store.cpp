// The store's database: opening and creating it, its schema, the thorough
// check, the all-or-nothing unit, meta values, the messages taken from the
// network and the writer list.
//
// The database runs in write-ahead-log mode with synchronous=FULL: a unit
// is in the log, flushed, before CommitUnit returns, so the wall's files
// that are rewritten after it are never ahead of it, not even after a power
// cut; a kill at any instant leaves the last committed unit. Readers never
// wait for a writer; writers queue on the busy timeout.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "liner/store/store.h"
#include "liner/store/store_internal.h"
#include "platform/platform.h"
#include "textutil/textutil.h"

namespace store {
namespace internal {

StoreResult Failure(sqlite3* db, int code, std::string_view doing) {
  StoreResult r;
  switch (code & 0xFF) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: r.error = StoreError::kDamaged; break;
    case SQLITE_READONLY:
    case SQLITE_PERM: r.error = StoreError::kNotWritable; break;
    case SQLITE_CANTOPEN: r.error = StoreError::kCannotCreate; break;
    case SQLITE_FULL: r.error = StoreError::kFull; break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: r.error = StoreError::kBusy; break;
    default: r.error = StoreError::kFailed; break;
  }
  r.message = std::string(doing) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
  return r;
}

StoreResult Prepare(Store& store, Statement& st, std::string_view sql) {
  int rc =
      sqlite3_prepare_v2(store.db, sql.data(), static_cast<int>(sql.size()), &st.stmt, nullptr);
  if (rc != SQLITE_OK) return Failure(store.db, rc, "preparing a query");
  return {};
}

StoreResult Exec(Store& store, const char* sql) {
  int rc = sqlite3_exec(store.db, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return Failure(store.db, rc, "writing");
  return {};
}

void BindBytes(Statement& st, int at, std::string_view bytes) {
  // A zero-length blob, not NULL, for an empty text.
  sqlite3_bind_blob64(st.stmt, at, bytes.empty() ? "" : bytes.data(), bytes.size(),
                      SQLITE_TRANSIENT);
}

void BindText(Statement& st, int at, std::string_view text) {
  sqlite3_bind_text64(st.stmt, at, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void BindInt(Statement& st, int at, int64_t value) { sqlite3_bind_int64(st.stmt, at, value); }

void BindOptBytes(Statement& st, int at, const std::optional<std::string>& bytes) {
  if (bytes) {
    BindBytes(st, at, *bytes);
  } else {
    sqlite3_bind_null(st.stmt, at);
  }
}

void BindOptInt(Statement& st, int at, const std::optional<int64_t>& value) {
  if (value) {
    BindInt(st, at, *value);
  } else {
    sqlite3_bind_null(st.stmt, at);
  }
}

std::string ColumnBytes(Statement& st, int at) {
  const void* data = sqlite3_column_blob(st.stmt, at);
  int size = sqlite3_column_bytes(st.stmt, at);
  if (!data || size <= 0) return {};
  return std::string(static_cast<const char*>(data), static_cast<size_t>(size));
}

std::optional<std::string> ColumnOptBytes(Statement& st, int at) {
  if (sqlite3_column_type(st.stmt, at) == SQLITE_NULL) return std::nullopt;
  return ColumnBytes(st, at);
}

std::optional<int64_t> ColumnOptInt(Statement& st, int at) {
  if (sqlite3_column_type(st.stmt, at) == SQLITE_NULL) return std::nullopt;
  return sqlite3_column_int64(st.stmt, at);
}

std::string KeyOf(std::string_view cp437) {
  std::string key(cp437);
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return key;
}

}  // namespace internal

namespace {

using internal::BindBytes;
using internal::BindInt;
using internal::ColumnBytes;
using internal::Exec;
using internal::Failure;
using internal::Prepare;
using internal::Statement;

// The schema of version 1. Texts from callers and the network are kept as
// the bytes they are (code page 437 blobs); `text` is the line's characters
// as UTF-8 without control bytes, which the search index covers (trigrams,
// so any part of a word is found); the *_key columns are the names and
// boards in ASCII upper case, for matching them ignoring case.
constexpr const char* kSchema = R"sql(
CREATE TABLE lines(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  cells BLOB NOT NULL,
  text TEXT NOT NULL,
  author BLOB NOT NULL,
  author_key BLOB NOT NULL,
  kind TEXT NOT NULL CHECK (kind IN ('name', 'handle', 'anonymous', 'network')),
  board BLOB,
  board_key BLOB,
  msgid BLOB,
  network TEXT,
  node INTEGER NOT NULL DEFAULT 0,
  time INTEGER,
  state TEXT NOT NULL DEFAULT 'shown' CHECK (state IN ('shown', 'removed')),
  state_at INTEGER,
  state_by BLOB NOT NULL DEFAULT x'',
  reason BLOB NOT NULL DEFAULT x'',
  review TEXT CHECK (review IN ('pending', 'approved', 'rejected'))
);
CREATE INDEX lines_state ON lines(state, id);
CREATE INDEX lines_author ON lines(author_key, id);
CREATE INDEX lines_board ON lines(board_key, id);
CREATE INDEX lines_msgid ON lines(network, msgid);
CREATE INDEX lines_review ON lines(review) WHERE review IS NOT NULL;
CREATE VIRTUAL TABLE lines_search USING fts5(
  text, content='lines', content_rowid='id', tokenize='trigram');
CREATE TRIGGER lines_added AFTER INSERT ON lines BEGIN
  INSERT INTO lines_search(rowid, text) VALUES (new.id, new.text);
END;
CREATE TRIGGER lines_deleted AFTER DELETE ON lines BEGIN
  INSERT INTO lines_search(lines_search, rowid, text) VALUES ('delete', old.id, old.text);
END;
CREATE TRIGGER lines_changed AFTER UPDATE OF text ON lines BEGIN
  INSERT INTO lines_search(lines_search, rowid, text) VALUES ('delete', old.id, old.text);
  INSERT INTO lines_search(rowid, text) VALUES (new.id, new.text);
END;
CREATE TABLE meta(
  key TEXT PRIMARY KEY,
  value BLOB NOT NULL
) WITHOUT ROWID;
CREATE TABLE taken(
  network TEXT NOT NULL,
  msgid BLOB NOT NULL,
  author BLOB NOT NULL,
  text BLOB NOT NULL,
  taken_at INTEGER NOT NULL,
  PRIMARY KEY (network, msgid, author, text)
) WITHOUT ROWID;
CREATE TABLE writers(
  slot INTEGER PRIMARY KEY,
  name BLOB NOT NULL,
  lines INTEGER NOT NULL
);
PRAGMA user_version = 1;
)sql";

StoreResult refused(StoreError error, const std::string& path, std::string_view why) {
  return {error, path + " " + std::string(why)};
}

// A name under which the database or its log may be made: nothing there,
// or a regular file. Links are never followed, whatever they point to.
StoreResult check_name(const std::string& name, bool* exists) {
  *exists = false;
  if (platform::DosIsLink(name)) return refused(StoreError::kLink, name, "is a link");
  platform::FileKind kind = platform::FileKind::kMissing;
  int error = platform::DosFileKind(name, kind);
  if (error == platform::kFileNotFound || error == platform::kPathNotFound) return {};
  if (error != platform::kOk) return refused(StoreError::kNotWritable, name, "cannot be looked at");
  switch (kind) {
    case platform::FileKind::kRegular: *exists = true; return {};
    case platform::FileKind::kDirectory:
      return refused(StoreError::kNotAFile, name, "is a directory");
    case platform::FileKind::kOther:
      return refused(StoreError::kNotAFile, name, "is a FIFO, device or socket");
    case platform::FileKind::kMissing: return {};
  }
  return {};
}

// The schema version and the number of schema entries, read in one
// statement and so from one state of the file: another node may be
// creating the schema meanwhile.
StoreResult read_schema(Store& store, int64_t* version, int64_t* entries) {
  Statement st;
  if (StoreResult r = Prepare(store, st,
                              "SELECT (SELECT user_version FROM pragma_user_version), "
                              "(SELECT count(*) FROM sqlite_schema)");
      !r.ok())
    return r;
  int rc = sqlite3_step(st.stmt);
  if (rc != SQLITE_ROW) return Failure(store.db, rc, "reading the schema");
  *version = sqlite3_column_int64(st.stmt, 0);
  *entries = sqlite3_column_int64(st.stmt, 1);
  return {};
}

// What one connection may keep in memory. A door opens the store only for a
// moment (a start-up read, a save, an import, a page of the archive) and
// touches a few dozen pages there, so a small page cache serves it; no
// lookaside slots and no memory map, so that what a short open used is
// handed back to the heap as it closes and a door at its menu costs no more
// for the store it read.
constexpr int kCacheKiB = 128;

void limit_memory(sqlite3* db) {
  sqlite3_db_config(db, SQLITE_DBCONFIG_LOOKASIDE, nullptr, 0, 0);
  std::string limits =
      "PRAGMA cache_size = -" + std::to_string(kCacheKiB) + "; PRAGMA mmap_size = 0";
  sqlite3_exec(db, limits.c_str(), nullptr, nullptr, nullptr);
}

// The store's journal in write-ahead-log mode. Changing the mode takes the
// file's exclusive lock, for which SQLite's busy handler is not asked: a
// node that finds another one creating the store waits for it here, in
// naps, up to the busy timeout.
StoreResult use_wal(Store& store) {
  constexpr int kNapMs = 20;
  for (int waited = 0;; waited += kNapMs) {
    Statement st;
    if (StoreResult r = Prepare(store, st, "PRAGMA journal_mode = WAL"); !r.ok()) return r;
    int rc = sqlite3_step(st.stmt);
    if (rc == SQLITE_ROW) {
      if (ColumnBytes(st, 0) == "wal") return {};
      return refused(StoreError::kNotWritable, store.path, "cannot keep a write-ahead log");
    }
    if ((rc & 0xFF) != SQLITE_BUSY || waited >= kBusyTimeoutMs)
      return Failure(store.db, rc, "opening " + store.path);
    sqlite3_sleep(kNapMs);
  }
}

// A database that is not a wall store of a schema this program knows is
// refused before anything in it changes.
StoreResult check_schema(Store& store, int64_t* version) {
  int64_t tables = 0;
  if (StoreResult r = read_schema(store, version, &tables); !r.ok()) return r;
  if (*version == 0 && tables != 0)
    return {StoreError::kDamaged, store.path + " is a database, but not a wall store"};
  if (*version > kSchemaVersion)
    return {StoreError::kNewer, store.path + " has schema " + std::to_string(*version) +
                                    ", newer than this program's " +
                                    std::to_string(kSchemaVersion)};
  return {};
}

// Makes the schema in a new database. Two nodes that create the store at
// once: the second finds it made once it has the write lock.
StoreResult set_up_schema(Store& store) {
  int64_t version = 0;
  if (StoreResult r = check_schema(store, &version); !r.ok()) return r;
  if (version == kSchemaVersion) return {};
  if (StoreResult r = BeginUnit(store); !r.ok()) return r;
  StoreResult r = check_schema(store, &version);
  if (r.ok() && version == 0) r = Exec(store, kSchema);
  if (r.ok()) return CommitUnit(store);
  RollbackUnit(store);
  return r;
}

// *had_store tells whether a file with anything in it was there: an empty
// one is what a create that was cut short leaves.
StoreResult open_resolved(Store& store, const std::string& path, bool* had_store) {
  bool exists = false;
  bool log_exists = false;
  if (StoreResult r = check_name(path, &exists); !r.ok()) return r;
  if (exists) {
    platform::DosFile file;
    *had_store = platform::DosOpen(file, path, platform::OpenMode::kReadShared) != platform::kOk ||
                 platform::DosFileSize(file) > 0;
  }
  for (const char* beside : {"-wal", "-shm", "-journal"})
    if (StoreResult r = check_name(path + beside, &log_exists); !r.ok()) return r;

  store.path = path;
  int rc =
      sqlite3_open_v2(path.c_str(), &store.db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, nullptr);
  if (rc != SQLITE_OK) {
    StoreResult r = Failure(store.db, rc, "opening " + path);
    r.error = StoreError::kCannotCreate;
    return r;
  }
  sqlite3_extended_result_codes(store.db, 1);
  limit_memory(store.db);
  // A file this program may only read is opened read-only by SQLite.
  if (sqlite3_db_readonly(store.db, "main") == 1)
    return refused(StoreError::kNotWritable, path, "is not writable");
  sqlite3_busy_timeout(store.db, kBusyTimeoutMs);

  int64_t version = 0;
  if (StoreResult r = check_schema(store, &version); !r.ok()) return r;
  if (StoreResult r = use_wal(store); !r.ok()) return r;
  if (StoreResult r = Exec(store, "PRAGMA synchronous = FULL"); !r.ok()) return r;
  return set_up_schema(store);
}

}  // namespace

std::string_view StoreErrorName(StoreError error) {
  switch (error) {
    case StoreError::kNone: return "no error";
    case StoreError::kCannotCreate: return "cannot be created";
    case StoreError::kNotWritable: return "not writable";
    case StoreError::kDamaged: return "damaged";
    case StoreError::kNotAFile: return "not a file";
    case StoreError::kLink: return "a link";
    case StoreError::kNewer: return "made by a newer program";
    case StoreError::kBusy: return "busy";
    case StoreError::kFull: return "disk full";
    case StoreError::kNotFound: return "no such line";
    case StoreError::kFailed: return "failed";
  }
  return "failed";
}

Store::Store(Store&& other) noexcept
    : db(std::exchange(other.db, nullptr)),
      path(std::move(other.path)),
      in_unit(std::exchange(other.in_unit, false)) {}

Store& Store::operator=(Store&& other) noexcept {
  if (this != &other) {
    CloseStore(*this);
    db = std::exchange(other.db, nullptr);
    path = std::move(other.path);
    in_unit = std::exchange(other.in_unit, false);
  }
  return *this;
}

Store::~Store() { CloseStore(*this); }

StoreResult OpenStore(Store& store, std::string_view path) {
  CloseStore(store);
  bool had_store = false;
  StoreResult r = open_resolved(store, platform::ResolvePath(path), &had_store);
  if (r.ok()) return r;
  // What was under the name before tells a store that cannot be made from
  // one that cannot be written.
  switch (r.error) {
    case StoreError::kCannotCreate:
    case StoreError::kNotWritable:
      r.error = had_store ? StoreError::kNotWritable : StoreError::kCannotCreate;
      break;
    case StoreError::kFull:
    case StoreError::kFailed:
      // A write refused midway (a full disk, a file-size limit: an I/O
      // error to SQLite) in a store this open was making.
      if (!had_store) r.error = StoreError::kCannotCreate;
      break;
    default: break;
  }
  CloseStore(store);
  // A store this open began to make and could not finish (a full disk, a
  // file-size limit) leaves nothing behind: the next open starts afresh.
  if (r.error == StoreError::kCannotCreate && !had_store) {
    std::string made = platform::ResolvePath(path);
    for (const char* beside : {"-wal", "-shm", ""}) platform::DosDelete(made + beside);
  }
  return r;
}

StoreResult OpenStoreReadOnly(Store& store, std::string_view path) {
  CloseStore(store);
  std::string resolved = platform::ResolvePath(path);
  bool exists = false;
  bool log_exists = false;
  if (StoreResult r = check_name(resolved, &exists); !r.ok()) return r;
  if (!exists) return refused(StoreError::kCannotCreate, resolved, "does not exist");
  for (const char* beside : {"-wal", "-shm", "-journal"})
    if (StoreResult r = check_name(resolved + beside, &log_exists); !r.ok()) return r;
  store.path = resolved;
  // A store in write-ahead-log mode needs its index file beside it, which a
  // directory nobody may write cannot get; nobody can change the store
  // there either, so it is then read as an unchanging file.
  for (bool immutable : {false, true}) {
    std::string uri = "file:";
    for (char c : resolved) {
      if (c == '%' || c == '?' || c == '#') {
        static constexpr char kHex[] = "0123456789ABCDEF";
        uri += '%';
        uri += kHex[static_cast<uint8_t>(c) >> 4];
        uri += kHex[static_cast<uint8_t>(c) & 15];
      } else {
        uri += c;
      }
    }
    if (immutable) uri += "?immutable=1";
    int rc =
        sqlite3_open_v2(uri.c_str(), &store.db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOFOLLOW, nullptr);
    StoreResult r;
    if (rc != SQLITE_OK) {
      r = Failure(store.db, rc, "opening " + resolved);
    } else {
      sqlite3_extended_result_codes(store.db, 1);
      limit_memory(store.db);
      sqlite3_busy_timeout(store.db, kBusyTimeoutMs);
      int64_t version = 0;
      r = check_schema(store, &version);
      if (r.ok() && version == 0) r = {StoreError::kDamaged, resolved + " holds no wall store"};
    }
    if (r.ok()) return r;
    CloseStore(store);
    if (immutable || (r.error != StoreError::kCannotCreate && r.error != StoreError::kNotWritable))
      return r;
  }
  return {StoreError::kFailed, resolved + " cannot be opened"};
}

void CloseStore(Store& store) {
  if (!store.db) return;
  if (store.in_unit) RollbackUnit(store);
  sqlite3_close_v2(store.db);
  store.db = nullptr;
}

StoreResult StoreCheck(std::string_view path, std::vector<std::string>* problems) {
  Store store;
  if (StoreResult r = OpenStore(store, path); !r.ok()) {
    if (problems) problems->push_back(r.message);
    return r;
  }
  size_t found = 0;
  {
    Statement st;
    if (StoreResult r = Prepare(store, st, "PRAGMA integrity_check"); !r.ok()) return r;
    int rc;
    while ((rc = sqlite3_step(st.stmt)) == SQLITE_ROW) {
      std::string line = ColumnBytes(st, 0);
      if (line == "ok") continue;
      ++found;
      if (problems) problems->push_back(line);
    }
    if (rc != SQLITE_DONE) {
      StoreResult r = Failure(store.db, rc, "checking " + store.path);
      if (problems) problems->push_back(r.message);
      return r;
    }
  }
  int rc = sqlite3_exec(
      store.db, "INSERT INTO lines_search(lines_search, rank) VALUES ('integrity-check', 1)",
      nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    ++found;
    if (problems) problems->push_back(std::string("search index: ") + sqlite3_errmsg(store.db));
  }
  if (found == 0) return {};
  return {StoreError::kDamaged, store.path + ": " + std::to_string(found) + " problem(s) found"};
}

StoreResult BeginUnit(Store& store) {
  if (!store.db) return {StoreError::kFailed, "the store is not open"};
  if (store.in_unit) return {StoreError::kFailed, "a unit is already open"};
  int rc = sqlite3_exec(store.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return Failure(store.db, rc, "beginning a unit");
  store.in_unit = true;
  return {};
}

StoreResult CommitUnit(Store& store) {
  if (!store.in_unit) return {StoreError::kFailed, "no unit is open"};
  int rc = sqlite3_exec(store.db, "COMMIT", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    StoreResult r = Failure(store.db, rc, "committing");
    RollbackUnit(store);
    return r;
  }
  store.in_unit = false;
  return {};
}

void RollbackUnit(Store& store) {
  if (store.db && !sqlite3_get_autocommit(store.db))
    sqlite3_exec(store.db, "ROLLBACK", nullptr, nullptr, nullptr);
  store.in_unit = false;
}

// ---------------------------------------------------------------------------
// Meta values.

StoreResult SetMeta(Store& store, std::string_view key, std::string_view value) {
  Statement st;
  if (StoreResult r = Prepare(store, st, "INSERT OR REPLACE INTO meta(key, value) VALUES (?, ?)");
      !r.ok())
    return r;
  internal::BindText(st, 1, key);
  BindBytes(st, 2, value);
  int rc = sqlite3_step(st.stmt);
  if (rc != SQLITE_DONE) return Failure(store.db, rc, "setting " + std::string(key));
  return {};
}

StoreResult GetMeta(Store& store, std::string_view key, std::optional<std::string>* value) {
  Statement st;
  if (StoreResult r = Prepare(store, st, "SELECT value FROM meta WHERE key = ?"); !r.ok()) return r;
  internal::BindText(st, 1, key);
  int rc = sqlite3_step(st.stmt);
  value->reset();
  if (rc == SQLITE_ROW) {
    *value = ColumnBytes(st, 0);
    return {};
  }
  if (rc != SQLITE_DONE) return Failure(store.db, rc, "reading " + std::string(key));
  return {};
}

StoreResult Generation(Store& store, int64_t* generation) {
  std::optional<std::string> value;
  *generation = 0;
  if (StoreResult r = GetMeta(store, kGenerationKey, &value); !r.ok()) return r;
  if (!value || value->empty()) return {};
  int64_t n = 0;
  if (!textutil::ParseWholeNumber(*value, 0, INT64_MAX, &n, nullptr))
    return {StoreError::kDamaged, store.path + ": the generation is not a number"};
  *generation = n;
  return {};
}

StoreResult BumpGeneration(Store& store, int64_t* generation) {
  int64_t now = 0;
  if (StoreResult r = Generation(store, &now); !r.ok()) return r;
  if (StoreResult r = SetMeta(store, kGenerationKey, std::to_string(now + 1)); !r.ok()) return r;
  if (generation) *generation = now + 1;
  return {};
}

// ---------------------------------------------------------------------------
// Taken messages.

namespace {

// A taken message's network, MSGID, author and text as parameters 1 to 4.
void bind_taken(Statement& st, const Taken& taken) {
  internal::BindText(st, 1, taken.network);
  BindBytes(st, 2, taken.msgid);
  BindBytes(st, 3, taken.author);
  BindBytes(st, 4, taken.text);
}

}  // namespace

StoreResult AddTaken(Store& store, const Taken& taken, int64_t when) {
  Statement st;
  if (StoreResult r = Prepare(store, st,
                              "INSERT OR IGNORE INTO taken(network, msgid, author, text, taken_at) "
                              "VALUES (?, ?, ?, ?, ?)");
      !r.ok())
    return r;
  bind_taken(st, taken);
  BindInt(st, 5, when);
  int rc = sqlite3_step(st.stmt);
  if (rc != SQLITE_DONE) return Failure(store.db, rc, "remembering a message taken");
  return {};
}

StoreResult IsTaken(Store& store, const Taken& taken, bool* taken_before) {
  Statement st;
  if (StoreResult r = Prepare(store, st,
                              "SELECT 1 FROM taken WHERE network = ? AND msgid = ? AND author = ? "
                              "AND text = ?");
      !r.ok())
    return r;
  bind_taken(st, taken);
  int rc = sqlite3_step(st.stmt);
  *taken_before = rc == SQLITE_ROW;
  if (rc != SQLITE_ROW && rc != SQLITE_DONE)
    return Failure(store.db, rc, "looking up a message taken");
  return {};
}

// ---------------------------------------------------------------------------
// The writer list.

StoreResult Writers(Store& store, std::vector<Writer>& out) {
  out.clear();
  Statement st;
  if (StoreResult r = Prepare(store, st, "SELECT name, lines FROM writers ORDER BY slot"); !r.ok())
    return r;
  int rc;
  while ((rc = sqlite3_step(st.stmt)) == SQLITE_ROW) {
    int64_t lines = std::clamp<int64_t>(sqlite3_column_int64(st.stmt, 1), 0, 0xFFFF);
    out.push_back({ColumnBytes(st, 0), static_cast<uint16_t>(lines)});
  }
  if (rc != SQLITE_DONE) return Failure(store.db, rc, "reading the writers");
  return {};
}

StoreResult SetWriters(Store& store, const std::vector<Writer>& writers) {
  std::vector<Writer> now;
  if (StoreResult r = Writers(store, now); !r.ok()) return r;
  Statement put;
  if (StoreResult r =
          Prepare(store, put, "INSERT OR REPLACE INTO writers(slot, name, lines) VALUES (?, ?, ?)");
      !r.ok())
    return r;
  for (size_t i = 0; i < writers.size(); ++i) {
    if (i < now.size() && now[i].name == writers[i].name && now[i].lines == writers[i].lines)
      continue;
    sqlite3_reset(put.stmt);
    BindInt(put, 1, static_cast<int64_t>(i));
    BindBytes(put, 2, writers[i].name);
    BindInt(put, 3, writers[i].lines);
    int rc = sqlite3_step(put.stmt);
    if (rc != SQLITE_DONE) return Failure(store.db, rc, "writing the writers");
  }
  if (now.size() > writers.size()) {
    Statement cut;
    if (StoreResult r = Prepare(store, cut, "DELETE FROM writers WHERE slot >= ?"); !r.ok())
      return r;
    BindInt(cut, 1, static_cast<int64_t>(writers.size()));
    int rc = sqlite3_step(cut.stmt);
    if (rc != SQLITE_DONE) return Failure(store.db, rc, "writing the writers");
  }
  return {};
}

}  // namespace store
