// The read-only JAM reader on small bases written here byte by byte:
// subfields, deleted messages and empty slots, damaged headers and offsets,
// `after` and `limit`, and bases that cannot be used at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "liner/net/ftn/ftn.h"

namespace {

namespace fs = std::filesystem;
using liner::ftn::JamRead;
using liner::ftn::ReadJamBase;

constexpr uint32_t kDeleted = 0x80000000;

void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void Put16(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}
void Set32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    s[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

struct Subfield {
  uint32_t id;
  std::string data;
};

struct FixtureMessage {
  std::vector<Subfield> subfields;
  std::string text;
  uint32_t attribute = 0;
  uint32_t written = 0;
  bool empty_slot = false;  // an index entry without a message
};

// A base as a JAM writer leaves it; the byte strings stay open for damage
// before they are written out.
struct Base {
  std::string jhr, jdx, jdt;
  std::vector<size_t> header_at;  // per message: its header's offset in jhr

  Base(uint32_t base_num, const std::vector<FixtureMessage>& messages) {
    jhr = "JAM";
    jhr.push_back('\0');
    Put32(jhr, 1700000000);  // DateCreated
    Put32(jhr, 7);           // ModCounter
    uint32_t active = 0;
    for (const auto& m : messages) active += !m.empty_slot && !(m.attribute & kDeleted);
    Put32(jhr, active);
    Put32(jhr, 0xFFFFFFFF);  // PasswordCRC
    Put32(jhr, base_num);
    jhr.resize(1024, '\0');
    uint32_t number = base_num;
    for (const auto& m : messages) {
      if (m.empty_slot) {
        Put32(jdx, 0xFFFFFFFF);
        Put32(jdx, 0xFFFFFFFF);
        header_at.push_back(0);
        ++number;
        continue;
      }
      std::string sub;
      for (const auto& s : m.subfields) {
        Put16(sub, static_cast<uint16_t>(s.id & 0xFFFF));
        Put16(sub, static_cast<uint16_t>(s.id >> 16));
        Put32(sub, static_cast<uint32_t>(s.data.size()));
        sub += s.data;
      }
      Put32(jdx, 0x12345678);  // ToCRC
      Put32(jdx, static_cast<uint32_t>(jhr.size()));
      header_at.push_back(jhr.size());
      std::string h = "JAM";
      h.push_back('\0');
      Put16(h, 1);
      Put16(h, 0);
      Put32(h, static_cast<uint32_t>(sub.size()));
      for (int i = 0; i < 6; ++i) Put32(h, 0);  // TimesRead .. ReplyNext
      Put32(h, m.written);
      Put32(h, 0);
      Put32(h, m.written + 60);  // DateProcessed
      Put32(h, number++);
      Put32(h, m.attribute);
      Put32(h, 0);
      Put32(h, static_cast<uint32_t>(jdt.size()));
      Put32(h, static_cast<uint32_t>(m.text.size()));
      Put32(h, 0xFFFFFFFF);
      Put32(h, 0);
      jhr += h + sub;
      jdt += m.text;
    }
  }

  void Write(const fs::path& stem, const char* jhr_ext = ".jhr", const char* jdx_ext = ".jdx",
             const char* jdt_ext = ".jdt") const {
    std::ofstream(stem.string() + jhr_ext, std::ios::binary) << jhr;
    std::ofstream(stem.string() + jdx_ext, std::ios::binary) << jdx;
    std::ofstream(stem.string() + jdt_ext, std::ios::binary) << jdt;
  }
};

FixtureMessage Ibol(const std::string& who, const std::string& line, uint32_t attribute = 0) {
  FixtureMessage m;
  m.subfields = {{2, who}, {3, "IBBS1LINE"}, {6, "InterBBS Oneliner"}, {4, "21:1/100 " + who}};
  m.text = "Author: " + who + "\rOneliner: " + line + "\r";
  m.attribute = attribute;
  m.written = 1700000000;
  return m;
}

struct JamBaseTest : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    char tmpl[] = "/tmp/liner-jam-XXXXXX";
    dir = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string stem() const { return (dir / "fsx_dat").string(); }

  JamRead Read(int64_t after = 0, size_t limit = 100) {
    JamRead read;
    std::string error;
    EXPECT_TRUE(ReadJamBase(stem(), after, limit, read, error)) << error;
    EXPECT_EQ(error, "");
    return read;
  }
  std::vector<std::string> Senders(const JamRead& read) {
    std::vector<std::string> out;
    for (const auto& m : read.messages) out.push_back(std::to_string(m.number) + " " + m.from);
    return out;
  }
};

TEST_F(JamBaseTest, ReadsHeaderSubfieldsAndText) {
  FixtureMessage m;
  m.subfields = {
      {0, "21:1/100"},          {1, "21:1/210"},          {2, "Ann Writer"},
      {3, "IBBS1LINE"},         {4, "21:1/100 0badf00d"}, {5, "21:1/100 00000001"},
      {6, "InterBBS Oneliner"}, {7, "Mystic 1.12"},       {2000, "TZUTC: -0500"},
      {2000, "CHRS: UTF-8 4"},  {2004, "0100"},           {2002, "1/100"},
      {2, "Second Sender"},
  };
  m.subfields.push_back({2000, std::string("ODD\0\x1b", 5)});
  m.text = "Author: Ann\rSource: Far \xc3\xa9\rOneliner: |14hi\r--- \r * Origin: Far (21:1/100)\r";
  m.written = 1700000123;
  m.attribute = 0x01000010;
  Base(100, {m}).Write(dir / "fsx_dat");

  const JamRead read = Read();
  EXPECT_EQ(read.info.base_msg_num, 100u);
  EXPECT_EQ(read.info.date_created, 1700000000u);
  EXPECT_EQ(read.info.mod_counter, 7u);
  EXPECT_EQ(read.info.active_msgs, 1u);
  EXPECT_EQ(read.info.slots, 1u);
  EXPECT_EQ(read.damaged, 0u);
  EXPECT_FALSE(read.more);
  EXPECT_EQ(read.last_number, 100u);
  ASSERT_EQ(read.messages.size(), 1u);
  const auto& got = read.messages[0];
  EXPECT_EQ(got.number, 100u);
  EXPECT_EQ(got.attribute, 0x01000010u);
  EXPECT_FALSE(got.deleted);
  EXPECT_EQ(got.date_written, 1700000123u);
  EXPECT_EQ(got.date_processed, 1700000183u);
  EXPECT_EQ(got.orig_address, "21:1/100");
  EXPECT_EQ(got.from, "Ann Writer");
  EXPECT_EQ(got.to, "IBBS1LINE");
  EXPECT_EQ(got.subject, "InterBBS Oneliner");
  EXPECT_EQ(got.msgid, "21:1/100 0badf00d");
  EXPECT_EQ(got.reply_id, "21:1/100 00000001");
  EXPECT_EQ(got.pid, "Mystic 1.12");
  EXPECT_EQ(got.tzutc, "0100");
  const std::vector<std::string> kludges = {
      "1:21:1/210", "TZUTC: -0500",    "CHRS: UTF-8 4",
      "2002:1/100", "2:Second Sender", std::string("ODD\0\x1b", 5),
  };
  EXPECT_EQ(got.kludges, kludges);
  EXPECT_EQ(got.text, m.text);
}

TEST_F(JamBaseTest, DeletedMessagesAndEmptySlotsAreLeftOutNotDamaged) {
  FixtureMessage empty;
  empty.empty_slot = true;
  Base(1,
       {Ibol("a", "1"), Ibol("b", "2", kDeleted), empty, Ibol("d", "4"), Ibol("e", "5", kDeleted)})
      .Write(dir / "fsx_dat");
  const JamRead read = Read();
  EXPECT_EQ(Senders(read), (std::vector<std::string>{"1 a", "4 d"}));
  EXPECT_EQ(read.damaged, 0u);
  EXPECT_EQ(read.last_number, 5u);
  EXPECT_FALSE(read.more);
}

TEST_F(JamBaseTest, ADamagedMessageIsSkippedAndCounted) {
  struct Case {
    const char* what;
    void (*damage)(Base& base, size_t at);
  };
  const Case cases[] = {
      {"bad header signature", [](Base& b, size_t at) { b.jhr[at + 1] = 'X'; }},
      {"header offset past the file", [](Base& b, size_t) { Set32(b.jdx, 12, 0x7FFFFFF0); }},
      {"header offset inside the base header", [](Base& b, size_t) { Set32(b.jdx, 12, 16); }},
      {"header offset just short of a whole header",
       [](Base& b, size_t) { Set32(b.jdx, 12, static_cast<uint32_t>(b.jhr.size() - 40)); }},
      {"subfields longer than the cap",
       [](Base& b, size_t at) { Set32(b.jhr, at + 8, 0x00100000); }},
      {"subfields past the end of the file",
       [](Base& b, size_t at) { Set32(b.jhr, at + 8, 60000); }},
      {"a subfield running out of its block",
       [](Base& b, size_t at) { Set32(b.jhr, at + 76 + 4, 0xFFFFFFF0); }},
      {"a subfield block cut inside a subfield header",
       [](Base& b, size_t at) { Set32(b.jhr, at + 8, 4); }},
      {"text longer than the cap", [](Base& b, size_t at) { Set32(b.jhr, at + 64, 0x7FFFFFFF); }},
      {"text past the end of .jdt", [](Base& b, size_t at) { Set32(b.jhr, at + 60, 0xFFFFFF00); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Base base(1, {Ibol("a", "1"), Ibol("b", "2"), Ibol("c", "3")});
    c.damage(base, base.header_at[1]);
    base.Write(dir / "fsx_dat");
    const JamRead read = Read();
    EXPECT_EQ(Senders(read), (std::vector<std::string>{"1 a", "3 c"}));
    EXPECT_EQ(read.damaged, 1u);
    EXPECT_EQ(read.last_number, 3u);
  }
}

TEST_F(JamBaseTest, AHeaderCutAtTheEndOfTheFileIsDamaged) {
  Base base(1, {Ibol("a", "1"), Ibol("b", "2")});
  base.jhr.resize(base.header_at[1] + 30);  // a writer half way through
  base.Write(dir / "fsx_dat");
  const JamRead read = Read();
  EXPECT_EQ(Senders(read), (std::vector<std::string>{"1 a"}));
  EXPECT_EQ(read.damaged, 1u);
}

TEST_F(JamBaseTest, AfterAndLimitPickTheSlice) {
  std::vector<FixtureMessage> messages;
  for (char c = 'a'; c <= 'f'; ++c) messages.push_back(Ibol(std::string(1, c), "x"));
  messages[3].attribute = kDeleted;  // number 13
  Base(10, messages).Write(dir / "fsx_dat");

  JamRead read = Read(0, 2);  // below the first number: from the start
  EXPECT_EQ(Senders(read), (std::vector<std::string>{"10 a", "11 b"}));
  EXPECT_TRUE(read.more);
  EXPECT_EQ(read.last_number, 11u);

  read = Read(read.last_number, 2);  // the deleted one is passed over
  EXPECT_EQ(Senders(read), (std::vector<std::string>{"12 c", "14 e"}));
  EXPECT_TRUE(read.more);
  EXPECT_EQ(read.last_number, 14u);

  read = Read(read.last_number, 2);
  EXPECT_EQ(Senders(read), (std::vector<std::string>{"15 f"}));
  EXPECT_FALSE(read.more);
  EXPECT_EQ(read.last_number, 15u);

  read = Read(15, 2);  // nothing new
  EXPECT_TRUE(read.messages.empty());
  EXPECT_FALSE(read.more);
  EXPECT_EQ(read.last_number, 15u);

  read = Read(4000000000u, 2);  // a cursor past the base (it was renumbered)
  EXPECT_TRUE(read.messages.empty());
  EXPECT_FALSE(read.more);
  EXPECT_EQ(read.last_number, 4000000000u);

  read = Read(9, 0);
  EXPECT_TRUE(read.messages.empty());
  EXPECT_TRUE(read.more);
}

// A base whose first number is 0: "after 0" starts past it, a read from
// the start takes it.
TEST_F(JamBaseTest, ABaseNumberedFromZeroIsReadFromItsFirstMessage) {
  Base(0, {Ibol("a", "x"), Ibol("b", "x")}).Write(dir / "fsx_dat");
  JamRead read = Read(liner::ftn::kFromTheStart);
  EXPECT_EQ(Senders(read), (std::vector<std::string>{"0 a", "1 b"}));
  EXPECT_EQ(read.last_number, 1u);
  EXPECT_EQ(Senders(Read(0)), (std::vector<std::string>{"1 b"}));
  read = Read(liner::ftn::kFromTheStart, 1);
  EXPECT_EQ(Senders(read), (std::vector<std::string>{"0 a"}));
  EXPECT_TRUE(read.more);
  EXPECT_EQ(read.last_number, 0u);
}

TEST_F(JamBaseTest, ARunOfEmptySlotsIsGoneThroughInBoundedSteps) {
  std::vector<FixtureMessage> messages(3000);
  for (auto& m : messages) m.empty_slot = true;
  messages.push_back(Ibol("late", "x"));
  Base(1, messages).Write(dir / "fsx_dat");

  JamRead read = Read(0, 1);
  EXPECT_TRUE(read.messages.empty());
  EXPECT_TRUE(read.more);
  EXPECT_EQ(read.last_number, 1028u);  // 4 * 1 + 1024 slots looked at
  uint32_t after = read.last_number;
  int calls = 1;
  while (read.more && calls < 10) {
    read = Read(after, 1);
    after = read.last_number;
    ++calls;
  }
  EXPECT_EQ(Senders(read), (std::vector<std::string>{"3001 late"}));
  EXPECT_FALSE(read.more);
}

TEST_F(JamBaseTest, FilesAreFoundInEitherCaseAndNeverWritten) {
  Base base(1, {Ibol("a", "1")});
  base.Write(dir / "fsx_dat", ".JHR", ".JDX", ".JDT");
  const auto before = fs::last_write_time(dir / "fsx_dat.JHR");
  const JamRead read = Read();
  EXPECT_EQ(Senders(read), (std::vector<std::string>{"1 a"}));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"fsx_dat.JDT", "fsx_dat.JDX", "fsx_dat.JHR"}));
  EXPECT_EQ(fs::last_write_time(dir / "fsx_dat.JHR"), before);
  std::ifstream in(dir / "fsx_dat.JHR", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), base.jhr);
}

// A tosser writing the base holds its files locked: the reader neither
// waits for it (the wait hook never runs) nor gives up; one open base is
// read again and again through the same files.
TEST_F(JamBaseTest, FilesAWriterHoldsLockedAreReadWithoutAWait) {
  Base base(1, {Ibol("a", "1"), Ibol("b", "2")});
  base.Write(dir / "fsx_dat");
  static int waits;
  waits = 0;
  platform::LockWaitHook = [] { ++waits; };
  for (const char* held : {".jhr", ".jdx", ".jdt"}) {
    const int writer = open((stem() + held).c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(flock(writer, LOCK_EX), 0);
    liner::ftn::JamBase open_base;
    std::string error;
    ASSERT_TRUE(liner::ftn::OpenJamBase(stem(), open_base, error)) << held << " " << error;
    for (uint32_t after : {0u, 1u, 0u}) {
      JamRead read;
      ASSERT_TRUE(liner::ftn::ReadJamMessages(open_base, after, 10, read, error)) << error;
      EXPECT_EQ(Senders(read).size(), 2 - after) << held;
    }
    EXPECT_EQ(Senders(Read()), (std::vector<std::string>{"1 a", "2 b"})) << held;
    close(writer);
  }
  platform::LockWaitHook = nullptr;
  EXPECT_EQ(waits, 0);
}

TEST_F(JamBaseTest, AnUnusableBaseIsAnErrorWithItsReason) {
  struct Case {
    const char* what;
    void (*make)(const fs::path& stem);
    const char* reason;
  };
  const Case cases[] = {
      {"no files", [](const fs::path&) {}, "missing"},
      {"no index",
       [](const fs::path& s) {
         Base(1, {Ibol("a", "1")}).Write(s);
         fs::remove(s.string() + ".jdx");
       },
       "index file"},
      {"no text file",
       [](const fs::path& s) {
         Base(1, {Ibol("a", "1")}).Write(s);
         fs::remove(s.string() + ".jdt");
       },
       "text file"},
      {"not a JAM header",
       [](const fs::path& s) {
         Base b(1, {Ibol("a", "1")});
         b.jhr[2] = 'X';
         b.Write(s);
       },
       "not a JAM base"},
      {"header file shorter than the base header",
       [](const fs::path& s) {
         Base b(1, {});
         b.jhr.resize(500);
         b.Write(s);
       },
       "not a JAM base"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : fs::directory_iterator(dir)) fs::remove(e.path());
    c.make(dir / "fsx_dat");
    JamRead read;
    read.damaged = 99;
    std::string error;
    EXPECT_FALSE(ReadJamBase(stem(), 0, 10, read, error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_TRUE(read.messages.empty());
  }
}

TEST_F(JamBaseTest, AnEmptyBaseReadsAsNoMessages) {
  Base(1, {}).Write(dir / "fsx_dat");
  const JamRead read = Read(0, 10);
  EXPECT_TRUE(read.messages.empty());
  EXPECT_EQ(read.info.slots, 0u);
  EXPECT_FALSE(read.more);
  EXPECT_EQ(read.damaged, 0u);
}

}  // namespace
