// The BBS's files other than EXITINFO.BBS: finding the BBS and reading
// CONFIG.RA and MODEM.RA, DORINFO1.DEF, USERON.BBS (read and written in
// place), USERDOES.<n>, and names with DOS drive letters.
#include <gtest/gtest.h>

#include <filesystem>
#include <span>

#include "door/call/call_internal.h"
#include "door/call/ra_records.h"
#include "door/door.h"
#include "door/support/bbs_dir.h"
#include "platform/platform.h"

namespace {

namespace cfg = door::configra;
namespace ei = door::exitinfo;
namespace uo = door::useron;
using doortest::BbsDir;
using doortest::ExitCodeOf;
using textutil::SetByte;
using textutil::SetText;
using textutil::SetWord;

std::vector<uint8_t> config_ra(const std::string& sys_path, bool multi_node,
                               size_t size = cfg::kSize) {
  std::vector<uint8_t> rec(cfg::kSize, 0);
  SetWord(rec, cfg::kVersion, 0x0200);
  SetText(rec, cfg::kSysPath, 60, sys_path);
  SetByte(rec, cfg::kMultiLine, multi_node ? 1 : 0);
  SetText(rec, cfg::kLogFileName, 60, "RA.LOG");
  rec.resize(size);
  return rec;
}

std::vector<uint8_t> useron_rec(std::string_view name, uint8_t line, uint8_t filler = 0) {
  std::vector<uint8_t> rec(uo::kSize, filler);
  SetText(rec, uo::kName, uo::kNameMax, name);
  SetByte(rec, uo::kLine, line);
  return rec;
}

std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

class RaFilesTest : public BbsDir {
 protected:
  void SetUp() override {
    BbsDir::SetUp();
    // The door was started in NODE/, the system lives in SYS/.
    node_ = MakeDir("NODE");
    sys_ = MakeDir("SYS");
    ASSERT_EQ(platform::ChangeDir(node_), 0);
    door::state.StartDir = platform::GetCurrentDir();
    door::state.DropDir = textutil::AddBackslash(door::state.StartDir);
    door::state.ExitInfoPath = node_ + "EXITINFO.BBS";
  }
  void Caller(std::string_view name) {
    SetText(door::state.ExitInfo, ei::kUserName, ei::kUserNameMax, name);
  }
  std::string node_, sys_;
};

// ---------------------------------------------------------------------------
// Finding the BBS.

// Each way detection can go: where CONFIG.RA is, what it holds, and what
// the console shows and the door decides.
TEST_F(RaFilesTest, DetectionTable) {
  struct Case {
    const char* what;
    bool in_node, in_sys, set_ra, config_is_dir, modem;
    uint16_t version;
    int exit;  // -1: the door goes on
    const char* console;
  };
  const Case cases[] = {
      {"nowhere", false, false, true, false, true, 0x200, 0,
       " \xFE No BBS system detected, halting !\n"},
      {"only in the RA directory, RA unset", false, true, false, false, true, 0x200, 0,
       " \xFE No BBS system detected, halting !\n"},
      {"found but not openable", true, false, false, true, true, 0x200, 0,
       "\xFE Error opening CONFIG.RA!\n \xFE No BBS system detected, halting !\n"},
      {"version 01FFh", false, true, true, false, true, 0x1FF, 0,
       " \xFE Incompatible Remote Access version\n"},
      {"version 0200h through RA", false, true, true, false, true, 0x200, -1, ""},
      {"version 0300h in the start-up directory", true, false, false, false, true, 0x300, -1, ""},
      {"no MODEM.RA", false, true, true, false, false, 0x200, -1, "\xFE Error opening MODEM.RA\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::ResetConsole();
    door::state.ConfigRa.fill(0);
    door::state.ModemRa.fill(0);
    door::ResetRaFiles();
    std::filesystem::remove_all(node_ + "CONFIG.RA");
    std::filesystem::remove_all(sys_ + "CONFIG.RA");
    std::filesystem::remove_all(sys_ + "MODEM.RA");
    auto rec = config_ra(sys_, true);
    SetWord(rec, cfg::kVersion, c.version);
    if (c.in_node && c.config_is_dir)
      MakeDir("NODE/CONFIG.RA");
    else if (c.in_node)
      Put(node_ + "CONFIG.RA", rec);
    if (c.in_sys) Put(sys_ + "CONFIG.RA", rec);
    std::vector<uint8_t> modem(door::modemra::kSize, 0x4D);
    if (c.modem) Put(sys_ + "MODEM.RA", modem);
    if (c.set_ra)
      setenv("RA", sys_.c_str(), 1);
    else
      unsetenv("RA");

    EXPECT_EQ(ExitCodeOf([] { door::DetectBbs(); }), c.exit);
    EXPECT_EQ(ConsoleText(), c.console);
    if (c.exit < 0) {
      EXPECT_TRUE(door::BbsFound());
      EXPECT_TRUE(door::ConfigRead());
      EXPECT_EQ(door::state.RaDir, sys_);
      EXPECT_EQ(door::state.ModemRa[0], c.modem ? 0x4D : 0);
    } else {
      EXPECT_FALSE(door::BbsFound());
    }
  }
}

// CONFIG.RA is looked for as the door names it ("Config.RA") in any case;
// a short file fills the front and leaves the rest zero.
TEST_F(RaFilesTest, ShortConfigAndCaseBlindNames) {
  Put(node_ + "config.ra", config_ra(sys_, true, 1100));
  Put(sys_ + "modem.ra", std::string(10, 'x'));
  door::DetectBbs();
  EXPECT_TRUE(door::ConfigRead());
  EXPECT_EQ(door::state.ConfigRa.size(), cfg::kSize);
  EXPECT_EQ(door::state.RaDir, sys_);
  EXPECT_EQ(door::state.ConfigRa[cfg::kMultiLine], 0);  // beyond the file: zero
  EXPECT_EQ(door::state.ModemRa[9], 'x');
  EXPECT_EQ(door::state.ModemRa[10], 0);
  EXPECT_EQ(ConsoleText(), "");
}

// Multi-node off: EXITINFO.BBS comes from the system directory, found
// whatever case its name has on disk. On: it stays in the start-up directory.
TEST_F(RaFilesTest, DropFilesFollowTheMultiNodeSwitch) {
  Put(sys_ + "ExitInfo.Bbs", "x");
  setenv("RA", sys_.c_str(), 1);
  Put(sys_ + "CONFIG.RA", config_ra(sys_, false));
  Put(sys_ + "MODEM.RA", "");
  door::DetectBbs();
  EXPECT_EQ(door::state.ExitInfoPath, sys_ + "ExitInfo.Bbs");

  door::state.ExitInfoPath = node_ + "EXITINFO.BBS";
  Put(sys_ + "CONFIG.RA", config_ra(sys_, true));
  door::DetectBbs();
  EXPECT_EQ(door::state.ExitInfoPath, node_ + "EXITINFO.BBS");
}

// A system directory written with a DOS drive and backslashes names the
// same directory without the drive.
TEST_F(RaFilesTest, DriveLettersAreDropped) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"C:\\RA\\", "\\RA\\"},
      {"d:RA", "RA"},
      {"/srv/ra/", "/srv/ra/"},
      {"C:", ""},
      {"1:\\x", "1:\\x"},
      {"", ""},
      {"C", "C"},
  };
  for (const Case& c : cases) EXPECT_EQ(door::BbsPath(c.in), c.out) << c.in;

  std::string dos = "C:" + sys_;
  std::replace(dos.begin(), dos.end(), '/', '\\');
  dos.pop_back();  // no trailing separator: one is added
  setenv("RA", sys_.c_str(), 1);
  Put(sys_ + "CONFIG.RA", config_ra(dos, false));
  Put(sys_ + "MODEM.RA", "");
  door::DetectBbs();
  EXPECT_EQ(platform::ResolvePath(door::state.RaDir), sys_);
  EXPECT_EQ(door::state.ExitInfoPath, sys_ + "EXITINFO.BBS");
}

// An empty system directory field (also when CONFIG.RA could not be read)
// leaves RaDir empty, replacing the RA variable.
TEST_F(RaFilesTest, EmptySystemDirectory) {
  setenv("RA", sys_.c_str(), 1);
  Put(sys_ + "CONFIG.RA", config_ra("", true));
  Put(sys_ + "MODEM.RA", "");
  door::DetectBbs();
  EXPECT_EQ(door::state.RaDir, "");
}

// Garbage of every length never crashes detection: it reads as a version
// and fields like any other bytes.
TEST_F(RaFilesTest, GarbageConfigIsReadAsBytes) {
  setenv("RA", sys_.c_str(), 1);
  for (size_t length : {size_t{0}, size_t{1}, size_t{1057}, size_t{7000}}) {
    SCOPED_TRACE(length);
    std::vector<uint8_t> junk(length);
    for (size_t i = 0; i < length; ++i) junk[i] = static_cast<uint8_t>(0xFF - i * 13);
    Put(sys_ + "CONFIG.RA", junk);
    platform::ResetConsole();
    door::state.ConfigRa.fill(0);
    int code = ExitCodeOf([] { door::DetectBbs(); });
    uint16_t version = length >= 2 ? static_cast<uint16_t>(junk[0] | junk[1] << 8) : 0;
    EXPECT_EQ(code, version >= 0x200 ? -1 : 0);
    EXPECT_LE(door::state.RaDir.size(), 256u);
  }
}

// ---------------------------------------------------------------------------
// DORINFO1.DEF.

TEST_F(RaFilesTest, DorInfoPort) {
  struct Case {
    const char* what;
    const char* file;
    int port;
  };
  const Case cases[] = {
      {"COM2", "BBS\r\nSYSOP\r\n\r\nCOM2\r\n2400 BAUD,N,8,1\r\n", 2},
      {"COM0 local", "BBS\r\nSYSOP\r\n\r\nCOM0\r\n", 0},
      {"LF line ends, no final end", "A\nB\nC\nCOM3", 3},
      {"lower case, long line", "A\r\nB\r\nC\r\ncom4 and much more text\r\n", 4},
      {"three lines only", "A\r\nB\r\nCOM1\r\n", 0},
      {"fourth line too short", "A\r\nB\r\nC\r\nCOM\r\n", 0},
      {"Ctrl-Z before the fourth line",
       "A\r\nB\r\nC\r\n\x1A"
       "COM5\r\n",
       0},
      {"empty", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    door::SetDorInfoPort(0);
    Put(node_ + "DORINFO1.DEF", c.file);
    door::state.ConfigRa[cfg::kMultiLine] = 1;
    door::ReadDorInfo();
    EXPECT_EQ(door::DorInfoPort(), c.port);
  }
  // Missing: nothing happens.
  std::filesystem::remove(node_ + "DORINFO1.DEF");
  door::SetDorInfoPort(0);
  door::ReadDorInfo();
  EXPECT_EQ(door::DorInfoPort(), 0);
  // Multi-node off: the system directory's file counts, not the node's.
  Put(node_ + "DORINFO1.DEF", "A\r\nB\r\nC\r\nCOM1\r\n");
  Put(sys_ + "DorInfo1.Def", "A\r\nB\r\nC\r\nCOM2\r\n");
  door::state.RaDir = sys_;
  door::state.ConfigRa[cfg::kMultiLine] = 0;
  door::ReadDorInfo();
  EXPECT_EQ(door::DorInfoPort(), 2);
}

// ---------------------------------------------------------------------------
// USERON.BBS.

TEST_F(RaFilesTest, UserOnFindsTheLastMatchingRecord) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    int node;
    bool found;
    uint32_t index;
  };
  std::vector<uint8_t> partial = useron_rec("John Doe", 9);
  partial.resize(100);
  const Case cases[] = {
      {"listed twice",
       join({useron_rec("Jane", 2), useron_rec("John Doe", 3), useron_rec("Other", 4),
             useron_rec("John Doe", 12)}),
       12, true, 3},
      {"not listed",
       join({useron_rec("Jane", 2), useron_rec("john doe", 5), useron_rec("John Doe ", 6)}), 1,
       false, 0},
      {"partial record at the end", join({useron_rec("John Doe", 7), partial}), 7, true, 0},
      {"empty file", {}, 1, false, 0},
  };
  door::state.RaDir = sys_;
  Caller("John Doe");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    door::state.NodeNumber = 1;
    door::ResetRaFiles();
    Put(sys_ + "USERON.BBS", c.file);
    door::ReadDorInfo();
    EXPECT_EQ(door::state.NodeNumber, c.node);
    EXPECT_EQ(door::UserOnFound(), c.found);
    EXPECT_EQ(door::UserOnIndex(), c.index);
  }
}

// The caller's record goes back in place with the name, handle and city of
// EXITINFO.BBS; every other byte of the file stays.
TEST_F(RaFilesTest, WriteUserOnRewritesOnlyTheCallersRecord) {
  door::state.RaDir = sys_;
  Caller("John Doe");
  SetText(door::state.ExitInfo, ei::kHandle, ei::kHandleMax, "JD");
  SetText(door::state.ExitInfo, ei::kLocation, ei::kLocationMax, "Springfield");
  std::vector<uint8_t> file = join(
      {useron_rec("Jane", 2, 0x11), useron_rec("John Doe", 5, 0x22), useron_rec("Kim", 6, 0x33)});
  Put(sys_ + "USERON.BBS", file);
  door::ReadDorInfo();
  ASSERT_TRUE(door::UserOnFound());

  door::WriteUserOn();
  std::vector<uint8_t> expected = file;
  std::span<uint8_t> rec(expected.data() + uo::kSize, uo::kSize);
  SetText(rec, uo::kHandle, uo::kHandleMax, "JD");
  SetText(rec, uo::kCity, uo::kCityMax, "Springfield");
  std::string back = Get(sys_ + "USERON.BBS");
  ASSERT_EQ(back.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    ASSERT_EQ(static_cast<uint8_t>(back[i]), expected[i]) << "offset " << i;
}

TEST_F(RaFilesTest, WriteUserOnLeavesTheFileAloneWhenTheCallerIsNotInIt) {
  door::state.RaDir = sys_;
  Caller("Nobody Here");
  std::vector<uint8_t> file = join({useron_rec("Jane", 2, 0x11)});
  Put(sys_ + "USERON.BBS", file);
  auto before = std::filesystem::last_write_time(sys_ + "USERON.BBS");
  door::ReadDorInfo();
  door::WriteUserOn();
  EXPECT_EQ(Get(sys_ + "USERON.BBS"), std::string(file.begin(), file.end()));
  EXPECT_EQ(std::filesystem::last_write_time(sys_ + "USERON.BBS"), before);
  EXPECT_EQ(door::state.NodeNumber, 1);
}

// ---------------------------------------------------------------------------
// USERDOES.<n>.

TEST_F(RaFilesTest, UserDoes) {
  std::string sem = MakeDir("SEM");
  door::state.RaDir = sys_;
  door::state.NodeNumber = 12;
  std::string long_text(80, 'x');

  // Multi-node on, semaphore directory given without a trailing separator.
  door::state.ConfigRa[cfg::kMultiLine] = 1;
  SetText(door::state.ConfigRa, cfg::kSemaphorePath, 60, sem.substr(0, sem.size() - 1));
  door::SetUserDoes(long_text);
  EXPECT_EQ(Get(sem + "UserDoes.12"), std::string(70, 'x') + "\r\n");
  door::ClearUserDoes();
  EXPECT_FALSE(Exists(sem + "UserDoes.12"));

  // No semaphore directory: RaDir.
  SetText(door::state.ConfigRa, cfg::kSemaphorePath, 60, "");
  door::state.NodeNumber = 1;
  door::SetUserDoes("Using a door");
  EXPECT_EQ(Get(sys_ + "UserDoes.1"), "Using a door\r\n");

  // Multi-node off: nothing is written, but a file left behind is removed.
  door::state.ConfigRa[cfg::kMultiLine] = 0;
  door::state.NodeNumber = 2;
  door::SetUserDoes("x");
  EXPECT_FALSE(Exists(sys_ + "UserDoes.2"));
  door::state.NodeNumber = 1;
  door::ClearUserDoes();
  EXPECT_FALSE(Exists(sys_ + "UserDoes.1"));
  door::ClearUserDoes();  // nothing to remove: no error
}

// ---------------------------------------------------------------------------
// LANGUAGE.RA and .RAL files that are cut short or hold garbage.

class BadLanguageFiles : public RaFilesTest {
 protected:
  void SetUp() override {
    RaFilesTest::SetUp();
    door::state.RaDir = sys_;
    door::SetStartupMessages(false);
    SetByte(door::state.ExitInfo, ei::kLanguage, 1);
  }
  void TearDown() override {
    door::CloseLanguage();
    RaFilesTest::TearDown();
  }
  void Language(size_t records, size_t cut = 0) {
    std::vector<uint8_t> file;
    for (size_t k = 0; k < records; ++k) {
      std::vector<uint8_t> rec(door::languagera::kSize, 0);
      SetText(rec, door::languagera::kName, 20, "Lang" + std::to_string(k + 1));
      SetText(rec, door::languagera::kDefName, 60, sys_ + "L" + std::to_string(k + 1) + ".RAL");
      file.insert(file.end(), rec.begin(), rec.end());
    }
    file.resize(file.size() - cut);
    Put(sys_ + "LANGUAGE.RA", file);
  }
  static std::vector<uint8_t> Ral(std::initializer_list<uint16_t> words, std::string_view body) {
    std::vector<uint8_t> file;
    for (uint16_t w : words) {
      file.push_back(static_cast<uint8_t>(w));
      file.push_back(static_cast<uint8_t>(w >> 8));
    }
    file.insert(file.end(), body.begin(), body.end());
    return file;
  }
};

// Text 3's index points far past the end of the file: it gives no text,
// text 2 before it reads no further than the end, nothing breaks.
TEST_F(BadLanguageFiles, RalIndexPastTheEnd) {
  Language(1);
  // Three texts; the body starts at 8: text 1 "\0One" at 8, text 2 "\0Two"
  // at 12, text 3 at 4000h (index word 4040h).
  Put(sys_ + "L1.RAL", Ral({3, 8, 12, 0x4040}, std::string("\0One\0Two", 8)));
  door::LoadLanguage();
  EXPECT_EQ(door::GetLangText(1), "One");
  EXPECT_EQ(door::GetLangText(2), "Two");
  EXPECT_EQ(door::GetLangText(3), "");
  EXPECT_EQ(door::GetLangText(4), "");  // above N, no default
  EXPECT_EQ(door::GetLangText(384), "Jan");
}

// Texts whose index words lie beyond a short file fall back to their
// defaults, so dates keep their month names.
TEST_F(BadLanguageFiles, UnreadableTextsFallBackToTheirDefaults) {
  Language(1);
  Put(sys_ + "L1.RAL", Ral({500, 6}, "x"));  // 500 texts, one index word
  door::LoadLanguage();
  EXPECT_EQ(door::GetLangText(384), "Jan");
  EXPECT_EQ(door::GetLangText(117), "ON ");
  EXPECT_EQ(door::FormatDate("01-05-95", 4), "05-Jan-95");
}

// A count that promises more texts than the index holds, an empty file, a
// file of garbage: every text number reads without a crash.
TEST_F(BadLanguageFiles, TruncatedEmptyAndGarbageRal) {
  Language(1);
  std::vector<uint8_t> garbage(700);
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 151 + 7);
  const std::vector<uint8_t> files[] = {
      Ral({500, 6}, "x"),  // 500 texts, one index word
      {},
      {0x05},
      garbage,
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.size());
    door::CloseLanguage();
    Put(sys_ + "L1.RAL", f);
    door::LoadLanguage();
    for (int n = 0; n <= 700; ++n) ASSERT_LE(door::GetLangText(n).size(), 255u) << n;
    EXPECT_LE(door::FormatDate("01-05-95", 4).size(), 9u);
  }
}

// A LANGUAGE.RA whose second record is cut short has no language 2: the
// door falls back to language 1.
TEST_F(BadLanguageFiles, PartialLanguageRecordIsNoLanguage) {
  Language(2, 10);
  Put(sys_ + "L1.RAL", Ral({1, 4}, std::string("\0Eins", 5)));
  Put(sys_ + "L2.RAL", Ral({1, 4}, std::string("\0Zwei", 5)));
  SetByte(door::state.ExitInfo, ei::kLanguage, 2);
  door::LoadLanguage();
  EXPECT_EQ(door::state.ExitInfo[ei::kLanguage], 2);
  EXPECT_EQ(textutil::GetText(door::LanguageRec(), door::languagera::kName, 20), "Lang1");
}

}  // namespace
