// The sysop's keys, typed on the local keyboard and dispatched by the key
// input, and the external programs they run: quit, hang-up, lock-out,
// sysop next, paging options, security, time up and down, line noise, the
// DOS shell and the ALT-F command keys with their star macros.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "door/call/call_internal.h"
#include "door/call/ra_records.h"
#include "door/door.h"
#include "door/support/door_fixture.h"
#include "textutil/textutil.h"

namespace {

using doortest::DoorFixture;
using doortest::HaltCodeOf;
using doortest::Visible;
namespace ei = door::exitinfo;
namespace cr = door::configra;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, std::string_view bytes, bool executable = false) {
  {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  if (executable) chmod(path.c_str(), 0755);
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::span<uint8_t> Rec() { return door::state.ExitInfo; }
uint16_t Word(size_t at) { return textutil::GetWord(Rec(), at); }

// Extended keys as the local keyboard delivers them.
const std::string kAltQ("\0\x10", 2), kAltO("\0\x18", 2), kAltS("\0\x1F", 2), kAltG("\0\x22", 2),
    kAltH("\0\x23", 2), kAltJ("\0\x24", 2), kAltL("\0\x26", 2), kAltN("\0\x31", 2),
    kUp("\0\x48", 2), kDown("\0\x50", 2);
std::string AltF(int k) { return std::string(1, '\0') + static_cast<char>(0x67 + k); }

class SysopKeys : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    door::InstallDefaultSysopKeys();
    auto& cfg = door::state.ConfigRa;
    cfg[cr::kStatusFore] = 15;
    cfg[cr::kStatusBack] = 1;
    textutil::SetWord(Rec(), ei::kSecurity, 100);
    door::SetDorInfoPort(1);
    start_ = Dir() + "start/";
    mkdir(start_.c_str(), 0755);
    door::state.StartDir = start_;
    door::state.ExitInfoPath = Dir() + "EXITINFO.BBS";
    door::state.ExitInfoRead = true;
    door::DoorTick();
  }

  // The sysop types keys; one poll dispatches each extended key.
  static void Sysop(std::string_view keys) {
    platform::PushKeys(keys);
    while (platform::KeyPressed()) door::DoorKeyPressed();
  }
  static int SysopHalts(std::string_view keys) {
    return HaltCodeOf([&] { Sysop(keys); });
  }

  // A script that writes its parameters, one per line in brackets, and its
  // working directory to the file out.
  std::string Recorder(const std::string& out) {
    std::string path = Dir() + "rec.sh";
    WriteFile(path,
              "#!/bin/sh\n"
              "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > " +
                  out +
                  "\n"
                  "pwd >> " +
                  out + "\n",
              true);
    return path;
  }

  std::string start_;
};

TEST_F(SysopKeys, QuitEndsTheProgram) { EXPECT_EQ(SysopHalts(kAltQ), 0); }

TEST_F(SysopKeys, HangUpLocalEndsAtOnce) {
  GoLocal();
  EXPECT_EQ(SysopHalts(kAltH), 0);
  EXPECT_EQ(LogText(), "");
}

TEST_F(SysopKeys, HangUpRemoteDropsTheLineAndTheNextPollEnds) {
  Sysop(kAltH);  // returns: only DTR is lowered
  EXPECT_EQ(HaltCodeOf([] { door::DoorKeyPressed(); }), 0);
  EXPECT_NE(LogText().find("Carrier lost.\r\n"), std::string::npos) << LogText();
}

TEST_F(SysopKeys, LockOutWithTheDefaultText) {
  textutil::SetWord(Rec(), ei::kTimeLeft, 25);
  EXPECT_EQ(SysopHalts(kAltL), 0);
  std::string got = LineBytes();
  EXPECT_NE(got.find("Sorry, but your access to this system has been suspended by the sysop.\r\n"),
            std::string::npos)
      << Visible(got);
  EXPECT_NE(LogText().find("User disconnected after lockout message.\r\n"), std::string::npos);
  EXPECT_EQ(Word(ei::kSecurity), 0);
  EXPECT_EQ(Word(ei::kTimeLeft), 0);
  EXPECT_FALSE(door::CarrierDetected());
}

TEST_F(SysopKeys, LockOutShowsTheLockOutFile) {
  WriteFile(Dir() + "LOCKOUT.ANS", "Go away.");
  EXPECT_EQ(SysopHalts(kAltL), 0);
  std::string got = LineBytes();
  EXPECT_NE(got.find("Go away."), std::string::npos) << Visible(got);
  EXPECT_EQ(got.find("Sorry, but your access"), std::string::npos);
  EXPECT_EQ(Word(ei::kSecurity), 0);
  EXPECT_EQ(Word(ei::kTimeLeft), 0);
}

TEST_F(SysopKeys, SysopNextToggles) {
  door::ShowStatusPage(1);
  Sysop(kAltN);
  EXPECT_EQ(Rec()[ei::kSysopNext], 1);
  EXPECT_EQ(Row(25).substr(38, 4), "[SN]");
  Sysop(kAltN);
  EXPECT_EQ(Rec()[ei::kSysopNext], 0);
  EXPECT_EQ(Row(25).substr(38, 4), "    ");
  // Locked by the application: the flag changes, the screen does not.
  door::ShowStatusPage(10);
  door::LockStatusKeys(true);
  Sysop(kAltN);
  EXPECT_EQ(Rec()[ei::kSysopNext], 1);
  EXPECT_EQ(Row(25), std::string(80, ' '));
}

TEST_F(SysopKeys, PagingOptions) {
  struct Case {
    std::string keys;
    const char* file;  // nullptr: not written
  };
  const Case cases[] = {
      {"o", "2\r\n"},
      {"H", "1\r\n"},
      {"n", "3\r\n"},
      {"\x1B", nullptr},
      // Other keys, and an extended key whose scan code is the code of "H",
      // are passed over.
      {"xq" + kUp + "O", "2\r\n"},
  };
  for (const Case& c : cases) {
    std::remove((Dir() + "PAGESTAT.RA").c_str());
    door::ShowStatusPage(1);
    Sysop(kAltO + c.keys);
    if (c.file)
      EXPECT_EQ(ReadFile(Dir() + "PAGESTAT.RA"), c.file) << Visible(c.keys);
    else
      EXPECT_FALSE(Exists(Dir() + "PAGESTAT.RA"));
    // The status line is back, showing the new state.
    bool on = !c.file || std::string(c.file) != "2\r\n";
    EXPECT_EQ(Row(24).substr(58, on ? 9 : 10), on ? "[PAGE ON]" : "[PAGE OFF]") << Row(24);
    EXPECT_FALSE(door::DoorKeyPressed()) << "a key went to the application";
  }
}

TEST_F(SysopKeys, PagingOptionsWhileLockedDoNothing) {
  door::LockStatusKeys(true);
  Sysop(kAltO + "o");
  EXPECT_FALSE(Exists(Dir() + "PAGESTAT.RA"));
  // The "o" was not taken by the handler: it is an ordinary key.
  EXPECT_EQ(door::DoorReadKey(), 'o');
}

std::string Limits(uint16_t level, uint16_t minutes) {
  std::vector<uint8_t> rec(door::limitsra::kSize, 0);
  textutil::SetWord(rec, door::limitsra::kSecurity, level);
  textutil::SetWord(rec, door::limitsra::kTimeLimit, minutes);
  return std::string(rec.begin(), rec.end());
}

TEST_F(SysopKeys, SecurityPrompt) {
  struct Case {
    std::string keys;
    uint16_t level;
  };
  const Case cases[] = {
      {"50\r", 50},          {"\b\r", 10},     {"\x1B", 100},      {"9999999\r", 9999},
      {"\r", 100},           {"\b\b\b7\r", 7}, {"65535\r", 65535}, {"65536\r", 6553},
      {"5" + kUp + "\r", 5}, {"x12y\r", 12},   {"12\x1B", 100},
  };
  for (const Case& c : cases) {
    textutil::SetWord(Rec(), ei::kSecurity, 100);
    Sysop(kAltS + c.keys);
    EXPECT_EQ(Word(ei::kSecurity), c.level) << Visible(c.keys);
    EXPECT_FALSE(door::DoorKeyPressed());
  }
}

TEST_F(SysopKeys, SecuritySetsTheLimitsAndRedraws) {
  WriteFile(Dir() + "LIMITS.RA", Limits(10, 30) + Limits(50, 45));
  textutil::SetWord(Rec(), ei::kTimeLeft, 5);
  door::ShowStatusPage(1);
  door::CurrentAttr() = 0x0E;
  Sysop(kAltS + "50\r");
  EXPECT_EQ(Word(ei::kSecurity), 50);
  EXPECT_EQ(Word(ei::kTimeLeft), 45);
  EXPECT_EQ(Row(25).substr(0, 29), "Security: 50    Time: 45 mins");
  EXPECT_EQ(door::CurrentAttr(), 0x0E);
  // Escape changes nothing and still brings the page back.
  Sysop(kAltS + "\x1B");
  EXPECT_EQ(Row(24).substr(0, 11), "Test Caller");
  // Locked: no prompt, and the digits are ordinary keys.
  door::LockStatusKeys(true);
  Sysop(kAltS + "7\r");
  EXPECT_EQ(Word(ei::kSecurity), 50);
  EXPECT_EQ(door::DoorReadKey(), '7');
}

TEST_F(SysopKeys, TimeUpAndDown) {
  textutil::SetWord(Rec(), ei::kTimeLeft, 10);
  textutil::SetWord(Rec(), ei::kTodayMinutes, 20);
  Sysop(kUp);
  EXPECT_EQ(Word(ei::kTimeLeft), 11);
  EXPECT_EQ(Word(ei::kTodayMinutes), 19);
  EXPECT_EQ(Row(25).substr(0, 29), "Security: 100   Time: 11 mins");
  Sysop(kDown + kDown);
  EXPECT_EQ(Word(ei::kTimeLeft), 9);
  EXPECT_EQ(Word(ei::kTodayMinutes), 21);
  EXPECT_EQ(Row(25).substr(0, 29), "Security: 100   Time: 9 mins ");
  // The minute already counting goes on from 0.
  EXPECT_EQ(door::MinuteTicks(), 0);

  // Locked with the status line off: the time moves, nothing is drawn.
  door::ShowStatusPage(10);
  door::LockStatusKeys(true);
  Sysop(kUp);
  EXPECT_EQ(Word(ei::kTimeLeft), 10);
  EXPECT_EQ(Row(24), std::string(80, ' '));
  EXPECT_EQ(Row(25), std::string(80, ' '));
}

TEST_F(SysopKeys, DownWithTheLastMinuteEndsTheCall) {
  textutil::SetWord(Rec(), ei::kTimeLeft, 2);
  Sysop(kDown);
  std::string got = LineBytes();
  EXPECT_NE(got.find("WARNING -- Time remaining: 1 minutes!"), std::string::npos) << Visible(got);
  EXPECT_EQ(SysopHalts(kDown), 0);
  got = LineBytes();
  EXPECT_NE(got.find("Sorry, daily time limit exceeded -- call back tomorrow."), std::string::npos)
      << Visible(got);
  EXPECT_EQ(Word(ei::kTimeLeft), 0);
}

TEST_F(SysopKeys, LineNoise) {
  // Ctrl-X, which the noise may hold, is a code that shows nothing, so a
  // round can bring a character or two less than the 51 written.
  const std::string excluded("\x01\x06\x0B\x0C\x11\x13\x16\x17\x18\x19\x1A\x60", 12);
  size_t longest = 0, total = 0;
  int low = 0;
  for (int round = 0; round < 30; ++round) {
    Sysop(kAltG);
    std::string got = LineBytes();
    ASSERT_LE(got.size(), 51u) << Visible(got);
    longest = std::max(longest, got.size());
    total += got.size();
    for (char c : got) {
      EXPECT_EQ(excluded.find(c), std::string::npos) << "code " << int(static_cast<uint8_t>(c));
      if (static_cast<uint8_t>(c) <= 32) ++low;
    }
  }
  EXPECT_EQ(longest, 51u);
  EXPECT_GT(total, 30u * 51 - 60);
  // Up to three draws for each character favour the control codes (about
  // a third of them, against an eighth for one draw).
  EXPECT_GT(low, 30 * 51 / 4);
}

TEST_F(SysopKeys, DosShellRunsTheCommandProcessorAndRestoresTheScreen) {
  std::string out = Dir() + "shell.out";
  std::string shell = Dir() + "sh.sh";
  // The "shell" notes where it ran and that the call was handed over, and
  // gives the caller 42 minutes through EXITINFO.BBS.
  WriteFile(shell,
            "#!/bin/sh\n"
            "pwd > " +
                out +
                "\n"
                "[ -s " +
                Dir() + "EXITINFO.BBS ] && echo handed >> " + out +
                "\n"
                "printf '\\052\\000' | dd of=" +
                Dir() + "EXITINFO.BBS bs=1 seek=1293 conv=notrunc 2>/dev/null\n",
            true);
  setenv("COMSPEC", shell.c_str(), 1);
  door::ShowStatusPage(1);
  door::Write("Wall text");
  platform::GotoXY(3, 7);
  std::vector<uint8_t> before(platform::VideoBytes().begin(),
                              platform::VideoBytes().begin() + 23 * 160);
  std::string here = platform::GetCurrentDir();
  door::SetIdleTicks(500);

  Sysop(kAltJ);
  unsetenv("COMSPEC");

  std::string noted = ReadFile(out);
  EXPECT_EQ(noted, start_.substr(0, start_.size() - 1) + "\nhanded\n");
  EXPECT_EQ(platform::GetCurrentDir(), here);
  EXPECT_EQ(Word(ei::kTimeLeft), 42);
  // The screen as it was, the status line back with the new time, the
  // cursor where it was.
  std::vector<uint8_t> after(platform::VideoBytes().begin(),
                             platform::VideoBytes().begin() + 23 * 160);
  EXPECT_EQ(before, after);
  EXPECT_EQ(Row(25).substr(0, 29), "Security: 100   Time: 42 mins");
  EXPECT_EQ(door::state.ExitInfo[ei::kStatusPage], 1);
  EXPECT_EQ(platform::console.win_bottom, 23);
  EXPECT_EQ(CursorX(), 3);
  EXPECT_EQ(CursorY(), 7);
  EXPECT_FALSE(door::TimeFrozen());
  EXPECT_LT(door::IdleTicks(), 500);
  // The caller is still connected.
  LineBytes();
  door::Write("still here");
  EXPECT_EQ(LineBytes(), "still here");
}

TEST_F(SysopKeys, LongCommandProcessorPath) {
  std::string deep = Dir() + "a-rather-long-directory-name-for-tools/";
  mkdir(deep.c_str(), 0755);
  std::string shell = deep + "command-processor.sh";
  WriteFile(shell, "#!/bin/sh\necho ran > " + Dir() + "ran.out\n", true);
  ASSERT_GT(shell.size(), 40u);
  setenv("COMSPEC", shell.c_str(), 1);
  Sysop(kAltJ);
  unsetenv("COMSPEC");
  EXPECT_EQ(ReadFile(Dir() + "ran.out"), "ran\n");
}

TEST_F(SysopKeys, DosShellTextsFrameTheShell) {
  setenv("COMSPEC", "true", 1);
  door::state.ShellEnterText = "\r\nShell in\r\n";
  door::state.ShellLeaveText = "\r\nShell out\r\n";
  Sysop(kAltJ);
  unsetenv("COMSPEC");
  std::string got = LineBytes();
  EXPECT_EQ(got, "\r\nShell in\r\n\r\nShell out\r\n") << Visible(got);
  EXPECT_NE(Row(2).find("Shell in"), std::string::npos);
  EXPECT_NE(Row(4).find("Shell out"), std::string::npos);
}

TEST_F(SysopKeys, AltFDefinitions) {
  door::state.NodeNumber = 2;
  textutil::SetText(Rec(), ei::kUserName, 35, "First Last");
  textutil::SetWord(Rec(), ei::kScreenLength, 24);
  textutil::SetWord(Rec(), ei::kUserRecNum, 7);
  Rec()[ei::kAttribute] = ei::kAttrAnsi;  // the terminal type survives the re-read
  std::string out = Dir() + "altf.out";
  auto& cfg = door::state.ConfigRa;
  auto define = [&](int k, const std::string& d) {
    textutil::SetText(cfg, cr::kAltFKeys + cr::kAltFStride * static_cast<size_t>(k - 1),
                      cr::kAltFMax, d);
  };
  define(1, " #NEWS ");
  define(2, "?NEWS");
  define(3, Recorder(out) + " *N *n *X *F *L end*");
  define(4, "   ");
  define(5, Recorder(out) + " *B *T *G *R *P *0 *! *A *D *1");
  WriteFile(Dir() + "NEWS.ASC", "News of the day\r\n");

  Sysop(AltF(1));
  EXPECT_EQ(LineBytes(), "News of the day\r\n");
  Sysop(AltF(2));
  Sysop(AltF(4));
  EXPECT_EQ(LineBytes(), "");
  Sysop(AltF(3));
  std::string pwd = start_.substr(0, start_.size() - 1) + "\n";
  EXPECT_EQ(ReadFile(out), "[2]\n[2]\n[*X]\n[First]\n[Last]\n[end*]\n" + pwd);
  // The time left as the program starts. The ticks the test clock took
  // while the display file drained (many, when the line's reader is slow)
  // are counted first, so that no minute of them falls in between.
  door::DoorTick();
  textutil::SetWord(Rec(), ei::kTimeLeft, 45);
  Sysop(AltF(5));
  EXPECT_EQ(ReadFile(out), "[2400]\n[45]\n[1]\n[7]\n[1]\n" + pwd);
}

TEST_F(SysopKeys, MacroValuesAreOneArgumentEach) {
  // The line is split into words before the macros are expanded: whatever
  // a caller's name holds, each macro's value is one argument, and a word
  // around a macro stays one word.
  struct Case {
    const char* name;
    const char* line;  // after the recorder's path
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"Eve $(touch PWNED) -rf --all", " *F *L *N", {"Eve", "$(touch PWNED) -rf --all", "1"}},
      {"a;touch p1 `touch p2` \"p3\" 'p4'", " *F *L", {"a;touch", "p1 `touch p2` \"p3\" 'p4'"}},
      {"Bo  two  blanks ", " --user=*F:*L: end", {"--user=Bo: two  blanks :", "end"}},
      // Values are data: a star in a name is not a macro.
      {"*N *C", " *f *l", {"*N", "*C"}},
      // A name without a blank is both first and last name.
      {"Solo", " *f *l", {"Solo", "Solo"}},
      // An empty first name is still an argument: the ones behind it keep
      // their places.
      {" Lead", " *F *L *N", {"", "Lead", "1"}},
      // Words made of macros that only ask for something leave no argument.
      {"Eve Doe", "  *H  *# *F*0 *!*A *D *1 *L  ", {"Eve", "Doe"}},
  };
  std::string out = Dir() + "names.out";
  std::string pwd = start_.substr(0, start_.size() - 1) + "\n";
  door::state.NodeNumber = 1;
  for (const Case& c : cases) {
    textutil::SetText(Rec(), ei::kUserName, 35, c.name);
    std::remove(out.c_str());
    door::RunExternal(Recorder(out) + c.line);
    std::string want;
    for (const std::string& a : c.args) want += "[" + a + "]\n";
    EXPECT_EQ(ReadFile(out), want + pwd) << c.name;
  }
  for (const char* f : {"PWNED", "p1", "p2"}) {
    EXPECT_FALSE(Exists(start_ + f)) << f;
    EXPECT_FALSE(Exists(Dir() + f)) << f;
  }
}

TEST_F(SysopKeys, AMacroInTheProgramsPlaceIsOneProgram) {
  // A command processor in a directory with blanks in its name, named by
  // *C (with *M and no swap hook, run as usual) and by a word around *C.
  std::string deep = Dir() + "my tools/";
  mkdir(deep.c_str(), 0755);
  std::string out = Dir() + "prog.out";
  std::string shell = deep + "the shell";
  WriteFile(shell,
            "#!/bin/sh\n"
            "printf '%s\\n' \"$0\" > '" +
                out +
                "'\n"
                "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done >> '" +
                out + "'\n",
            true);
  setenv("COMSPEC", shell.c_str(), 1);
  textutil::SetText(Rec(), ei::kUserName, 35, "Eve -x y");
  door::RunExternal("*C*M *L");
  EXPECT_EQ(ReadFile(out), shell + "\n[-x y]\n");
  std::remove(out.c_str());
  door::RunExternal(" *C *F");
  EXPECT_EQ(ReadFile(out), shell + "\n[Eve]\n");
  // The DOS shell key runs it the same way.
  std::remove(out.c_str());
  door::InstallDefaultSysopKeys();
  Sysop(kAltJ);
  unsetenv("COMSPEC");
  EXPECT_EQ(ReadFile(out), shell + "\n");
}

TEST_F(SysopKeys, KeepThePortAndClearTheChatWish) {
  // With *H the program talks to the caller over the line.
  std::string talk = Dir() + "talk.sh";
  WriteFile(talk, "#!/bin/sh\nprintf 'hello caller'\n", true);
  door::RunExternal(talk + " *H");
  EXPECT_EQ(LineBytes(), "hello caller");

  Rec()[ei::kWantChat] = 1;
  door::RunExternal("true");
  EXPECT_EQ(Rec()[ei::kWantChat], 1);
  door::RunExternal("true *#");
  EXPECT_EQ(Rec()[ei::kWantChat], 0);
  // A program that does not exist changes nothing.
  door::RunExternal(Dir() + "no-such-program *N");
  EXPECT_TRUE(door::CarrierDetected());
  door::Write("on");
  EXPECT_EQ(LineBytes(), "on");
}

TEST_F(SysopKeys, MinutesStopWhileAProgramRuns) {
  // The swap hook stands in for a program that runs for ten minutes.
  door::SetSwapHook([](const door::Text& program, const door::Text& params) {
    EXPECT_EQ(program, "prog");
    EXPECT_EQ(params, "a b");
    EXPECT_TRUE(door::TimeFrozen());
    platform::AdvanceTestClock(600LL * 1000000000LL);
  });
  textutil::SetWord(Rec(), ei::kTimeLeft, 30);
  door::RunExternal("  prog a *M b");
  door::DoorTick();
  EXPECT_EQ(Word(ei::kTimeLeft), 30);
  EXPECT_LT(door::IdleTicks(), 1092);
  // Afterwards the minutes count again.
  AdvanceSeconds(61);
  door::DoorTick();
  EXPECT_EQ(Word(ei::kTimeLeft), 29);
}

TEST_F(SysopKeys, FlushTypeAhead) {
  platform::PushKeys("abc");
  CallerSends("xyz");
  door::FlushTypeAhead();
  EXPECT_FALSE(door::DoorKeyPressed());
}

}  // namespace
