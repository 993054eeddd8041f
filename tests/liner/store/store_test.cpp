// The wall's store as a file on disk: creating and reopening it, what it
// refuses to open and why, the all-or-nothing unit against a process
// killed in the middle, two processes writing at once, ids that are never
// given twice, meta values, taken messages, the writer list, removal and
// restore, and the thorough check. Each test works in a fresh directory.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "liner/store/store.h"

namespace {

namespace fs = std::filesystem;
using store::StoreError;

// Builds a line whose cells all have one colour. Fields such as kind, board or time keep their
// defaults, so a test sets those it needs afterwards. Callers put the result in a named variable
// because AddLine writes the new id back into it.
store::Line line_of(std::string_view text, std::string_view author = "Writer", uint8_t colour = 7) {
  store::Line line;
  for (char c : text) line.cells.push_back({static_cast<uint8_t>(c), colour});
  line.author = std::string(author);
  return line;
}

// Drops the colours, so two lines that compare equal here may still differ in colour; the test of
// every field checks one colour apart.
std::string text_of(const store::Line& line) {
  std::string text;
  for (const store::Cell& c : line.cells) text.push_back(static_cast<char>(c.ch));
  return text;
}

// Keeps the order it is given, so comparing its result also checks the order of a query: oldest
// first from NewestShown, newest first from History.
std::vector<std::string> texts_of(const std::vector<store::Line>& lines) {
  std::vector<std::string> texts;
  for (const store::Line& l : lines) texts.push_back(text_of(l));
  return texts;
}

// A file that cannot be opened gives an empty string and no error, so a test that looks inside the
// bytes checks the size first.
std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces what the file held. The stream is a temporary that closes at the end of the statement,
// so the bytes are in the file before the next call opens it.
void write_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A directory's names, each regular file's with a hash of its bytes.
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    // symlink_status looks at the link itself, not at its target. Links, directories and FIFOs are
    // therefore listed by name alone; opening a FIFO to hash it would block, as nothing writes to
    // it.
    if (fs::is_regular_file(fs::symlink_status(entry)))
      name += " " + std::to_string(std::hash<std::string>{}(file_bytes(entry.path())));
    names.push_back(name);
  }
  // Directory iteration has no fixed order, so two listings can be compared only once they are
  // sorted.
  std::sort(names.begin(), names.end());
  return names;
}

// Runs SQL on the database file directly, as another program would.
void raw_sql(const fs::path& path, const char* sql) {
  sqlite3* db = nullptr;
  // A failed ASSERT leaves this helper, not the test that called it; the test goes on with the
  // failure recorded.
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  // On failure sqlite3_exec allocates the error text, which has to be released with sqlite3_free;
  // that call accepts null, so the success path needs no test.
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

// Runs body in a child process and returns its exit status (-signal when
// a signal ended it).
int in_child(const std::function<int()>& body) {
  pid_t pid = fork();
  // The child leaves by _exit so that it never returns into the test runner, removes the fixture's
  // directory or flushes output buffers copied from the parent. An exit status keeps 8 bits, so
  // body should return 0 to 255.
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// Gives each test an empty directory and the path db inside it. No store exists until a test opens
// or makes one. Some tests call TearDown and SetUp themselves to start afresh for each case of a
// loop.
struct StoreDir : ::testing::Test {
  fs::path dir;
  fs::path db;

  void SetUp() override {
    char tmpl[] = "/tmp/liner-store-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, which is why the template is a local
    // array and not a string literal.
    dir = mkdtemp(tmpl);
    db = dir / "LINER.DB";
  }
  void TearDown() override {
    // Removing entries needs write and search permission on the directory, so the owner gets both
    // back before the tree is deleted.
    fs::permissions(dir, fs::perms::owner_all);
    fs::remove_all(dir);
  }

  // A store holding lines with these texts, added in one unit.
  void make_store(const std::vector<std::string>& texts) {
    store::Store s;
    ASSERT_TRUE(store::OpenStore(s, db.string()).ok());
    ASSERT_TRUE(store::BeginUnit(s).ok());
    for (const std::string& t : texts) {
      store::Line line = line_of(t);
      ASSERT_TRUE(store::AddLine(s, line).ok());
    }
    ASSERT_TRUE(store::CommitUnit(s).ok());
  }
};

TEST_F(StoreDir, CreatedInWalModeAndReopenedWithItsLines) {
  make_store({"first", "second"});
  std::string header = file_bytes(db);
  // Guards the offsets read below: an SQLite file begins with a header of 100 bytes.
  ASSERT_GE(header.size(), 100u);
  EXPECT_EQ(header.substr(0, 16), std::string("SQLite format 3\0", 16));
  // Bytes 18 and 19 are 2 for a database in write-ahead-log mode.
  EXPECT_EQ(header[18], 2);
  EXPECT_EQ(header[19], 2);
  // The schema version, big-endian at offset 60.
  EXPECT_EQ(header.substr(60, 4), std::string("\0\0\0\1", 4));

  store::Store s;
  ASSERT_TRUE(store::OpenStore(s, db.string()).ok());
  std::vector<store::Line> wall;
  // Asking for 21 lines when there are two is no error: the result holds just those two, the older
  // one first, with ids counted from 1.
  ASSERT_TRUE(store::NewestShown(s, 21, wall).ok());
  EXPECT_EQ(texts_of(wall), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(wall[0].id, 1);
  EXPECT_EQ(wall[1].id, 2);
}

// Renames the store to lower case and opens it by the upper-case path. The line must still be
// there.
TEST_F(StoreDir, FoundUnderAnotherCaseOfItsName) {
  make_store({"kept"});
  fs::rename(db, dir / "liner.db");
  store::Store s;
  ASSERT_TRUE(store::OpenStore(s, db.string()).ok());
  std::vector<store::Line> wall;
  ASSERT_TRUE(store::NewestShown(s, 21, wall).ok());
  EXPECT_EQ(texts_of(wall), std::vector<std::string>{"kept"});
  // On a file system that tells case apart, a LINER.DB here would mean that the open had made a
  // second, empty store beside the old one.
  EXPECT_FALSE(fs::exists(db));
}

TEST_F(StoreDir, EveryFieldComesBackAsWritten) {
  store::Store s;
  ASSERT_TRUE(store::OpenStore(s, db.string()).ok());
  // Seven bytes with a control character, a space at the inner edge and two values above 127. They
  // must come back unchanged, so the text cannot be treated as UTF-8 on the way.
  store::Line in = line_of(std::string("\x01\xB0 hi \xFF", 7), "Sysop\x82", 0x1E);
  in.kind = store::Kind::kNetwork;
  in.board = "Some BBS";
  // The length of 19 is given because the value holds a NUL: 17 characters, the NUL and an x.
  // Without it the string would end before the NUL, and a store that cuts there would pass.
  in.msgid = std::string("21:1/100 0000abcd\0x", 19);
  in.network = "ibol";
  in.node = 3;
  in.time = 1700000000;
  in.review = store::Review::kPending;
  // Added without BeginUnit, so a single line can also be stored on its own. The call sets in.id,
  // which the next lookup uses.
  ASSERT_TRUE(store::AddLine(s, in).ok());
  store::Line out;
  ASSERT_TRUE(store::LineById(s, in.id, out).ok());
  EXPECT_EQ(text_of(out), text_of(in));
  EXPECT_EQ(out.cells[0].colour, 0x1E);
  EXPECT_EQ(out.author, in.author);
  EXPECT_EQ(out.kind, store::Kind::kNetwork);
  EXPECT_EQ(out.board, in.board);
  EXPECT_EQ(out.msgid, in.msgid);
  EXPECT_EQ(out.network, in.network);
  EXPECT_EQ(out.node, 3);
  EXPECT_EQ(out.time, in.time);
  EXPECT_EQ(out.state, store::State::kShown);
  EXPECT_EQ(out.review, store::Review::kPending);

  store::Line local = line_of("local");
  ASSERT_TRUE(store::AddLine(s, local).ok());
  ASSERT_TRUE(store::LineById(s, local.id, out).ok());
  // out still holds the network line's values when this lookup starts, so the check also proves
  // that absent fields are cleared and not left from the previous line.
  EXPECT_FALSE(out.board || out.msgid || out.network || out.time);
  EXPECT_EQ(store::LineById(s, 99, out).error, StoreError::kNotFound);
}

// What lies under the store's name (or beside it, where the log goes), and
// what opening it says. Nothing there is changed by the attempt.
TEST_F(StoreDir, RefusesWhatIsNoStoreOfItsOwn) {
  struct Case {
    const char* name;
    std::function<void(StoreDir&)> make;
    StoreError expected;
  };
  const std::string garbage(8192, '\x5A');
  const Case cases[] = {
      {"garbage bytes", [&](StoreDir& t) { write_bytes(t.db, garbage); }, StoreError::kDamaged},
      {"a directory", [](StoreDir& t) { fs::create_directory(t.db); }, StoreError::kNotAFile},
      {"a FIFO", [](StoreDir& t) { mkfifo(t.db.c_str(), 0600); }, StoreError::kNotAFile},
      {"a link to a store",
       [](StoreDir& t) {
         // The target is a good store, so the refusal can only be about the link. The inner scope
         // ends the store's life before the link is made and the directory is listed.
         fs::path real = t.dir / "real.db";
         {
           store::Store s;
           ASSERT_TRUE(store::OpenStore(s, real.string()).ok());
         }
         fs::create_symlink(real, t.db);
       },
       StoreError::kLink},
      {"a dangling link", [](StoreDir& t) { fs::create_symlink(t.dir / "elsewhere", t.db); },
       StoreError::kLink},
      {"a link for the log",
       [](StoreDir& t) { fs::create_symlink(t.dir / "elsewhere", t.dir / "LINER.DB-wal"); },
       StoreError::kLink},
      {"a directory for the log index",
       [](StoreDir& t) { fs::create_directory(t.dir / "LINER.DB-shm"); }, StoreError::kNotAFile},
      {"another program's database",
       [](StoreDir& t) { raw_sql(t.db, "CREATE TABLE notes(x); INSERT INTO notes VALUES (1);"); },
       StoreError::kDamaged},
      {"a newer schema",
       [](StoreDir& t) {
         // A good store is made first and just its version is raised, from 1 to 99, so nothing but
         // the version can be the ground for refusing it.
         t.make_store({"x"});
         raw_sql(t.db, "PRAGMA user_version = 99");
       },
       StoreError::kNewer},
      {"no directory", [](StoreDir& t) { t.db = t.dir / "missing" / "LINER.DB"; },
       StoreError::kCannotCreate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs an empty directory, and SetUp also points db back at LINER.DB after a case
    // that has changed it.
    TearDown();
    SetUp();
    c.make(*this);
    // Taken after the case is set up, so the comparison at the end catches changed bytes as well
    // as a log, index or new database that a refused open left behind.
    std::vector<std::string> before = listing(dir);
    store::Store s;
    store::StoreResult r = store::OpenStore(s, db.string());
    EXPECT_EQ(r.error, c.expected) << r.message;
    EXPECT_FALSE(r.message.empty());
    // A refused open must leave no database handle in the Store.
    EXPECT_EQ(s.db, nullptr);
    EXPECT_EQ(listing(dir), before);
  }
}

// The door directory that the program may not write: no store can be made
// there, and one that is there cannot keep its log. Run as an ordinary
// user (root writes everywhere): a child gives up root first.
TEST_F(StoreDir, ReadOnlyDirectory) {
  auto open_as_user = [&]() {
    return in_child([&]() {
      // The group is given up first, because a process that is no longer root may not change it.
      // Status 100 reports that this step failed, apart from the store's own error.
      if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 100;
      store::Store s;
      return static_cast<int>(store::OpenStore(s, db.string()).error);
    });
  };
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  EXPECT_EQ(open_as_user(), static_cast<int>(StoreError::kCannotCreate));
  EXPECT_FALSE(fs::exists(db));

  make_store({"x"});
  fs::permissions(db, fs::perms::all);  // the file itself writable by all
  EXPECT_EQ(open_as_user(), static_cast<int>(StoreError::kNotWritable));
  // The opposite case: now the directory may be written and the file may not. Both give the same
  // error.
  fs::permissions(db, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(dir, fs::perms::all);
  EXPECT_EQ(open_as_user(), static_cast<int>(StoreError::kNotWritable));
}

// A unit is all or nothing: a process that dies after writing its lines,
// meta values, taken message and writers but before the commit leaves the
// store as it was, and the next writer is not held up by it.
TEST_F(StoreDir, UnitKilledBeforeItsCommitLeavesNothing) {
  // Three ways to die inside a unit: leaving without a commit, being killed while idle with the
  // unit open, and being killed in the middle of further writes.
  enum class End { kExit, kKilled, kKilledWhileWriting };
  for (End end : {End::kExit, End::kKilled, End::kKilledWhileWriting}) {
    SCOPED_TRACE(static_cast<int>(end));
    TearDown();
    SetUp();
    {
      store::Store s;
      ASSERT_TRUE(store::OpenStore(s, db.string()).ok());
      ASSERT_TRUE(store::BeginUnit(s).ok());
      for (const char* t : {"one", "two", "three"}) {
        store::Line line = line_of(t);
        ASSERT_TRUE(store::AddLine(s, line).ok());
      }
      ASSERT_TRUE(store::SetMeta(s, "cursor", "A").ok());
      ASSERT_TRUE(store::SetWriters(s, {{"Writer", 3}}).ok());
      ASSERT_TRUE(store::BumpGeneration(s, nullptr).ok());
      ASSERT_TRUE(store::CommitUnit(s).ok());
    }
    // The child sends one byte through this pipe once its unit holds 201 rounds of writes (0 to
    // 200), so the kill cannot arrive before there is something to undo.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
      close(ready[0]);
      store::Store s;
      if (!store::OpenStore(s, db.string()).ok() || !store::BeginUnit(s).ok()) _exit(1);
      // The loop has no end of its own. In the last case the child goes on writing after the
      // signal byte, and SIGKILL strikes at an arbitrary point.
      for (int i = 0;; ++i) {
        store::Line line = line_of("doomed " + std::to_string(i));
        store::AddLine(s, line);
        store::SetMeta(s, "cursor", "B" + std::to_string(i));
        store::AddTaken(s, {"ibol", "1:2/3 " + std::to_string(i), "W", "t"}, 0);
        store::SetWriters(s, {{"Writer", 4}, {"Other", static_cast<uint16_t>(i)}});
        store::BumpGeneration(s, nullptr);
        if (i == 200) {
          if (end == End::kExit) _exit(0);  // no commit, no close
          if (write(ready[1], "x", 1) != 1) _exit(1);
          if (end == End::kKilled) pause();
        }
      }
    }
    // With the parent's copy of the write end closed, a child that fails early makes the read
    // below return 0. With it open, that read would wait for ever.
    close(ready[1]);
    char c;
    if (end != End::kExit) {
      ASSERT_EQ(read(ready[0], &c, 1), 1);
      kill(pid, SIGKILL);
    }
    close(ready[0]);
    int status = 0;
    // Waiting here makes sure that the child and its locks are gone before the store is opened
    // again.
    waitpid(pid, &status, 0);

    store::Store s;
    ASSERT_TRUE(store::OpenStore(s, db.string()).ok());
    std::vector<store::Line> wall;
    ASSERT_TRUE(store::NewestShown(s, 21, wall).ok());
    EXPECT_EQ(texts_of(wall), (std::vector<std::string>{"one", "two", "three"}));
    std::optional<std::string> cursor;
    ASSERT_TRUE(store::GetMeta(s, "cursor", &cursor).ok());
    // The committed value is A, and each round in the child wrote a B value. The same holds below
    // for the generation, still 1, and the writer's count, still 3 and not 4.
    EXPECT_EQ(cursor, "A");
    int64_t generation = 0;
    ASSERT_TRUE(store::Generation(s, &generation).ok());
    EXPECT_EQ(generation, 1);
    // Starts as true so that the check fails if IsTaken leaves the flag alone.
    bool taken = true;
    ASSERT_TRUE(store::IsTaken(s, {"ibol", "1:2/3 0", "W", "t"}, &taken).ok());
    EXPECT_FALSE(taken);
    std::vector<store::Writer> writers;
    ASSERT_TRUE(store::Writers(s, writers).ok());
    ASSERT_EQ(writers.size(), 1u);
    EXPECT_EQ(writers[0].lines, 3);
    // The lock died with the process: the next unit goes through at once.
    ASSERT_TRUE(store::BeginUnit(s).ok());
    store::Line next = line_of("next");
    ASSERT_TRUE(store::AddLine(s, next).ok());
    ASSERT_TRUE(store::CommitUnit(s).ok());
    EXPECT_TRUE(store::StoreCheck(db.string(), nullptr).ok());
  }
}

// A disk that fills up in the middle of a unit (here the file-size limit):
// a write of the unit or its commit fails, and the store stays as it was.
TEST_F(StoreDir, UnitThatDoesNotFitLeavesNothing) {
  make_store({"one", "two"});
  int status = in_child([&]() {
    store::Store s;
    if (!store::OpenStore(s, db.string()).ok()) return 10;
    // Going over the limit normally ends the process with SIGXFSZ. When the signal is ignored the
    // write fails with an error instead, as on a full disk, and the store can report it.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    // Set after the store is open, so the limit of 65536 bytes hits the unit and not the opening.
    // It cannot be raised again by an ordinary process, one reason to run this in a child.
    limit.rlim_cur = limit.rlim_max = 64 * 1024;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 11;
    if (!store::BeginUnit(s).ok()) return 12;
    // More than the limit can hold: each text has at least 48 characters, so 3000 of them come to
    // over 144000 bytes.
    for (int i = 0; i < 3000; ++i) {
      store::Line line =
          line_of("a line that takes some room in the log, number " + std::to_string(i));
      // SQLite may keep changed pages in memory for a while, so the failure can show here or at
      // the commit. Both count as success; statuses 10 to 14 name the step that went wrong.
      if (!store::AddLine(s, line).ok()) return 0;
    }
    store::StoreResult r = store::CommitUnit(s);
    if (r.ok()) return 13;
    return r.message.empty() ? 14 : 0;
  });
  EXPECT_EQ(status, 0);
  store::Store s;
  ASSERT_TRUE(store::OpenStore(s, db.string()).ok());
  std::vector<store::Line> all;
  ASSERT_TRUE(store::History(s, {}, all).ok());
  EXPECT_EQ(texts_of(all), (std::vector<std::string>{"two", "one"}));
  EXPECT_TRUE(store::StoreCheck(db.string(), nullptr).ok());
}

TEST_F(StoreDir, RollbackAndCloseUndoAnOpenUnit) {
  make_store({"one"});
  store::Store s;
  ASSERT_TRUE(store::OpenStore(s, db.string()).ok());
  ASSERT_TRUE(store::BeginUnit(s).ok());
  EXPECT_EQ(store::BeginUnit(s).error, StoreError::kFailed);  // no units inside units
  store::Line line = line_of("undone");
  ASSERT_TRUE(store::AddLine(s, line).ok());
  store::RollbackUnit(s);
  // The rollback ended the unit, so there is nothing left to commit, and that is an error.
  EXPECT_EQ(store::CommitUnit(s).error, StoreError::kFailed);
  ASSERT_TRUE(store::BeginUnit(s).ok());
  ASSERT_TRUE(store::AddLine(s, line).ok());
  // Closing with a unit open must drop the unit's line. The same Store object is then opened
  // again.
  store::CloseStore(s);
  ASSERT_TRUE(store::OpenStore(s, db.string()).ok());
  std::vector<store::Line> wall;
  ASSERT_TRUE(store::NewestShown(s, 21, wall).ok());
  EXPECT_EQ(texts_of(wall), std::vector<std::string>{"one"});
}

// Four processes that find no store, create it at once and write 25 units
// each, every unit holding the write lock for a while: each waits for the
// others instead of failing, and nothing is lost or doubled.
TEST_F(StoreDir, WritersOnSeveralNodesWaitForEachOther) {
  constexpr int kNodes = 4, kUnits = 25;
  std::vector<pid_t> pids;
  for (int node = 1; node <= kNodes; ++node) {
    // The parent opens the store only after its children have ended, since an SQLite connection
    // must not be carried across a fork.
    pid_t pid = fork();
    if (pid == 0) {
      store::Store s;
      if (store::StoreResult r = store::OpenStore(s, db.string()); !r.ok()) {
        std::fprintf(stderr, "%s\n", r.message.c_str());
        _exit(10);
      }
      for (int u = 0; u < kUnits; ++u) {
        if (!store::BeginUnit(s).ok()) _exit(11);
        store::Line line = line_of("unit " + std::to_string(u), "node " + std::to_string(node));
        line.node = node;
        if (!store::AddLine(s, line).ok()) _exit(12);
        // Keeps the write lock for at least 2 ms. One process may have to sit out the 75 units of
        // the others, 150 ms or more, so an open or a unit that gave up at once would show here.
        usleep(2000);
        if (!store::BumpGeneration(s, nullptr).ok()) _exit(13);
        if (!store::CommitUnit(s).ok()) _exit(14);
      }
      _exit(0);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  store::Store s;
  ASSERT_TRUE(store::OpenStore(s, db.string()).ok());
  int64_t generation = 0;
  ASSERT_TRUE(store::Generation(s, &generation).ok());
  // 4 times 25 is 100. Two units that read the same old generation would each write the same new
  // one, and the sum would fall short.
  EXPECT_EQ(generation, kNodes * kUnits);
  std::vector<store::Line> all;
  ASSERT_TRUE(store::History(s, {}, all).ok());
  ASSERT_EQ(all.size(), static_cast<size_t>(kNodes * kUnits));
  std::set<std::string> seen;
  for (const store::Line& l : all) {
    EXPECT_EQ(l.author, "node " + std::to_string(l.node));
    seen.insert(l.author + "/" + text_of(l));
  }
  // Node and unit number make each line's key unique, so a doubled line would make the set smaller
  // than the list.
  EXPECT_EQ(seen.size(), all.size());
  EXPECT_EQ(all.front().id, kNodes * kUnits);
  EXPECT_EQ(all.back().id, 1);
}

TEST_F(StoreDir, IdsAreNeverGivenTwice) {
  make_store({"one", "two", "three"});
  // Removes the two highest ids, leaving 1. Taking the highest id present plus one would give 2
  // again, while the next line must get 4.
  raw_sql(db, "DELETE FROM lines WHERE id >= 2");
  store::Store s;
  ASSERT_TRUE(store::OpenStore(s, db.string()).ok());
  store::Line line = line_of("four");
  ASSERT_TRUE(store::AddLine(s, line).ok());
  EXPECT_EQ(line.id, 4);
  // Removal and restore keep the id.
  ASSERT_TRUE(store::RemoveLine(s, 4, 1700000000, "Sysop", "spam").ok());
  ASSERT_TRUE(store::RestoreLine(s, 4).ok());
  store::Line back;
  ASSERT_TRUE(store::LineById(s, 4, back).ok());
  EXPECT_EQ(text_of(back), "four");
}

TEST_F(StoreDir, RemovedLinesLeaveTheWallAndComeBackInTheirPlace) {
  std::vector<std::string> texts;
  for (int i = 1; i <= 25; ++i) texts.push_back("line " + std::to_string(i));
  make_store(texts);
  store::Store s;
  ASSERT_TRUE(store::OpenStore(s, db.string()).ok());
  ASSERT_TRUE(store::RemoveLine(s, 24, 1700000123, "The Sysop", "advert").ok());
  std::vector<store::Line> wall;
  ASSERT_TRUE(store::NewestShown(s, 21, wall).ok());
  ASSERT_EQ(wall.size(), 21u);
  EXPECT_EQ(text_of(wall.front()), "line 4");
  EXPECT_EQ(text_of(wall[19]), "line 23");
  EXPECT_EQ(text_of(wall.back()), "line 25");

  store::Line removed;
  ASSERT_TRUE(store::LineById(s, 24, removed).ok());
  EXPECT_EQ(removed.state, store::State::kRemoved);
  EXPECT_EQ(removed.state_at, 1700000123);
  EXPECT_EQ(removed.state_by, "The Sysop");
  EXPECT_EQ(removed.reason, "advert");

  ASSERT_TRUE(store::RestoreLine(s, 24).ok());
  ASSERT_TRUE(store::NewestShown(s, 21, wall).ok());
  EXPECT_EQ(text_of(wall.front()), "line 5");
  EXPECT_EQ(text_of(wall[19]), "line 24");
  ASSERT_TRUE(store::LineById(s, 24, removed).ok());
  EXPECT_EQ(removed.state, store::State::kShown);
  EXPECT_FALSE(removed.state_at);

  // The ids are 1 to 25, so 26, 0 and 99 lie outside on either side; each call must say so and not
  // pass as a change of nothing.
  EXPECT_EQ(store::RemoveLine(s, 26, 0, "x", "").error, StoreError::kNotFound);
  EXPECT_EQ(store::RestoreLine(s, 0).error, StoreError::kNotFound);
  EXPECT_EQ(store::SetReview(s, 99, store::Review::kApproved).error, StoreError::kNotFound);
  ASSERT_TRUE(store::SetReview(s, 3, store::Review::kRejected).ok());
  ASSERT_TRUE(store::LineById(s, 3, removed).ok());
  EXPECT_EQ(removed.review, store::Review::kRejected);
}

TEST_F(StoreDir, MetaTakenAndWriters) {
  store::Store s;
  ASSERT_TRUE(store::OpenStore(s, db.string()).ok());
  // Holds a value beforehand, so a missing key has to clear it and not just leave it alone.
  std::optional<std::string> value = "stale";
  ASSERT_TRUE(store::GetMeta(s, "cursor", &value).ok());
  EXPECT_FALSE(value);
  const std::string binary("\0\xFF\x01 digest", 10);
  ASSERT_TRUE(store::SetMeta(s, "digest", binary).ok());
  ASSERT_TRUE(store::SetMeta(s, "empty", "").ok());
  ASSERT_TRUE(store::GetMeta(s, "digest", &value).ok());
  EXPECT_EQ(value, binary);
  ASSERT_TRUE(store::GetMeta(s, "empty", &value).ok());
  // An empty value is present and differs from a missing key, which gives no value at all.
  EXPECT_EQ(value, "");

  int64_t generation = -1;
  ASSERT_TRUE(store::Generation(s, &generation).ok());
  EXPECT_EQ(generation, 0);
  ASSERT_TRUE(store::BumpGeneration(s, &generation).ok());
  ASSERT_TRUE(store::BumpGeneration(s, &generation).ok());
  EXPECT_EQ(generation, 2);
  // The generation is kept as text under a meta key. A value with anything after the digits is
  // damage and is not read as 12.
  ASSERT_TRUE(store::SetMeta(s, store::kGenerationKey, "12x").ok());
  EXPECT_EQ(store::Generation(s, &generation).error, StoreError::kDamaged);

  // A message is the same one only with the same MSGID, author and text.
  const store::Taken taken{"ibol", "21:1/100 0001", "Bob", "hello"};
  ASSERT_TRUE(store::AddTaken(s, taken, 1).ok());
  // Taking the same message twice is no error, even with another last argument.
  ASSERT_TRUE(store::AddTaken(s, taken, 2).ok());
  struct Case {
    store::Taken t;
    bool expected;
  };
  const Case cases[] = {
      {taken, true},
      {{"ibol", "21:1/100 0001", "Bob", "hello!"}, false},
      {{"ibol", "21:1/100 0001", "BOB", "hello"}, false},
      {{"ibol", "21:1/100 0002", "Bob", "hello"}, false},
      {{"hub", "21:1/100 0001", "Bob", "hello"}, false},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of what is expected, so a lookup that never sets the flag fails in
    // each case.
    bool found = !c.expected;
    ASSERT_TRUE(store::IsTaken(s, c.t, &found).ok());
    EXPECT_EQ(found, c.expected) << c.t.msgid << " " << c.t.author << " " << c.t.text;
  }

  std::vector<store::Writer> writers = {{"Ann", 9}, {"Bob", 4}, {"Cy", 4}};
  ASSERT_TRUE(store::SetWriters(s, writers).ok());
  writers = {{"Bob", 10}, {"Ann", 9}};
  // The second call replaces the list and does not merge into it: Cy, who is missing from it, is
  // gone afterwards.
  ASSERT_TRUE(store::SetWriters(s, writers).ok());
  std::vector<store::Writer> back;
  ASSERT_TRUE(store::Writers(s, back).ok());
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].name, "Bob");
  EXPECT_EQ(back[0].lines, 10);
  EXPECT_EQ(back[1].name, "Ann");
  EXPECT_EQ(back[1].lines, 9);
}

TEST_F(StoreDir, CheckFindsASearchIndexOutOfStepAndGarbage) {
  make_store({"one"});
  // A line added behind the index's back (as a program that knew nothing
  // of it would): the tables hold together, the index does not.
  raw_sql(db,
          "DROP TRIGGER lines_added; INSERT INTO lines(cells, text, author, author_key, kind) "
          "VALUES (x'7407', 't', x'', x'', 'name')");
  std::vector<std::string> problems;
  EXPECT_EQ(store::StoreCheck(db.string(), &problems).error, StoreError::kDamaged);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("search index"), std::string::npos) << problems[0];

  write_bytes(db, std::string(4096, '\x5A'));
  problems.clear();
  EXPECT_EQ(store::StoreCheck(db.string(), &problems).error, StoreError::kDamaged);
  EXPECT_EQ(problems.size(), 1u);
}

TEST_F(StoreDir, CheckFindsDamageInside) {
  std::vector<std::string> texts;
  for (int i = 0; i < 3000; ++i)
    texts.push_back("a line of some length, number " + std::to_string(i));
  make_store(texts);
  std::vector<std::string> problems;
  // The undamaged store passes with no problems listed, so what is found later comes from the
  // damage below.
  EXPECT_TRUE(store::StoreCheck(db.string(), &problems).ok());
  EXPECT_TRUE(problems.empty());

  // Every page but the first few written over: the header still says
  // SQLite, the tables do not hold together.
  std::string bytes = file_bytes(db);
  ASSERT_GT(bytes.size(), 40000u);
  // The first 8192 bytes stay. From there, 512 bytes at each step of 4096 are replaced by as many
  // others, so the file keeps its length and the check has to find bad content, not a short file.
  for (size_t at = 8192; at < bytes.size(); at += 4096) bytes.replace(at, 512, 512, '\x33');
  write_bytes(db, bytes);
  problems.clear();
  store::StoreResult r = store::StoreCheck(db.string(), &problems);
  EXPECT_EQ(r.error, StoreError::kDamaged) << r.message;
  EXPECT_FALSE(problems.empty());
}

}  // namespace
