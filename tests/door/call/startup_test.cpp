// The door's start-up and end: DoorUnitInit's directories, DoorStart on a
// whole sample BBS, DoorExitProc's hand-back, and the shared log's lines.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <span>

#include "door/call/call_internal.h"
#include "door/call/ra_records.h"
#include "door/door.h"
#include "door/support/bbs_dir.h"
#include "door/support/local_time.h"
#include "platform/platform.h"

namespace {

namespace cfg = door::configra;
namespace ei = door::exitinfo;
using doortest::BbsDir;
using doortest::ExitCodeOf;
using doortest::FilledExitInfo;
using textutil::GetByte;
using textutil::GetWord;
using textutil::SetByte;
using textutil::SetText;
using textutil::SetWord;

// A .RAL file holding the given texts (colour 0); texts not given are empty.
std::vector<uint8_t> ral_file(const std::map<int, std::string>& texts, int count) {
  std::vector<uint8_t> body;
  std::vector<uint8_t> file(2 + 2 * static_cast<size_t>(count), 0);
  SetWord(file, 0, static_cast<uint16_t>(count));
  size_t pos = file.size();
  for (int k = 1; k <= count; ++k) {
    uint16_t v = static_cast<uint16_t>(pos);
    while (static_cast<size_t>(v - (v >> 8)) < pos) ++v;
    SetWord(file, 2 * static_cast<size_t>(k), v);
    auto it = texts.find(k);
    std::string text = it == texts.end() ? "" : it->second;
    body.push_back(0);
    body.insert(body.end(), text.begin(), text.end());
    pos += 1 + text.size();
  }
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// A whole BBS: SYS/ holds CONFIG.RA and the other system files, NODE/ is the
// start-up directory (and, multi-node, holds the drop files).
class StartupTest : public BbsDir {
 protected:
  void SetUp() override {
    BbsDir::SetUp();
    sys_ = MakeDir("SYS");
    node_ = MakeDir("NODE");
    ASSERT_EQ(platform::ChangeDir(node_), 0);
    setenv("RA", sys_.c_str(), 1);
    config_.assign(cfg::kSize, 0);
    SetWord(config_, cfg::kVersion, 0x0200);
    SetText(config_, cfg::kSysPath, 60, sys_);
    SetText(config_, cfg::kLogFileName, 60, sys_ + "ra.log");
    SetByte(config_, cfg::kMultiLine, 1);
    exit_info_ = FilledExitInfo();
    SetWord(exit_info_, ei::kLineSpeed, 0);
    SetText(exit_info_, ei::kUserName, ei::kUserNameMax, "John Doe");
    SetByte(exit_info_, ei::kStatusPage, 3);
    SetByte(exit_info_, ei::kAttribute, 0x08);
    SetByte(exit_info_, ei::kAttribute2, 0x00);
  }
  void TearDown() override {
    door::CloseLanguage();
    BbsDir::TearDown();
  }
  // Writes the files and runs the door's initialisation and start-up.
  void Start() {
    Put(sys_ + "CONFIG.RA", config_);
    Put(sys_ + "MODEM.RA", std::vector<uint8_t>(door::modemra::kSize, 0));
    bool multi = config_.size() > cfg::kMultiLine && config_[cfg::kMultiLine] != 0;
    Put((multi ? node_ : sys_) + "EXITINFO.BBS", exit_info_);
    door::DoorUnitInit();
    door::DoorStart();
  }
  std::string sys_, node_;
  std::vector<uint8_t> config_;
  std::vector<uint8_t> exit_info_;
};

TEST_F(StartupTest, UnitInitKnowsTheDirectoriesAndRegistersTheHandler) {
  door::state.NodeNumber = 7;
  door::SetDorInfoPort(3);
  door::DoorUnitInit();
  EXPECT_EQ(door::state.StartDir, platform::GetCurrentDir());
  EXPECT_EQ(door::state.DropDir, platform::GetCurrentDir() + "/");
  std::string program = platform::ProgramPath();
  EXPECT_EQ(door::state.ProgramDir, program.substr(0, program.rfind('/') + 1));
  EXPECT_EQ(platform::ExitProc, &door::DoorExitProc);
  EXPECT_EQ(door::state.NodeNumber, 1);
  EXPECT_EQ(door::DorInfoPort(), 0);
  EXPECT_FALSE(door::state.DoorActive);
}

// A local call on a multi-node system: everything is read, the node comes
// from USERON.BBS, the caller's doings are posted, and both screens are
// left clear.
TEST_F(StartupTest, LocalCallOnAMultiNodeSystem) {
  std::vector<uint8_t> useron(door::useron::kSize, 0);
  SetText(useron, door::useron::kName, 35, "John Doe");
  SetByte(useron, door::useron::kLine, 4);
  Put(sys_ + "USERON.BBS", useron);
  Put(node_ + "DORINFO1.DEF", "A\r\nB\r\nC\r\nCOM2\r\n");
  Start();

  EXPECT_TRUE(door::state.DoorActive);
  EXPECT_TRUE(door::state.ExitInfoRead);
  EXPECT_TRUE(door::state.LocalMode);
  EXPECT_EQ(door::ComPort(), 255);  // no port for a local call
  EXPECT_EQ(door::DorInfoPort(), 2);
  EXPECT_EQ(door::state.NodeNumber, 4);
  EXPECT_TRUE(door::AnsiMode());
  EXPECT_FALSE(door::AvatarMode());
  EXPECT_EQ(door::state.ExitInfoPath, node_ + "EXITINFO.BBS");
  EXPECT_EQ(Get(sys_ + "UserDoes.4"), "Using a door created with VOXT v3.00\r\n");
  EXPECT_EQ(door::state.ShellEnterText, "\r\n\r\n");  // no .RAL: texts 72, 73 empty
  EXPECT_EQ(door::TimeWarningHook(), &door::DefaultTimeWarningHook);
  EXPECT_EQ(door::InactivityHook(), &door::DefaultInactivityHook);
  for (int y = 1; y <= 23; ++y) EXPECT_EQ(ConsoleRow(y), "") << "row " << y;

  // A second start-up changes nothing: the call's data stays.
  std::filesystem::remove(sys_ + "CONFIG.RA");
  auto before = door::state.ExitInfo;
  door::DoorStart();
  EXPECT_TRUE(door::state.ExitInfoRead);
  EXPECT_EQ(door::state.ExitInfo, before);
}

// With the multi-node switch off the drop files come from the system
// directory even though the door was started in the node directory.
TEST_F(StartupTest, SingleNodeTakesTheDropFilesFromTheSystemDirectory) {
  SetByte(config_, cfg::kMultiLine, 0);
  Put(node_ + "DORINFO1.DEF", "A\r\nB\r\nC\r\nCOM1\r\n");
  Put(sys_ + "DORINFO1.DEF", "A\r\nB\r\nC\r\nCOM0\r\n");
  Put(node_ + "EXITINFO.BBS", "decoy");
  Start();
  EXPECT_EQ(door::state.ExitInfoPath, sys_ + "EXITINFO.BBS");
  EXPECT_EQ(door::DorInfoPort(), 0);
  EXPECT_EQ(GetWord(door::state.ExitInfo, ei::kTimeLeft), GetWord(exit_info_, ei::kTimeLeft));
  EXPECT_FALSE(Exists(sys_ + "UserDoes.1"));
}

// A CONFIG.RA that ends before the log-file field leaves the preset: the
// log is VOXT.LOG in the program's directory.
TEST_F(StartupTest, ShortConfigKeepsThePresets) {
  config_.resize(1100);
  Start();
  std::string program = platform::ProgramPath();
  std::string expected = program.substr(0, program.rfind('/') + 1) + "VOXT.LOG";
  EXPECT_EQ(door::state.LogFileName, expected);
  EXPECT_EQ(door::state.ConfigRa[cfg::kStatusBack], 7);
  EXPECT_EQ(door::state.ConfigRa[cfg::kChatFore], 7);
  EXPECT_EQ(door::state.ConfigRa[cfg::kMultiLine], 0);
}

// An empty log-file field names no log either; a name that is there is used
// as it stands.
TEST_F(StartupTest, LogNameFromConfig) {
  std::string program = platform::ProgramPath();
  std::string fallback = program.substr(0, program.rfind('/') + 1) + "VOXT.LOG";
  SetText(config_, cfg::kLogFileName, 60, "  ");
  Start();
  EXPECT_EQ(door::state.LogFileName, fallback);

  door::state.DoorActive = false;
  SetText(config_, cfg::kLogFileName, 60, "D:\\LOGS\\RA*N.LOG");
  Start();
  EXPECT_EQ(door::state.LogFileName, "D:\\LOGS\\RA*N.LOG");
}

// ---------------------------------------------------------------------------
// The end of the program.

// A fatal error is logged with its number and location; EXITINFO.BBS goes
// back with the status page the BBS had, the doings file goes and the
// start-up directory is current again.
TEST_F(StartupTest, ExitProcAfterARunTimeError) {
  Start();
  ASSERT_TRUE(Exists(sys_ + "UserDoes.1"));
  std::filesystem::remove(sys_ + "RA.LOG");  // the start-up's language warning
  platform::UseTestClock(doortest::LocalNs(2024, 12, 21, 14, 3, 27));
  ASSERT_EQ(platform::ChangeDir(sys_), 0);
  platform::ExitCode = 2;
  platform::ErrorAddr = 0x012300AF;
  door::DoorExitProc();

  EXPECT_EQ(
      Get(sys_ + "RA.LOG"),
      "> 21-Dec 14:03:27 RA01 Runtime error 2 at 0123:00AF within door, back to the BBS.\r\n");
  std::string back = Get(node_ + "EXITINFO.BBS");
  ASSERT_EQ(back.size(), door::kExitInfoSize);
  EXPECT_EQ(static_cast<uint8_t>(back[ei::kStatusPage]), 3);
  EXPECT_EQ(back.substr(ei::kTimeOfCreation, 6),
            "\x05"
            "14:03");
  EXPECT_FALSE(Exists(sys_ + "UserDoes.1"));
  EXPECT_EQ(platform::GetCurrentDir() + "/", node_);
  EXPECT_EQ(platform::ExitCode, 2);
}

// An ordinary end logs nothing; the exit code stays the program's own.
TEST_F(StartupTest, ExitProcAfterAnOrdinaryEnd) {
  Start();
  std::filesystem::remove(sys_ + "RA.LOG");  // the start-up's language warning
  platform::ExitCode = 8;
  platform::ErrorAddr = 0;
  door::DoorExitProc();
  EXPECT_FALSE(Exists(sys_ + "RA.LOG"));
  EXPECT_TRUE(Exists(node_ + "EXITINFO.BBS"));
  EXPECT_EQ(platform::ExitCode, 8);
}

// Before the point of no return nothing is written back.
TEST_F(StartupTest, ExitProcBeforeTheDoorIsActive) {
  door::DoorUnitInit();
  Put(node_ + "EXITINFO.BBS", "untouched");
  ASSERT_EQ(platform::ChangeDir(sys_), 0);
  door::DoorExitProc();
  EXPECT_EQ(Get(node_ + "EXITINFO.BBS"), "untouched");
  EXPECT_EQ(platform::GetCurrentDir() + "/", node_);
}

// The start-up directory vanished: returning to it is a fatal error.
TEST_F(StartupTest, ExitProcCannotReturnToTheStartDirectory) {
  std::string gone = MakeDir("GONE");
  ASSERT_EQ(platform::ChangeDir(gone), 0);
  door::DoorUnitInit();
  ASSERT_EQ(platform::ChangeDir(node_), 0);
  std::filesystem::remove(gone);
  int code = ExitCodeOf([] { door::DoorExitProc(); });
  EXPECT_EQ(code, platform::kPathNotFound);
  EXPECT_NE(platform::ErrorAddr, 0u);
}

// ---------------------------------------------------------------------------
// The log.

TEST_F(StartupTest, LogLines) {
  struct Case {
    const char* what;
    int node;
    bool short_log;
    const char* name;  // the log-file field, under sys_
    const char* file;  // the file that gets the line
    const char* line;
  };
  const Case cases[] = {
      {"node 3", 3, false, "node*N.log", "NODE3.LOG", "> 21-Dec 14:03:27 RA03 Carrier lost.\r\n"},
      {"node 12", 12, false, "RA.LOG", "RA.LOG", "> 21-Dec 14:03:27 RA12 Carrier lost.\r\n"},
      {"node 123", 123, false, "RA.LOG", "RA.LOG", "> 21-Dec 14:03:27 RA123 Carrier lost.\r\n"},
      {"short log", 3, true, "short.log", "SHORT.LOG", "> 14:03:27  Carrier lost.\r\n"},
      {"first *N only", 12, false, "a*Nb*N.log", "A12B*N.LOG",
       "> 21-Dec 14:03:27 RA12 Carrier lost.\r\n"},
  };
  platform::UseTestClock(doortest::LocalNs(2024, 12, 21, 14, 3, 27));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    door::state.NodeNumber = c.node;
    door::state.ConfigRa[cfg::kShortLog] = c.short_log ? 1 : 0;
    door::state.LogFileName = sys_ + c.name;
    std::filesystem::remove(sys_ + c.file);
    EXPECT_EQ(door::WriteLog("Carrier lost."), 0);
    EXPECT_EQ(Get(sys_ + c.file), c.line);
  }
  // Lines are appended to what is there.
  door::state.NodeNumber = 1;
  door::state.ConfigRa[cfg::kShortLog] = 0;
  door::state.LogFileName = sys_ + "RA.LOG";
  Put(sys_ + "RA.LOG", "earlier\r\n");
  door::WriteLog("LINER: Liner succesfully terminated.");
  EXPECT_EQ(Get(sys_ + "RA.LOG"),
            "earlier\r\n> 21-Dec 14:03:27 RA01 LINER: Liner succesfully terminated.\r\n");
}

// The month in a log line is the language's own abbreviation.
TEST_F(StartupTest, LogDateUsesTheLanguagesMonthNames) {
  std::vector<uint8_t> language(door::languagera::kSize, 0);
  SetText(language, door::languagera::kName, 20, "Deutsch");
  SetText(language, door::languagera::kDefName, 60, sys_ + "DEUTSCH.RAL");
  Put(sys_ + "LANGUAGE.RA", language);
  Put(sys_ + "DEUTSCH.RAL", ral_file({{390, "Jul"}, {395, "Dez"}}, 400));
  SetByte(exit_info_, ei::kLanguage, 1);
  Start();
  platform::UseTestClock(doortest::LocalNs(2024, 12, 21, 14, 3, 27));
  door::WriteLog("x");
  EXPECT_EQ(Get(sys_ + "RA.LOG"), "> 21-Dez 14:03:27 RA01 x\r\n");
}

// The log's place is looked up once, and again when it names nothing any
// more: a line after its directory was renamed and made anew in another
// case lands in the new one, and one after the log was removed makes it
// again under the name as written.
TEST_F(StartupTest, LogLinesFollowADirectoryPutBack) {
  platform::UseTestClock(doortest::LocalNs(2024, 12, 21, 14, 3, 27));
  door::state.NodeNumber = 2;
  MakeDir("SYS/Logs");
  door::state.LogFileName = sys_ + "LOGS/ra.log";
  EXPECT_EQ(door::WriteLog("one"), 0);
  EXPECT_EQ(Get(sys_ + "Logs/RA.LOG"), "> 21-Dec 14:03:27 RA02 one\r\n");
  std::filesystem::rename(sys_ + "Logs", sys_ + "Old");
  MakeDir("SYS/logs");
  EXPECT_EQ(door::WriteLog("two"), 0);
  EXPECT_EQ(Get(sys_ + "logs/RA.LOG"), "> 21-Dec 14:03:27 RA02 two\r\n");
  std::filesystem::rename(sys_ + "logs/RA.LOG", sys_ + "logs/Ra.log");
  EXPECT_EQ(door::WriteLog("three"), 0);
  EXPECT_EQ(Get(sys_ + "logs/Ra.log"),
            "> 21-Dec 14:03:27 RA02 two\r\n> 21-Dec 14:03:27 RA02 three\r\n");
  EXPECT_EQ(Get(sys_ + "Old/RA.LOG"), "> 21-Dec 14:03:27 RA02 one\r\n");
}

// A log that cannot be written is ignored: the caller gets the error.
TEST_F(StartupTest, UnwritableLogIsIgnored) {
  door::state.LogFileName = MakeDir("LOGDIR");
  EXPECT_NE(door::WriteLog("x"), 0);
  door::state.LogFileName = sys_ + "NO/SUCH/DIR/RA.LOG";
  EXPECT_NE(door::WriteLog("x"), 0);
}

}  // namespace
