// Caller text through the literal path: LiteralText and WithoutControls
// byte by byte, and hostile names and lines written through the door with
// every code's effect absent (no file shown, no command run, no wait, no
// pause, no AVATAR command), on ANSI and AVATAR lines; the same for the
// caller's name and handle shown by the Ctrl-F codes.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "door/call/ra_records.h"
#include "door/door.h"
#include "door/support/door_fixture.h"
#include "platform/platform.h"
#include "textutil/textutil.h"

namespace {

namespace ei = door::exitinfo;
using doortest::Visible;

// Every byte 01h-1Fh once, in order.
std::string all_controls() {
  std::string s;
  for (int b = 1; b < 0x20; ++b) s += static_cast<char>(b);
  return s;
}

// What a caller would put in a name or a line to act on everyone who sees
// it: a display file (Ctrl-K !), a command (Ctrl-X, run through the swap
// hook by *M), a wait for Enter (Ctrl-A), a fact (Ctrl-F A), a language
// text (Ctrl-K ]), a pause (Ctrl-W), AVATAR's clear and repeat (^L, ^Y),
// a terminal's clear screen (ESC [2J), and every other control byte.
const std::string kHostile =
    "<\x0B!SHOWME|\x18*Mprog|\x01\x06"
    "A\x0B]001\x17\x0C\x19Z\x09"
    "\x1B[2J" +
    all_controls() + ">";
// The same with the bytes below 32 gone.
const std::string kHostileShown = "<!SHOWME|*Mprog|A]001Z[2J>";

struct LiteralCase {
  const char* name;
  std::string text;
  std::string literal;           // LiteralText
  std::string without_controls;  // WithoutControls
};

TEST(LiteralText, DropsControlsAndDoublesBackquotes) {
  std::string printable;
  for (int b = 0x20; b <= 0xFF; ++b) printable += static_cast<char>(b);
  std::string printable_doubled;
  for (char c : printable) {
    printable_doubled += c;
    if (c == '`') printable_doubled += c;
  }
  const LiteralCase cases[] = {
      {"plain name", "John Q Public", "John Q Public", "John Q Public"},
      {"empty", "", "", ""},
      {"every byte from 20h on passes", printable, printable_doubled, printable},
      {"backquote codes", "`a15:x``", "``a15:x````", "`a15:x``"},
      {"every control byte", all_controls(), "", ""},
      {"NUL", std::string("a\0b", 3), "ab", "ab"},
      {"controls between letters",
       "A\x01"
       "B\x1F"
       "C\x1B"
       "D",
       "ABCD", "ABCD"},
      {"hostile", kHostile, kHostileShown, kHostileShown},
  };
  for (const LiteralCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Visible(door::LiteralText(c.text)), Visible(c.literal));
    EXPECT_EQ(Visible(door::WithoutControls(c.text)), Visible(c.without_controls));
  }
}

namespace swap_seen {
int calls = 0;
void hook(const door::Text&, const door::Text&) { ++calls; }
}  // namespace swap_seen

class LiteralOutput : public doortest::DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    auto& s = door::state;
    // Ctrl-X allowed in text: a command would run through the hook.
    s.ConfigRa[door::configra::kCtrlXShell] = 1;
    door::SetSwapHook(swap_seen::hook);
    swap_seen::calls = 0;
    s.ProgramDir = Dir();
    s.DropDir = Dir();
    std::ofstream(Dir() + "SHOWME.ANS", std::ios::binary) << "SECRET FILE";
    std::ofstream(Dir() + "SHOWME.ASC", std::ios::binary) << "SECRET FILE";
    textutil::SetText(s.ExitInfo, ei::kUserName, ei::kUserNameMax, "Eve Hostile");
    // An Enter waiting: Ctrl-A would take it.
    platform::PushKeys("\r");
    LineBytes();
  }

  // Nothing acted: the Enter is still there, no command ran, the test
  // clock did not move for a pause, no file reached either screen.
  void ExpectNoEffect(int64_t clock_before, const std::string& sent) {
    EXPECT_TRUE(door::DoorKeyPressed());
    EXPECT_EQ(swap_seen::calls, 0);
    EXPECT_LT(platform::ClockNow() - clock_before, 500000000LL);
    EXPECT_EQ(sent.find("SECRET"), std::string::npos);
    for (int y = 1; y <= 25; ++y) EXPECT_EQ(Row(y).find("SECRET"), std::string::npos);
  }
};

TEST_F(LiteralOutput, HostileTextShowsAsTextOnAnAnsiLine) {
  int64_t before = platform::ClockNow();
  door::Write(door::LiteralText(kHostile));
  std::string sent = LineBytes();
  EXPECT_EQ(Visible(sent), Visible(kHostileShown));
  EXPECT_EQ(Row(1).substr(0, kHostileShown.size() + 1), kHostileShown + " ");
  ExpectNoEffect(before, sent);
}

TEST_F(LiteralOutput, HostileTextShowsAsTextOnAnAvatarLine) {
  UseAvatar();
  LineBytes();
  int64_t before = platform::ClockNow();
  door::Write(door::LiteralText(kHostile));
  std::string sent = LineBytes();
  // No AVATAR lead byte (^V, ^Y) nor any other control reaches the caller.
  EXPECT_EQ(Visible(sent), Visible(kHostileShown));
  EXPECT_EQ(Row(1).substr(0, kHostileShown.size()), kHostileShown);
  ExpectNoEffect(before, sent);
}

TEST_F(LiteralOutput, CallersNameAndHandleThroughCtrlF) {
  auto& x = door::state.ExitInfo;
  const std::string name = "Eve`a15:" + kHostile;  // 35 characters kept
  textutil::SetText(x, ei::kUserName, ei::kUserNameMax, name);
  textutil::SetText(x, ei::kHandle, ei::kHandleMax, "\x01H\x0B!SHOWME|\x1B[2J");
  textutil::SetText(x, ei::kLastCaller, ei::kLastCallerMax, "\x18*Mprog|\x01");
  const std::string stored = textutil::GetText(x, ei::kUserName, ei::kUserNameMax);
  ASSERT_NE(stored.find('\x01'), std::string::npos);
  int64_t before = platform::ClockNow();
  // A fact is shown as it stands, backquotes included, not read again.
  struct Case {
    const char* code;
    std::string shown;
  } cases[] = {
      {"\x06"
       "A",
       door::WithoutControls(stored)},
      {"\x06"
       "W",
       door::WithoutControls(stored)},  // no blank: the whole name
      {"\x06"
       "3",
       "H!SHOWME|[2J"},
      {"\x0B"
       "B",
       "*Mprog|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Visible(c.code));
    door::Write(c.code);
    std::string sent = LineBytes();
    EXPECT_EQ(Visible(sent), Visible(c.shown));
    ExpectNoEffect(before, sent);
  }
  EXPECT_EQ(door::WithoutControls(stored).substr(0, 12), "Eve`a15:<!SH");
  EXPECT_EQ(door::DoorReadKey(), '\r');
}

TEST_F(LiteralOutput, OrdinaryTextIsSentAsBefore) {
  // The literal path changes nothing for a name without control bytes:
  // the same bytes as the plain write of the doubled text.
  door::Write(door::LiteralText("J`Q P\xFE"));
  EXPECT_EQ(LineBytes(), "J`Q P\xFE");
  door::Write("J``Q P\xFE");
  EXPECT_EQ(LineBytes(), "J`Q P\xFE");
}

}  // namespace
