// The wall room: its records and files: loading the configuration, the wall
// and the writer list, the writer sort and count, the twit check, the locked
// merge that writes the data files on Quit, with the wall's times, the
// [wall] section and the network's take as one store unit. Each test works
// in a fresh directory that stands for the door's program directory.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "door/door.h"
#include "liner/liner.h"
#include "platform/platform.h"
#include "textutil/textutil.h"

namespace {

namespace fs = std::filesystem;
using liner::kEntrySize;
using liner::kWriterListSize;

// Stands for one run of the door: an empty program directory and freshly reset state. The door and
// liner state is global and shared by all tests of the process, so without the resets one test's
// wall or list would reach the next.
struct DoorDir : ::testing::Test {
  fs::path dir;

  void SetUp() override {
    char tmpl[] = "/tmp/liner-data-XXXXXX";
    dir = mkdtemp(tmpl);
    door::ResetDoorState();
    liner::ResetLinerState();
    door::state.ProgramDir = dir.string() + "/";
    // Cleared before the test as well as after it, so a value in the caller's environment cannot
    // change how the writer list loads.
    unsetenv("LINER_TEST_FREE_HEAP");
  }
  void TearDown() override {
    // Undoes a test clock, which would otherwise stay in force for later tests.
    platform::UseSystemClock();
    // A test may have taken write permission from the directory, and without it the files inside
    // could not be removed.
    chmod(dir.c_str(), 0755);
    fs::remove_all(dir);
    unsetenv("LINER_TEST_FREE_HEAP");
  }

  // Replaces the file. An empty vector still creates it with length 0, which the tests tell apart
  // from a file that is missing.
  void put(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  void put_text(const std::string& name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
  }
  // A missing file and an empty one both give an empty vector; tests for which that matters check
  // the size or whether the file exists.
  std::vector<uint8_t> get(const std::string& name) {
    std::ifstream in(dir / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

// Runs f and returns the exit code it ended the program with, -1 if none.
template <typename F>
int halt_code(F f) {
  // In the tests a run-time error arrives as a HaltSignal exception, so it can be caught here. The
  // result of f is dropped, and other exceptions pass through.
  try {
    f();
  } catch (const platform::HaltSignal& h) {
    return h.code;
  }
  return -1;
}

// Runs f in a child process as an ordinary user — nobody, owning the tree,
// when the tests run as root, who may write any file — and returns the exit
// code the child ended with (f's result).
template <typename F>
int as_ordinary_user(const fs::path& tree, F f) {
  // The child works on a copy of the memory, so the parent sees its effect in the files and the
  // exit status alone. A status cannot carry -1, so callers that expect no halt add 1 to halt_code
  // and look for 0.
  pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0) {
      // Only root may give files away, so this comes before the change of user. As owner, the
      // child is then bound by the owner's mode bits: 0444 stops it from writing a file.
      std::string cmd = "chown -R 65534:65534 '" + tree.string() + "'";
      if (system(cmd.c_str()) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
    }
    _exit(f());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Sets the two values that the tests vary and leaves the rest of the record zero.
std::vector<uint8_t> config_bytes(uint8_t max_lines, uint8_t line_length) {
  std::vector<uint8_t> c(liner::kConfigSize, 0);
  c[liner::kMaxLines] = max_lines;
  c[liner::kLineLength] = line_length;
  return c;
}

// A wall image: empty, then the given lines, each a text in colour 7.
std::array<uint8_t, liner::kWallSize> wall_of(const std::vector<std::string>& lines) {
  std::array<uint8_t, liner::kWallSize> wall{};
  liner::MakeWallEmpty(wall);
  for (size_t i = 0; i < lines.size(); ++i) {
    auto line = liner::WallLine(wall, static_cast<int>(i) + 1);
    // The author is made from the text, so a test can tell whether author and cells moved
    // together: text 4 has the author "Author 4".
    textutil::SetText(line, liner::kAuthor, liner::kAuthorMax, "Author " + lines[i]);
    for (size_t j = 0; j < lines[i].size(); ++j)
      liner::SetCell(line, static_cast<int>(j) + 1, static_cast<uint8_t>(lines[i][j]), 7);
  }
  return wall;
}

std::vector<std::string> wall_texts(std::span<const uint8_t> bytes) {
  std::vector<std::string> out;
  for (int i = 0; i < liner::kWallLines; ++i) {
    std::string text;
    for (int j = 0; j < liner::kCellsPerLine; ++j) {
      uint8_t ch = bytes[static_cast<size_t>(i) * liner::kLineSize + liner::kCells +
                         static_cast<size_t>(j) * 2];
      if (ch != liner::kEmptyCell) text += static_cast<char>(ch);
    }
    out.push_back(text);
  }
  return out;
}

struct Writer {
  std::string name;
  uint16_t lines;
};

// Builds the list as it lies in the file: entries of kEntrySize bytes with the name at offset 0
// and the count as a word at offset 36. Entries past the given writers are zero and count as free.
std::vector<uint8_t> list_of(const std::vector<Writer>& writers) {
  std::vector<uint8_t> list(kWriterListSize, 0);
  for (size_t i = 0; i < writers.size(); ++i) {
    textutil::SetText(list, i * kEntrySize, 35, writers[i].name);
    textutil::SetWord(list, i * kEntrySize + 36, writers[i].lines);
  }
  return list;
}

// Goes through the whole list and skips entries without a name, so writers behind a free entry are
// found too.
std::vector<Writer> writers_in(std::span<const uint8_t> list) {
  std::vector<Writer> out;
  for (size_t at = 0; at < kWriterListSize; at += kEntrySize) {
    std::string name = textutil::GetText(list, at, 35);
    if (!name.empty()) out.push_back({name, textutil::GetWord(list, at + 36)});
  }
  return out;
}

// Puts order, names and counts into one string, such as "Bob=9 Ann=2 ", so a single comparison
// checks all three and a failure shows the whole list.
std::string describe(const std::vector<Writer>& ws) {
  std::string s;
  for (const auto& w : ws) s += w.name + "=" + std::to_string(w.lines) + " ";
  return s;
}

// ---------------------------------------------------------------------------

TEST_F(DoorDir, ConfigLoadsFirstRecordOrFails) {
  // A missing configuration is an ordinary false result; a file that is too short, tested at the
  // end, ends the program with a read error.
  EXPECT_FALSE(liner::LoadConfig());

  auto c = config_bytes(12, 55);
  c[liner::kEditChar] = 0xB0;
  c.resize(50, 0xEE);  // a longer file: only the first record counts
  put("TESKORN.CFG", c);
  ASSERT_TRUE(liner::LoadConfig());
  EXPECT_EQ(liner::Cfg(liner::kMaxLines), 12);
  EXPECT_EQ(liner::Cfg(liner::kLineLength), 55);
  EXPECT_EQ(liner::Cfg(liner::kEditChar), 0xB0);
  EXPECT_EQ(liner::Cfg(43), 0);

  // One byte too few: offset 43, read just above, belongs to the record, so a whole record needs
  // at least 44 bytes.
  put("TESKORN.CFG", std::vector<uint8_t>(43, 1));
  EXPECT_EQ(halt_code([] { liner::LoadConfig(); }), platform::kDiskReadError);
}

TEST_F(DoorDir, WallLoadKeepsEmptyWallWhenMissingAndFailsWhenShort) {
  // The wall shown before the load is a default one. With no file the load must leave it empty and
  // raise no error.
  liner::ShowWall(liner::Wall{});
  liner::LoadWall();
  EXPECT_EQ(liner::LinesInUse(liner::ShownWall(), 21), 0);
  EXPECT_EQ(liner::ShownWall().lines[20].cells[59].colour, 0);

  auto wall = wall_of({"one", "two"});
  put("TESKORN.DAT", {wall.begin(), wall.end()});
  liner::LoadWall();
  // The loaded wall turned back into a record must equal the file byte for byte, authors and
  // colours included.
  EXPECT_EQ(liner::RecordOfWall(liner::ShownWall()), wall);
  EXPECT_EQ(liner::LinesInUse(liner::ShownWall(), 21), 2);
  // The second argument limits how many lines are looked at: two lines are in use, but only one
  // within the first.
  EXPECT_EQ(liner::LinesInUse(liner::ShownWall(), 1), 1);

  // A wall takes 3276 bytes, so this is one short and counts as damage, not as a smaller wall.
  put("TESKORN.DAT", std::vector<uint8_t>(3275, 0));
  EXPECT_EQ(halt_code([] { liner::LoadWall(); }), platform::kDiskReadError);

  // An empty file (a first save killed before its rename) is an empty wall.
  put("TESKORN.DAT", {});
  liner::ShowWall(liner::Wall{});
  liner::LoadWall();
  EXPECT_EQ(liner::LinesInUse(liner::ShownWall(), 21), 0);
}

TEST_F(DoorDir, WriterListLoadSortsAndHonoursTheHeapSeam) {
  // 40000 does not fit a signed 16-bit number, so Di comes first only if counts are compared
  // unsigned. Ann and Cy both have 2 and must keep their order in the file.
  put("TESKORN.USR", list_of({{"Ann", 2}, {"Bob", 9}, {"Cy", 2}, {"Di", 40000}}));
  ASSERT_TRUE(liner::LoadWriterList());
  EXPECT_EQ(describe(writers_in(liner::WriterList())), "Di=40000 Bob=9 Ann=2 Cy=2 ");

  // The variable stands in for the free memory: 64599 is one byte too little for the list and
  // 64600 is just enough. On a refusal there is no list at all, as its null data shows.
  setenv("LINER_TEST_FREE_HEAP", "64599", 1);
  // Drops the list loaded above, so the null pointer checked below comes from the refused load.
  liner::ResetLinerState();
  EXPECT_FALSE(liner::LoadWriterList());
  EXPECT_EQ(liner::WriterList().data(), nullptr);
  setenv("LINER_TEST_FREE_HEAP", "64600", 1);
  EXPECT_TRUE(liner::LoadWriterList());

  fs::remove(dir / "TESKORN.USR");
  unsetenv("LINER_TEST_FREE_HEAP");
  ASSERT_TRUE(liner::LoadWriterList());
  // Neither a missing file nor, further down, an empty one is an error: the load succeeds with a
  // list of zeros. One byte less than a full list is a read error.
  auto list = liner::WriterList();
  EXPECT_TRUE(std::all_of(list.begin(), list.end(), [](uint8_t b) { return b == 0; }));

  put("TESKORN.USR", std::vector<uint8_t>(kWriterListSize - 1, 0));
  EXPECT_EQ(halt_code([] { liner::LoadWriterList(); }), platform::kDiskReadError);

  put("TESKORN.USR", {});
  ASSERT_TRUE(liner::LoadWriterList());
  list = liner::WriterList();
  EXPECT_TRUE(std::all_of(list.begin(), list.end(), [](uint8_t b) { return b == 0; }));
}

TEST(WriterSort, StableLargestFirstAndLeavesAListWithAFreeHeadAlone) {
  struct Case {
    std::vector<Writer> in;
    std::string out;
  };
  // The pair 256 and 1 catches a comparison by low bytes, which are 0 and 1 and would give the
  // wrong order. The pair 65535 and 65534 does the same for signed numbers and for differences
  // that overflow.
  const Case cases[] = {
      {{{"a", 1}, {"b", 3}, {"c", 1}, {"d", 3}}, "b=3 d=3 a=1 c=1 "},
      {{{"a", 65535}, {"b", 65534}}, "a=65535 b=65534 "},
      {{{"a", 1}, {"b", 256}}, "b=256 a=1 "},
      {{{"", 9}, {"b", 1}, {"c", 5}}, "b=1 c=5 "},  // first entry free: untouched
  };
  for (const auto& c : cases) {
    auto list = list_of(c.in);
    // The function takes a span of fixed size, which a vector does not turn into by itself.
    // list_of returns just kWriterListSize bytes, so pointer and size fit.
    liner::SortWriterList(std::span<uint8_t, kWriterListSize>(list.data(), kWriterListSize));
    EXPECT_EQ(describe(writers_in(list)), c.out);
  }
}

TEST(WriterCount, CountsNamesExactlyAndKeepsTheListWithinItsLimits) {
  struct Case {
    const char* what;
    std::vector<Writer> in;
    std::string name;
    std::string out;
  };
  // Counting also keeps the list in order: Bob goes from 2 to 3 and passes Ann, while a new name
  // starts at 1 and stays behind. At 65535 one more would wrap round to 0, so the count stays put.
  const Case cases[] = {
      {"known name moves up", {{"Ann", 2}, {"Bob", 2}}, "Bob", "Bob=3 Ann=2 "},
      {"new name goes last", {{"Ann", 2}}, "Bob", "Ann=2 Bob=1 "},
      {"case matters", {{"Ann", 2}}, "ANN", "Ann=2 ANN=1 "},
      {"count stops at 65535", {{"Ann", 65535}}, "Ann", "Ann=65535 "},
      {"empty name is not counted", {{"Ann", 2}}, "", "Ann=2 "},
      {"new name on an empty list", {}, "Ann", "Ann=1 "},
  };
  for (const auto& c : cases) {
    auto list = list_of(c.in);
    liner::CountWriter(std::span<uint8_t, kWriterListSize>(list.data(), kWriterListSize), c.name);
    EXPECT_EQ(describe(writers_in(list)), c.out) << c.what;
  }
}

TEST(WriterCount, AFullListCountsKnownNamesAndIgnoresNewOnes) {
  std::vector<Writer> all;
  // Fills each entry, W0 to W1699, with a count of 1, so there is no free entry left for a new
  // name.
  for (int i = 0; i < liner::kWriterEntries; ++i) all.push_back({"W" + std::to_string(i), 1});
  auto list = list_of(all);
  std::span<uint8_t, kWriterListSize> span(list.data(), kWriterListSize);
  auto before = list;
  liner::CountWriter(span, "Newcomer");
  // A newcomer changes no byte; no known writer is pushed out to make room.
  EXPECT_EQ(list, before);
  liner::CountWriter(span, "W1699");
  // The last entry goes from 1 to 2 and moves to the front. The others shift down by one and keep
  // their order, so W0 is now second.
  EXPECT_EQ(textutil::GetText(list, 0, 35), "W1699");
  EXPECT_EQ(textutil::GetWord(list, 36), 2);
  EXPECT_EQ(textutil::GetText(list, kEntrySize, 35), "W0");
}

TEST_F(DoorDir, TwitListMatchesWholeNamesInUpperCase) {
  struct Case {
    const char* what;
    std::string file;
    std::string caller;
    bool twit;
  };
  // Letters are folded on both sides, but blanks count and a name must match as a whole. In the
  // last case the file has kTextReadCap - 10 characters, a line end and 8 letters, one byte less
  // than the cap, so the name is still read in full.
  const Case cases[] = {
      {"lower case line", "john doe\r\n", "JOHN DOE", true},
      {"leading blank", " john doe\r\n", "JOHN DOE", false},
      {"trailing blank", "john doe \r\n", "JOHN DOE", false},
      {"comments only", ";john doe\r\n;JOHN DOE\r\n", "JOHN DOE", false},
      {"later line, no line end", "someone\r\njohn doe", "John Doe", true},
      {"LF line ends", "x\njohn doe\n", "JOHN DOE", true},
      {"CP437 letters fold", "j\x81rgen\r\n", "J\x9ARGEN", true},
      {"part of a name", "john\r\n", "JOHN DOE", false},
      {"after ^Z", "x\r\n\x1Ajohn doe\r\n", "JOHN DOE", false},
      // Read a chunk at a time: lines across chunks, long lines cut.
      {"after a long line", std::string(9000, 'x') + "\r\njohn doe\r\n", "JOHN DOE", true},
      {"255 characters, then CR LF", std::string(255, 'a') + "\r\n", std::string(255, 'A'), true},
      {"cut to 255 characters", std::string(300, 'a') + "\r\n", std::string(255, 'A'), true},
      // Only the first kTextReadCap bytes are read.
      {"beyond the cap", std::string(platform::kTextReadCap, ';') + "\njohn doe\r\n", "JOHN DOE",
       false},
      {"just inside the cap", std::string(platform::kTextReadCap - 10, ';') + "\njohn doe",
       "JOHN DOE", true},
  };
  for (const auto& c : cases) {
    // The file is written anew for each case and must be read by that call of IsTwit; a list kept
    // from the case before would give wrong answers.
    put_text("TWIT.LST", c.file);
    EXPECT_EQ(liner::IsTwit(c.caller), c.twit) << c.what;
  }
  fs::remove(dir / "TWIT.LST");
  EXPECT_FALSE(liner::IsTwit("JOHN DOE"));
}

TEST(WallImage, ScrollMovesOnlyTheShownLinesAndEmptiesTheLast) {
  auto wall = wall_of({"1", "2", "3", "4", "5"});
  liner::ScrollWallUp(wall, 4);
  auto texts = wall_texts(wall);
  EXPECT_EQ(texts[0], "2");
  EXPECT_EQ(texts[2], "4");
  EXPECT_EQ(texts[3], "");
  EXPECT_EQ(texts[4], "5");  // above MaxLines: carried through
  EXPECT_EQ(textutil::GetText(liner::WallLine(wall, 4), liner::kAuthor, 35), "Author 4");
  EXPECT_EQ(liner::CellColor(liner::WallLine(wall, 4), 1), 0);
}

// ---------------------------------------------------------------------------
// Quit: the merge with what is on disk.

struct QuitMerge : DoorDir {
  // Loads the files as the start-up does, with the given configuration.
  void start(uint8_t max_lines) {
    // Files that a test puts before this call are what the run starts from. Files put after it,
    // but before the save, play the part of another node that wrote in the meantime.
    put("TESKORN.CFG", config_bytes(max_lines, 60));
    ASSERT_TRUE(liner::LoadConfig());
    liner::LoadWall();
    ASSERT_TRUE(liner::LoadWriterList());
  }
  // What the line entry leaves behind for a saved line: the line at the
  // bottom of the wall in memory (scrolled in when it is full), its copy
  // for the merge, and the count.
  void save_line(const std::string& text, const std::string& signer, bool counted) {
    auto record = wall_of({text});
    liner::Line saved = liner::WallOfRecord(record).lines[0];
    // wall_of has put its own author into the line, so the signer has to replace it before the
    // line is shown or kept.
    liner::Sign(saved, signer);
    int max = liner::Cfg(liner::kMaxLines);
    liner::Wall wall = liner::ShownWall();
    // With a maximum of 3 and two lines in use, at is 3 and the line goes there. With three in use
    // it is 4, so the wall scrolls and the line takes place 3.
    int at = liner::LinesInUse(wall, max) + 1;
    if (at > max) {
      liner::ScrollWallUp(wall, max);
      at = max;
    }
    wall.lines[static_cast<size_t>(at - 1)] = saved;
    liner::ShowWall(wall);
    // The shown wall and this copy serve different ends: the merge adds the copy to whatever wall
    // is on disk by then, which need not be the wall in memory.
    liner::KeepSavedLine(saved);
    if (counted) liner::CountLineFor(signer);
  }
};

TEST_F(QuitMerge, NoFilesAtAllGivesBothFilesAtTheirSizes) {
  start(10);
  // Nothing was loaded or written by the user, yet the save creates both files at full size: an
  // empty wall image and a list of zeros.
  liner::SaveWallAndWriters();
  auto dat = get("TESKORN.DAT");
  auto usr = get("TESKORN.USR");
  ASSERT_EQ(dat.size(), liner::kWallSize);
  ASSERT_EQ(usr.size(), kWriterListSize);
  std::array<uint8_t, liner::kWallSize> empty{};
  liner::MakeWallEmpty(empty);
  EXPECT_TRUE(std::equal(dat.begin(), dat.end(), empty.begin()));
  EXPECT_TRUE(std::all_of(usr.begin(), usr.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(QuitMerge, OneNodeWritesExactlyWhatItHolds) {
  auto wall = wall_of({"first", "second"});
  put("TESKORN.DAT", {wall.begin(), wall.end()});
  put("TESKORN.USR", list_of({{"Ann", 1}, {"Bob", 4}}));
  start(3);
  // The line entry's own effect on the wall in memory, for comparison.
  save_line("third", "Ann", true);
  // The expected bytes are taken from memory before the save, so they do not depend on what the
  // save does to that memory.
  auto expected_wall = liner::RecordOfWall(liner::ShownWall());
  auto saved = liner::RecordOfLine(*liner::SavedLine());
  std::copy(saved.begin(), saved.end(), liner::WallLine(expected_wall, 3).begin());
  std::vector<uint8_t> expected_list(liner::WriterList().begin(), liner::WriterList().end());

  liner::SaveWallAndWriters();
  auto dat = get("TESKORN.DAT");
  // 3276 is 21 lines of 156 bytes. The size is checked as well, since the comparison runs over as
  // many bytes as the file has.
  EXPECT_TRUE(std::equal(dat.begin(), dat.end(), expected_wall.begin()) && dat.size() == 3276);
  EXPECT_EQ(get("TESKORN.USR"), expected_list);
  EXPECT_EQ(describe(writers_in(expected_list)), "Bob=4 Ann=2 ");
}

TEST_F(QuitMerge, OneNodeKeepsTheBytesOfAnAbortedLine) {
  auto wall = wall_of({"first"});
  put("TESKORN.DAT", {wall.begin(), wall.end()});
  start(3);
  // An aborted entry leaves its line as 156 bytes of 255 in memory.
  auto memory = liner::RecordOfWall(liner::ShownWall());
  auto line2 = liner::WallLine(memory, 2);
  std::fill(line2.begin(), line2.end(), 0xFF);
  // No line was kept for the merge in this run, yet the file must come out equal to the wall in
  // memory, odd bytes included, and not to the wall loaded at the start.
  liner::ShowWall(liner::WallOfRecord(memory));
  liner::SaveWallAndWriters();
  auto dat = get("TESKORN.DAT");
  ASSERT_EQ(dat.size(), liner::kWallSize);
  EXPECT_TRUE(std::equal(dat.begin(), dat.end(), memory.begin()));
  EXPECT_EQ(dat[liner::kLineSize], 0xFF);
}

TEST_F(QuitMerge, LinesAndCountsSavedMeanwhileByAnotherNodeAreKept) {
  auto wall = wall_of({"first", "second"});
  put("TESKORN.DAT", {wall.begin(), wall.end()});
  put("TESKORN.USR", list_of({{"Ann", 1}}));
  start(3);
  save_line("mine", "Ann", true);

  // Another node quits first: its line fills the wall, its writer is new.
  auto theirs = wall_of({"first", "second", "theirs"});
  put("TESKORN.DAT", {theirs.begin(), theirs.end()});
  put("TESKORN.USR", list_of({{"Cy", 1}, {"Ann", 1}}));

  // Memory holds first, second, mine; the disk holds first, second, theirs. The saved line is
  // added to the disk's wall, which is full at three lines, so the oldest goes and both new lines
  // stay.
  liner::SaveWallAndWriters();
  auto texts = wall_texts(get("TESKORN.DAT"));
  EXPECT_EQ(texts[0], "second");  // the full wall scrolled the oldest out
  EXPECT_EQ(texts[1], "theirs");
  EXPECT_EQ(texts[2], "mine");
  EXPECT_EQ(texts[3], "");
  // Ann had 1 on disk and wrote one line, so she has 2. The count that memory already held is not
  // added on top, and Cy's entry from the other node survives.
  EXPECT_EQ(describe(writers_in(get("TESKORN.USR"))), "Ann=2 Cy=1 ");
}

TEST_F(QuitMerge, AnAnonymousLineIsAddedWithoutACount) {
  start(5);
  save_line("hidden", std::string(liner::kAnonymousName), false);
  // Written after the start, so the list in memory is still empty. The save must keep Cy's entry
  // from the disk and add none for the anonymous signer.
  put("TESKORN.USR", list_of({{"Cy", 3}}));
  liner::SaveWallAndWriters();
  EXPECT_EQ(wall_texts(get("TESKORN.DAT"))[0], "hidden");
  EXPECT_EQ(describe(writers_in(get("TESKORN.USR"))), "Cy=3 ");
}

TEST_F(QuitMerge, AFileTheDoorMayNotWriteFailsAndStaysAsItWas) {
  auto wall = wall_of({"keep"});
  put("TESKORN.DAT", {wall.begin(), wall.end()});
  chmod((dir / "TESKORN.DAT").c_str(), 0444);
  start(5);
  save_line("lost", "Ann", true);
  // The child owns the file after the chown, but mode 0444 forbids writing to the owner too. The
  // save must end with access denied and not replace the file.
  EXPECT_EQ(as_ordinary_user(dir, [] { return halt_code([] { liner::SaveWallAndWriters(); }); }),
            platform::kAccessDenied);
  EXPECT_EQ(wall_texts(get("TESKORN.DAT"))[0], "keep");
}

// Both files rewritten in place: saves there are not crash-safe, which the
// log says once.
TEST_F(QuitMerge, FilesInADirectoryTheDoorMayNotWriteAreWrittenInPlace) {
  auto wall = wall_of({"old"});
  put("TESKORN.DAT", {wall.begin(), wall.end()});
  put("TESKORN.USR", list_of({}));
  // The log has to exist beforehand, because the child cannot create a file once the directory is
  // read-only.
  put_text("RA.LOG", "");
  door::state.LogFileName = (dir / "RA.LOG").string();
  start(5);
  save_line("new", "Ann", true);
  // Done after the start. The files can still be written, but no new file can be made beside them
  // and none can be renamed over them.
  chmod(dir.c_str(), 0555);
  // 0: the save went through without ending the program.
  EXPECT_EQ(
      as_ordinary_user(dir, [] { return halt_code([] { liner::SaveWallAndWriters(); }) + 1; }), 0);
  chmod(dir.c_str(), 0755);
  EXPECT_EQ(wall_texts(get("TESKORN.DAT"))[1], "new");
  EXPECT_EQ(get("TESKORN.DAT").size(), liner::kWallSize);
  EXPECT_EQ(describe(writers_in(get("TESKORN.USR"))), "Ann=1 ");
  auto log = get("RA.LOG");
  std::string text(log.begin(), log.end());
  std::string line =
      " Saves in " + dir.string() + "/ are not crash-safe: the directory is not writable.\r\n";
  ASSERT_NE(text.find(line), std::string::npos) << text;
  // find gives the first place where the line occurs. If that is also the very end of the log, the
  // line cannot occur a second time.
  EXPECT_EQ(text.find(line), text.size() - line.size()) << "logged more than once: " << text;
}

TEST_F(QuitMerge, AShortFileOnDiskIsAReadError) {
  start(5);
  // Put after the start, which found no wall, so it is the merge that meets the short file. It
  // must stop there and leave the 100 bytes alone.
  put("TESKORN.DAT", std::vector<uint8_t>(100, 1));
  EXPECT_EQ(halt_code([] { liner::SaveWallAndWriters(); }), platform::kDiskReadError);
  EXPECT_EQ(get("TESKORN.DAT").size(), 100u);
}

// A merge that ends in a run-time error leaves neither file locked: another
// node gets both locks at once.
TEST_F(QuitMerge, AFailedMergeLeavesBothFilesUnlocked) {
  for (const char* damaged : {"TESKORN.DAT", "TESKORN.USR"}) {
    SCOPED_TRACE(damaged);
    auto wall = wall_of({"old"});
    put("TESKORN.DAT", {wall.begin(), wall.end()});
    put("TESKORN.USR", list_of({}));
    start(5);
    save_line("new", "Ann", true);
    // Damages one of the two files after a good start. With the wall file bad the merge fails on
    // that one; with the list bad it fails on the other.
    put(damaged, std::vector<uint8_t>(100, 1));
    EXPECT_EQ(halt_code([] { liner::SaveWallAndWriters(); }), platform::kDiskReadError);
    // The halt is an exception here, so the process lives on and would still hold any lock that
    // the merge had not released when these opens try for it.
    platform::DosFile dat, usr;
    EXPECT_EQ(platform::DosOpen(dat, (dir / "TESKORN.DAT").string(), platform::OpenMode::kAppend),
              platform::kOk);
    EXPECT_EQ(platform::DosOpen(usr, (dir / "TESKORN.USR").string(), platform::OpenMode::kAppend),
              platform::kOk);
  }
}

// ---------------------------------------------------------------------------
// TESKORN.TIM: the times of the wall's lines, kept in step by the merge.

constexpr int64_t kNs = 1'000'000'000;

// Writes the bytes by hand, eight per time with the lowest first, so the file format is checked
// without the code under test. Lines without a given time get 0, which means unknown. The unsigned
// cast keeps the shift well defined for negative times.
std::vector<uint8_t> times_file(const std::vector<int64_t>& times) {
  std::vector<uint8_t> bytes(liner::kTimesSize, 0);
  for (size_t i = 0; i < times.size(); ++i)
    for (size_t b = 0; b < 8; ++b)
      bytes[i * 8 + b] = static_cast<uint8_t>(static_cast<uint64_t>(times[i]) >> (8 * b));
  return bytes;
}

TEST(WallTimes, RecordReadsOnlyWholeRecordsOfTimesInRange) {
  liner::WallTimes times{};
  // The first, second and last places are used, so a wrong width or offset per entry shows up in
  // the comparison.
  times[0] = 1;
  times[1] = 1700000000;
  times[20] = liner::kLatestTime;
  auto record = liner::RecordOfTimes(times);
  EXPECT_EQ(std::vector<uint8_t>(record.begin(), record.end()),
            times_file({1, 1700000000,        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                        0, liner::kLatestTime}));
  EXPECT_EQ(record[8], 0x00);  // little-endian: 1700000000 = 6553F100h
  EXPECT_EQ(record[9], 0xF1);
  EXPECT_EQ(record[11], 0x65);
  EXPECT_EQ(liner::TimesOfRecord(record), times);

  // Values a file may hold that name no time: before 1970, past 9999.
  auto odd = times_file({-5, liner::kLatestTime + 1, INT64_MIN, 42});
  liner::WallTimes expected{};
  // The three impossible values become 0, and 42 stays in the fourth place: one bad time does not
  // spoil the record or shift its neighbours.
  expected[3] = 42;
  EXPECT_EQ(liner::TimesOfRecord(odd), expected);

  // Any other size is no record: every time unknown.
  for (size_t size : {size_t{0}, size_t{8}, liner::kTimesSize - 1, liner::kTimesSize + 1}) {
    std::vector<uint8_t> bytes(size, 0x11);
    EXPECT_EQ(liner::TimesOfRecord(bytes), liner::WallTimes{}) << size;
  }
}

TEST(WallTimes, AddedLineTimesMoveLikeTheLines) {
  // in_use is the number of lines before the new one is added. The new time is 9, and after lists
  // the expected times, with zeros for the places not written out.
  struct Case {
    int in_use, max;
    std::vector<int64_t> before, after;
  } cases[] = {
      {0, 5, {}, {9}},
      {2, 5, {1, 2, 7, 7}, {1, 2, 9, 7}},  // after the last; the rest untouched
      {3, 3, {1, 2, 3, 4}, {2, 3, 9, 4}},  // full: up one, line 4 above MaxLines kept
      {21, 21, {1, 2, 3}, {2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9}},
      {1, 1, {1, 2}, {9, 2}},
  };
  for (const Case& c : cases) {
    liner::WallTimes times{}, want{};
    std::copy(c.before.begin(), c.before.end(), times.begin());
    std::copy(c.after.begin(), c.after.end(), want.begin());
    liner::AddLineTime(times, c.in_use, c.max, 9);
    EXPECT_EQ(times, want) << c.in_use << "/" << c.max;
  }
}

// Adds the times file and a settable clock to the merge tests.
struct QuitTimes : QuitMerge {
  std::vector<int64_t> times_on_disk() {
    auto bytes = get("TESKORN.TIM");
    // ASSERT cannot be used in a function that returns a value. With a wrong size the test is
    // marked as failed and goes on with all times unknown.
    EXPECT_EQ(bytes.size(), liner::kTimesSize);
    auto times = liner::TimesOfRecord(bytes);
    return {times.begin(), times.end()};
  }
  // The times of the first n lines.
  std::vector<int64_t> first(size_t n) {
    auto all = times_on_disk();
    // all has a place for each wall line, and cutting it to n keeps the expected lists in the
    // tests short.
    all.resize(n);
    return all;
  }
  void quit_at(int64_t seconds) {
    // The clock counts nanoseconds. The extra 123 shows that the stored time is cut to whole
    // seconds: 1000 seconds and 123 ns must be stored as 1000.
    platform::UseTestClock(seconds * kNs + 123);
    liner::SaveWallAndWriters();
  }
};

TEST_F(QuitTimes, TheSavedLineGetsTheMomentOfQuitAndTheOthersKeepTheirs) {
  auto wall = wall_of({"first", "second"});
  put("TESKORN.DAT", {wall.begin(), wall.end()});
  put("TESKORN.TIM", times_file({100, 200, 0, 77}));
  start(5);
  save_line("third", "Ann", true);
  quit_at(1000);
  EXPECT_EQ(wall_texts(get("TESKORN.DAT"))[2], "third");
  EXPECT_EQ(first(4), (std::vector<int64_t>{100, 200, 1000, 77}));

  // A run that saves nothing writes the times back as they are.
  liner::ResetLinerState();
  start(5);
  quit_at(2000);
  EXPECT_EQ(first(4), (std::vector<int64_t>{100, 200, 1000, 77}));
}

TEST_F(QuitTimes, AFullWallScrollsItsTimesWithItsLines) {
  auto wall = wall_of({"1", "2", "3", "4"});
  put("TESKORN.DAT", {wall.begin(), wall.end()});
  put("TESKORN.TIM", times_file({10, 20, 30, 40}));
  start(3);
  save_line("new", "Ann", true);
  quit_at(500);
  auto texts = wall_texts(get("TESKORN.DAT"));
  EXPECT_EQ((std::vector<std::string>(texts.begin(), texts.begin() + 4)),
            (std::vector<std::string>{"2", "3", "new", "4"}));
  EXPECT_EQ(first(4), (std::vector<int64_t>{20, 30, 500, 40}));
}

TEST_F(QuitTimes, LinesSavedMeanwhileByAnotherNodeKeepThatNodesTimes) {
  auto wall = wall_of({"first", "second"});
  put("TESKORN.DAT", {wall.begin(), wall.end()});
  put("TESKORN.TIM", times_file({10, 20}));
  start(3);
  save_line("mine", "Ann", true);

  // Another node quit first: its line filled the wall at 300.
  auto theirs = wall_of({"first", "second", "theirs"});
  put("TESKORN.DAT", {theirs.begin(), theirs.end()});
  put("TESKORN.TIM", times_file({10, 20, 300}));
  quit_at(400);
  auto texts = wall_texts(get("TESKORN.DAT"));
  EXPECT_EQ((std::vector<std::string>(texts.begin(), texts.begin() + 3)),
            (std::vector<std::string>{"second", "theirs", "mine"}));
  // Times scroll with the disk's lines: 10 goes out with the line called first, 300 stays with the
  // other node's line, and this node's line gets 400, the moment of its own quit.
  EXPECT_EQ(first(3), (std::vector<int64_t>{20, 300, 400}));
}

TEST_F(QuitTimes, TodaysFilesGiveUnknownTimesToTheLinesAlreadyThere) {
  struct Case {
    const char* what;
    std::vector<uint8_t> tim;  // empty: no file
  } cases[] = {
      {"no TESKORN.TIM", {}},
      {"a short one", std::vector<uint8_t>(100, 0x22)},
      {"a long one", std::vector<uint8_t>(200, 0x22)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The quit of the case before has written a good times file, which would hide what this case
    // is about.
    fs::remove(dir / "TESKORN.TIM");
    auto wall = wall_of({"old"});
    put("TESKORN.DAT", {wall.begin(), wall.end()});
    if (!c.tim.empty()) put("TESKORN.TIM", c.tim);
    liner::ResetLinerState();
    start(5);
    save_line("new", "Ann", true);
    quit_at(700);
    EXPECT_EQ(wall_texts(get("TESKORN.DAT"))[1], "new");
    // The old line has time 0 in all three cases. The 0x22 bytes of a file of the wrong size must
    // not be read as times, not even those that would fill whole entries.
    EXPECT_EQ(first(3), (std::vector<int64_t>{0, 700, 0}));
  }
}

TEST_F(QuitTimes, TimesWithoutTheirWallNameNobodysLines) {
  // A sysop removed TESKORN.DAT to start the wall over.
  put("TESKORN.TIM", times_file({10, 20, 30}));
  start(5);
  save_line("fresh", "Ann", true);
  quit_at(900);
  // There is no wall file, so the old times 10, 20 and 30 belong to no line. The new line gets
  // 900, and 20 and 30 must not wait for later lines to move in.
  EXPECT_EQ(first(3), (std::vector<int64_t>{900, 0, 0}));
}

TEST_F(QuitTimes, TimesThatCannotBeWrittenAreRemovedAndTheSaveGoesOn) {
  auto wall = wall_of({"old"});
  put("TESKORN.DAT", {wall.begin(), wall.end()});
  put("TESKORN.TIM", times_file({10}));
  // The file may not be written, but the directory may, so the file can still be removed.
  chmod((dir / "TESKORN.TIM").c_str(), 0444);
  start(5);
  save_line("new", "Ann", true);
  platform::UseTestClock(800 * kNs);
  EXPECT_EQ(
      as_ordinary_user(dir, [] { return halt_code([] { liner::SaveWallAndWriters(); }) + 1; }), 0);
  EXPECT_EQ(wall_texts(get("TESKORN.DAT"))[1], "new");
  EXPECT_EQ(describe(writers_in(get("TESKORN.USR"))), "Ann=1 ");
  // Times that no longer match the wall would date the wrong lines, so the file goes. The wall and
  // the writers are saved all the same, and the exit value of 0 means that there was no halt.
  EXPECT_FALSE(fs::exists(dir / "TESKORN.TIM"));
}

TEST_F(QuitTimes, ADamagedWallStopsTheMergeBeforeTheTimesAreTouched) {
  start(5);
  save_line("new", "Ann", true);
  put("TESKORN.DAT", std::vector<uint8_t>(100, 1));
  put("TESKORN.TIM", times_file({10}));
  platform::UseTestClock(800 * kNs);
  EXPECT_EQ(halt_code([] { liner::SaveWallAndWriters(); }), platform::kDiskReadError);
  // The wall is read and found damaged first, so the times file on disk stays byte for byte what
  // it was.
  EXPECT_EQ(get("TESKORN.TIM"), times_file({10}));
}

}  // namespace

namespace {

// LINER.INI's [wall] section: where the store is, and the bad keys that
// leave the wall without one.
TEST(WallSection, NamesTheStoreOrSaysWhyThereIsNone) {
  // Without a store key the default name in the door's directory is used. Section and key names
  // match in either case, a relative name is joined to the directory and an absolute path is taken
  // as it stands. A mistake in the section gives no path, not the default.
  struct Case {
    const char* ini;
    const char* path;     // "" for none
    const char* message;  // a part of the one line, "" for none
  } cases[] = {
      {"", "/door/LINER.DB", ""},
      {"[ibol]\njam = x\n", "/door/LINER.DB", ""},
      {"[wall]\nstore = ARCHIVE.DB\n", "/door/ARCHIVE.DB", ""},
      {"[Wall]\nSTORE = /var/lib/liner/wall.db\n", "/var/lib/liner/wall.db", ""},
      {"[wall]\nmoderator = 100\ndaily = 3\n", "/door/LINER.DB", ""},
      {"[wall]\nstroe = X.DB\n", "", "LINER.INI: unknown key 'stroe' (value 'X.DB')"},
      {"[wall]\nstore = A.DB\nstore = B.DB\n", "", "key 'store' value 'B.DB': given twice"},
      {"[wall]\nstore =\n", "", "key 'store' value '': no usable file named"},
      {"[wall]\n[broken\n", "", "line 2 cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    liner::StorePlace place = liner::ParseWallSection(c.ini, "LINER.INI", "/door/");
    EXPECT_EQ(place.path, c.path);
    // A place has either a path or a message: each failing case has an empty path and a message
    // that names the mistake and says what follows from it.
    if (*c.message) {
      EXPECT_NE(place.message.find(c.message), std::string::npos) << place.message;
      EXPECT_NE(place.message.find("without its store"), std::string::npos);
    } else {
      EXPECT_EQ(place.message, "");
    }
  }
}

// The network's take: its lines, the messages taken and its own values are
// one store unit, and then the wall's files.
struct NetworkTake : QuitTimes {
  // Builds a take whose parts can be told apart by n: times run up from 1000, boards alternate
  // between "Board 0" and "Board 1", and each line's message id is used again in its taken entry.
  liner::NetworkTake take_of(std::vector<std::string> texts) {
    liner::NetworkTake take;
    int n = 0;
    for (const std::string& t : texts) {
      auto record = wall_of({t});
      liner::NetworkLine line;
      std::copy(record.begin(), record.begin() + liner::kLineSize, line.record.begin());
      line.time = 1000 + n;
      line.board = "Board " + std::to_string(n % 2);
      line.msgid = "21:1/1 " + std::to_string(n);
      take.lines.push_back(line);
      take.taken.push_back({"ibol", line.msgid, "", t});
      ++n;
    }
    take.meta.emplace_back("ibol.cursor", "at 7");
    return take;
  }
  // The order is fixed: lock the wall file, read it under that lock, then add the take to what was
  // read, so no other node can write in between. If locking or reading fails, no_store is left as
  // the caller set it.
  int add(const liner::NetworkTake& take, bool* no_store) {
    platform::DosFile dat;
    int error = liner::LockWallFile(dat);
    if (error != platform::kOk) return error;
    liner::WallRecord disk{};
    if ((error = liner::ReadLockedWall(dat, disk)) != platform::kOk) return error;
    return liner::AddNetworkTake(dat, disk, take, no_store);
  }
};

TEST_F(NetworkTake, IsOneUnitOfLinesMessagesAndCursorThenTheFiles) {
  put("TESKORN.CFG", config_bytes(5, 60));
  ASSERT_TRUE(liner::LoadConfig());
  // Starts as true so that the call has to clear it.
  bool no_store = true;
  ASSERT_EQ(add(take_of({"from afar", "and more"}), &no_store), platform::kOk);
  EXPECT_FALSE(no_store);
  EXPECT_EQ(wall_texts(get("TESKORN.DAT"))[0], "from afar");
  EXPECT_EQ(wall_texts(get("TESKORN.DAT"))[1], "and more");
  EXPECT_EQ(first(3), (std::vector<int64_t>{1000, 1001, 0}));

  store::HistoryFilter filter;
  // The lower-case filter must find "Board 1", which only the second of the two lines has, so one
  // line comes back.
  filter.board = "board 1";
  std::vector<store::Line> lines;
  std::string message;
  ASSERT_TRUE(liner::ReadHistory(dir.string(), filter, lines, &message)) << message;
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].kind, store::Kind::kNetwork);
  EXPECT_EQ(lines[0].msgid, "21:1/1 1");
  EXPECT_EQ(lines[0].time, 1001);

  store::Store db;
  ASSERT_TRUE(store::OpenStore(db, (dir / "LINER.DB").string()).ok());
  bool taken = false;
  // The taken message is looked up by all four parts, with the empty author it was stored with.
  ASSERT_TRUE(store::IsTaken(db, {"ibol", "21:1/1 0", "", "from afar"}, &taken).ok());
  EXPECT_TRUE(taken);
  std::optional<std::string> cursor;
  ASSERT_TRUE(store::GetMeta(db, "ibol.cursor", &cursor).ok());
  EXPECT_EQ(cursor, "at 7");
}

TEST_F(NetworkTake, WithoutAStoreTakesNothingButTheOldPathStillAddsLines) {
  put("TESKORN.CFG", config_bytes(5, 60));
  ASSERT_TRUE(liner::LoadConfig());
  auto wall = wall_of({"old"});
  put("TESKORN.DAT", {wall.begin(), wall.end()});
  // A directory under the store's name means that no store can be opened or created there, while
  // the wall's own files are still fine.
  fs::create_directory(dir / "LINER.DB");
  std::vector<std::string> logged;
  // The hook is a plain function pointer, so the lambda set below cannot capture anything and
  // reaches the list through this static pointer.
  static std::vector<std::string>* sink = &logged;
  auto* was = liner::NoteStore;
  liner::NoteStore = [](std::string_view line) { sink->emplace_back(line); };
  // Puts the old hook back when the test ends, also when an ASSERT leaves it early. Later tests
  // would otherwise write into a list that is gone.
  struct Restore {
    void (*hook)(std::string_view);
    ~Restore() { liner::NoteStore = hook; }
  } restore{was};
  bool no_store = false;
  EXPECT_EQ(add(take_of({"from afar"}), &no_store), platform::kAccessDenied);
  EXPECT_TRUE(no_store);
  // Without a store the messages could not be marked as taken, so the lines must not go on the
  // wall either: the file is unchanged.
  EXPECT_EQ(get("TESKORN.DAT"), std::vector<uint8_t>(wall.begin(), wall.end()));
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("LINER.DB"), std::string::npos);
  EXPECT_NE(logged[0].find("not a file"), std::string::npos) << logged[0];

  platform::DosFile dat;
  // Getting the lock here also shows that the refused take above has let go of it.
  ASSERT_EQ(liner::LockWallFile(dat), platform::kOk);
  liner::WallRecord disk{};
  ASSERT_EQ(liner::ReadLockedWall(dat, disk), platform::kOk);
  auto record = wall_of({"still"});
  liner::LineRecord line{};
  std::copy(record.begin(), record.begin() + liner::kLineSize, line.begin());
  std::vector<liner::LineRecord> lines{line};
  std::vector<int64_t> times{5};
  // These are bare line records with their times and no messages to mark, so they go on the wall
  // even though the store is missing.
  EXPECT_EQ(liner::AddLinesToLockedWall(dat, disk, lines, times), platform::kOk);
  EXPECT_EQ(wall_texts(get("TESKORN.DAT"))[1], "still");
  EXPECT_EQ(logged.size(), 1u);  // one line per run
}

}  // namespace
