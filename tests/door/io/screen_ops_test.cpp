// Screen operations on both screens: the bytes the caller's line receives
// for colours, cursor moves and clearing on ANSI, AVATAR and plain
// terminals, the local screen they leave, saved rectangles and node
// messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "door/call/ra_records.h"
#include "door/door.h"
#include "door/support/door_fixture.h"
#include "platform/platform.h"

namespace {

using doortest::DoorFixture;
using doortest::Visible;

class ScreenOps : public DoorFixture {};

enum class Term { Ansi, Avatar, Plain };

void use(Term t) {
  if (t == Term::Ansi) DoorFixture::UseAnsi();
  if (t == Term::Avatar) DoorFixture::UseAvatar();
  if (t == Term::Plain) DoorFixture::UsePlain();
}

struct AttrCase {
  Term term;
  uint8_t from, to;
  std::string_view sent;
};

constexpr AttrCase kAttrCases[] = {
    {Term::Ansi, 0x07, 0x0F, "\x1B[1m"},
    {Term::Ansi, 0x0F, 0x07, "\x1B[0m"},
    {Term::Ansi, 0x07, 0x1E, "\x1B[1;33;44m"},
    {Term::Ansi, 0x07, 0x84, "\x1B[5;31m"},
    {Term::Ansi, 0x1F, 0x07, "\x1B[0m"},
    {Term::Ansi, 0x07, 0x07, ""},
    {Term::Ansi, 0x07, 0x01, "\x1B[34m"},
    {Term::Ansi, 0x8F, 0x0F, "\x1B[0;1m"},      // blink off: reset, then bold again
    {Term::Ansi, 0x1C, 0x14, "\x1B[0;31;44m"},  // intensity off keeps colours
    {Term::Ansi, 0x07, 0x70, "\x1B[30;47m"},
    {Term::Avatar, 0x07, 0x1E, "\x16\x01\x1E"},
    {Term::Avatar, 0x07, 0x87, "\x16\x02"},  // only blink switched on
    {Term::Avatar, 0x07, 0x9E, "\x16\x01\x1E\x16\x02"},
    {Term::Avatar, 0x87, 0x07, "\x16\x01\x07"},
    {Term::Avatar, 0x07, 0x07, ""},
    {Term::Plain, 0x07, 0x1E, ""},
};

TEST_F(ScreenOps, SendAttributeSendsOnlyTheDifference) {
  for (const AttrCase& c : kAttrCases) {
    use(c.term);
    door::SetRemoteAttr(c.from);
    door::CurrentAttr() = c.to;
    door::SendAttribute();
    EXPECT_EQ(Visible(LineBytes()), Visible(c.sent))
        << std::hex << "from " << int(c.from) << " to " << int(c.to) << " term " << int(c.term);
    EXPECT_EQ(door::RemoteAttr(), c.term == Term::Plain ? c.from : c.to);
  }
}

TEST_F(ScreenOps, ColourCallsChangeLocalAttributeAndSendOnce) {
  door::DoorTextColor(12);
  door::DoorTextColor(12);
  EXPECT_EQ(Visible(LineBytes()), Visible("\x1B[1;31m"));
  EXPECT_EQ(door::CurrentAttr(), 0x0C);

  door::DoorTextBackground(9);  // only the low three bits count: blue
  EXPECT_EQ(door::CurrentAttr(), 0x1C);
  door::DoorTextColor(16 + 2);  // 16 and above: the colour with blink
  EXPECT_EQ(door::CurrentAttr(), 0x92);
  door::DoorLowVideo();
  door::DoorHighVideo();
  EXPECT_EQ(door::CurrentAttr(), 0x9A);
  EXPECT_EQ(Visible(LineBytes()), Visible("\x1B[44m\x1B[0;5;32;44m\x1B[1m"));

  UsePlain();
  door::DoorHighVideo();
  door::DoorTextColor(1);
  EXPECT_EQ(LineBytes(), "");
  EXPECT_EQ(door::CurrentAttr(), 0x11);
}

TEST_F(ScreenOps, BeforeTheDoorIsActiveOnlyTheConsoleChanges) {
  door::state.DoorActive = false;
  door::DoorTextColor(14);
  door::DoorGotoXY(5, 7);
  door::DoorClrEol();
  door::DoorClrScr();
  EXPECT_EQ(door::CurrentAttr(), 0x0E);
  EXPECT_EQ(LineBytes(), "");
}

struct MoveCase {
  Term term;
  int from_x, from_y, to_x, to_y;
  std::string_view sent;
  int end_x, end_y;
};

constexpr MoveCase kMoves[] = {
    {Term::Ansi, 10, 5, 10, 6, "\x1B[1B", 10, 6},
    {Term::Ansi, 10, 5, 1, 5, "\x1B[5H", 1, 5},
    {Term::Ansi, 10, 5, 1, 1, "\x1B[H", 1, 1},
    {Term::Ansi, 10, 5, 10, 5, "", 10, 5},
    {Term::Ansi, 1, 1, 5, 1, "\x1B[4C", 5, 1},
    {Term::Ansi, 1, 9, 40, 1, "\x1B[;40H", 40, 1},
    {Term::Ansi, 1, 1, 40, 12, "\x1B[12;40H", 40, 12},
    {Term::Ansi, 50, 10, 50, 3, "\x1B[7A", 50, 3},
    {Term::Ansi, 60, 10, 20, 10, "\x1B[40D", 20, 10},
    {Term::Ansi, 30, 20, 1, 3, "\x1B[3H", 1, 3},
    {Term::Ansi, 1, 1, 90, 30, "\x1B[25;80H", 80, 25},
    {Term::Avatar, 10, 5, 10, 6, "\x16\x04", 10, 6},
    {Term::Avatar, 10, 5, 10, 4, "\x16\x03", 10, 4},
    {Term::Avatar, 10, 5, 11, 5, "\x16\x06", 11, 5},
    {Term::Avatar, 10, 5, 9, 5, "\x16\x05", 9, 5},
    {Term::Avatar, 10, 5, 20, 7, "\x16\x08\x07\x14", 20, 7},
    {Term::Avatar, 10, 5, 10, 5, "", 10, 5},
    {Term::Plain, 10, 5, 1, 1, "\b\b\b\b\b\b\b\b\b", 1, 5},  // no way up
    {Term::Plain, 1, 1, 5, 3, "\r\n\r\n    ", 5, 3},
    {Term::Plain, 8, 2, 3, 4, "\r\n\r\n  ", 3, 4},
    {Term::Plain, 10, 5, 10, 5, "", 10, 5},
};

TEST_F(ScreenOps, GotoXYSendsTheShortestMoveForEachTerminal) {
  for (const MoveCase& c : kMoves) {
    use(c.term);
    platform::GotoXY(c.from_x, c.from_y);
    door::DoorGotoXY(c.to_x, c.to_y);
    SCOPED_TRACE(testing::Message() << "term " << int(c.term) << " (" << c.from_x << "," << c.from_y
                                    << ") to (" << c.to_x << "," << c.to_y << ")");
    EXPECT_EQ(Visible(LineBytes()), Visible(c.sent));
    EXPECT_EQ(CursorX(), c.end_x);
    EXPECT_EQ(CursorY(), c.end_y);
  }
}

TEST_F(ScreenOps, GotoXYKeepsOffTheStatusLine) {
  door::state.ExitInfo[door::exitinfo::kStatusPage] = 1;
  platform::Window(1, 1, 80, 23);
  door::DoorGotoXY(90, 30);
  EXPECT_EQ(Visible(LineBytes()), Visible("\x1B[23;80H"));
  EXPECT_EQ(CursorX(), 80);
  EXPECT_EQ(CursorY(), 23);
}

// On an AVATAR terminal a colour change, a cursor move and both clears end
// insert mode: the next character overwrites its cell instead of pushing
// the row right.
TEST_F(ScreenOps, AvatarOperationsEndInsertMode) {
  UseAvatar();
  struct {
    const char* name;
    void (*op)();
  } ops[] = {
      {"colour", [] { door::DoorTextColor(14); }},
      {"move", [] { door::DoorGotoXY(3, 3); }},
      {"clear to end of line", [] { door::DoorClrEol(); }},
      {"clear screen", [] { door::DoorClrScr(); }},
  };
  for (const auto& c : ops) {
    SCOPED_TRACE(c.name);
    door::DoorTextColor(7);
    door::Write("\x16\x09");  // insert mode on
    LineBytes();
    platform::GotoXY(40, 2);
    c.op();
    for (int x = 1; x <= 80; ++x)
      platform::PutChar(x - 1, 2, static_cast<uint8_t>('A' + (x - 1) % 26));
    platform::GotoXY(3, 3);
    door::Write("Q");
    EXPECT_EQ(Row(3).substr(0, 5), "ABQDE");
    LineBytes();
  }
}

TEST_F(ScreenOps, ClrScrClearsBothScreensInCyan) {
  struct {
    Term term;
    std::string_view sent;
  } cases[] = {
      {Term::Ansi, ":\b \b\x1B[0;36m\x1B[2J\x1B[H"},
      {Term::Avatar, ":\b \b\x16\x01\x03\x0C"},
      {Term::Plain, ":\b \b\x16\x01\x03\x0C"},
  };
  for (const auto& c : cases) {
    use(c.term);
    platform::GotoXY(20, 10);
    platform::ConsoleWrite("text on the screen");
    door::DoorClrScr();
    EXPECT_EQ(Visible(LineBytes()), Visible(c.sent)) << "term " << int(c.term);
    EXPECT_EQ(Row(10), std::string(80, ' '));
    EXPECT_EQ(AttrAt(30, 10), 0x03);
    EXPECT_EQ(AttrAt(1, 1), 0x03);
    EXPECT_EQ(CursorX(), 1);
    EXPECT_EQ(CursorY(), 1);
    EXPECT_EQ(door::RemoteAttr(), 0x03);
    EXPECT_EQ(door::CurrentAttr(), 0x03);
  }
}

TEST_F(ScreenOps, ClrEolOnEachTerminal) {
  struct {
    Term term;
    std::string_view sent;
    int end_x;
  } cases[] = {
      {Term::Ansi, "\x1B[K", 70},
      {Term::Avatar, "\x16\x07", 70},
      {Term::Plain, "          ", 80},  // spaces up to column 80
  };
  for (const auto& c : cases) {
    use(c.term);
    platform::GotoXY(1, 4);
    platform::ConsoleWrite(std::string(80, 'x'));
    platform::GotoXY(70, 4);
    door::DoorClrEol();
    EXPECT_EQ(Visible(LineBytes()), Visible(c.sent)) << "term " << int(c.term);
    EXPECT_EQ(Row(4), std::string(69, 'x') + std::string(11, ' '));
    EXPECT_EQ(CursorX(), c.end_x);
    EXPECT_EQ(CursorY(), 4);
  }
}

TEST_F(ScreenOps, RepeatCharUsesTheAvatarRepeatOnlyForMoreThanTwo) {
  UseAvatar();
  door::DoorRepeatChar(0xC4, 80);
  EXPECT_EQ(Visible(LineBytes()), Visible("\x19\xC4\x50"));
  EXPECT_EQ(Row(1), std::string(80, '\xC4'));
  door::DoorRepeatChar('=', 2);
  EXPECT_EQ(LineBytes(), "==");

  UseAnsi();
  platform::GotoXY(1, 3);
  door::DoorRepeatChar(0xC4, 80);
  EXPECT_EQ(LineBytes(), std::string(80, '\xC4'));
  EXPECT_EQ(Row(3), std::string(80, '\xC4'));
}

TEST_F(ScreenOps, RepeatCodeInTextSendsOneAvatarRepeatOrEightyBytes) {
  UseAvatar();
  door::Write("`d196,80:");
  EXPECT_EQ(Visible(LineBytes()), Visible("\x19\xC4\x50"));
  EXPECT_EQ(Row(1), std::string(80, '\xC4'));

  UseAnsi();
  door::Write("`d196,80:");
  EXPECT_EQ(LineBytes(), std::string(80, '\xC4'));
  EXPECT_EQ(Row(2), std::string(80, '\xC4'));
}

TEST_F(ScreenOps, SavedRectangleComesBackWithCursorAndAttribute) {
  for (int y = 1; y <= 25; ++y) {
    platform::GotoXY(1, y);
    platform::ConsoleWrite(std::string(79, static_cast<char>('A' + y % 26)));
  }
  platform::GotoXY(12, 7);
  door::SetRemoteAttr(0x1E);
  std::string before5 = Row(5), before6 = Row(6);
  door::ScreenRect rect = door::SaveScreenRect(10, 5, 20, 2);

  platform::GotoXY(1, 5);
  platform::ConsoleWrite(std::string(80, '.'));
  platform::ConsoleWrite(std::string(80, '.'));
  platform::GotoXY(40, 20);
  door::SetRemoteAttr(0x07);
  door::CurrentAttr() = 0x07;

  door::RestoreScreenRect(rect);
  EXPECT_EQ(Row(5), std::string(9, '.') + before5.substr(9, 20) + std::string(51, '.'));
  EXPECT_EQ(Row(6), std::string(9, '.') + before6.substr(9, 20) + std::string(51, '.'));
  EXPECT_EQ(CursorX(), 12);
  EXPECT_EQ(CursorY(), 7);
  EXPECT_EQ(door::RemoteAttr(), 0x1E);
  EXPECT_EQ(door::CurrentAttr(), 0x1E);
  EXPECT_EQ(LineBytes(), "");
}

TEST_F(ScreenOps, OnlyAWholeScreenRectangleRestoresTheStatusLine) {
  door::state.ExitInfo[door::exitinfo::kStatusPage] = 9;
  door::ScreenRect whole = door::SaveScreenRect(1, 1, 80, 25);
  door::ScreenRect part = door::SaveScreenRect(1, 1, 80, 24);
  door::state.ExitInfo[door::exitinfo::kStatusPage] = 10;

  door::RestoreScreenRect(part);
  EXPECT_EQ(Row(25), std::string(80, ' '));
  door::RestoreScreenRect(whole);
  EXPECT_NE(Row(25), std::string(80, ' ')) << "page 9 is drawn again";
  EXPECT_EQ(door::state.ExitInfo[door::exitinfo::kStatusPage], 9);
}

class NodeMessages : public DoorFixture {
 protected:
  std::string MessagePath() const { return Dir() + "NODE1.RA"; }
  void WriteMessage(std::string_view text) const {
    std::ofstream(MessagePath(), std::ios::binary) << text;
  }
};

TEST_F(NodeMessages, AreShownDeletedAndClearedAwayOnAMultiNodeSystem) {
  door::state.ConfigRa[door::configra::kMultiLine] = 1;
  WriteMessage("Hello from node 2\r\nPress Enter\x01 now\r\n");
  platform::PushKeys("\r");
  door::DoorClrScr();
  std::string clear = ":\b \b\x1B[0;36m\x1B[2J\x1B[H";
  EXPECT_EQ(Visible(LineBytes()),
            Visible(clear + "Hello from node 2\r\nPress Enter now\r\n" + clear));
  EXPECT_FALSE(platform::DosExists(MessagePath()));
  EXPECT_EQ(Row(1), std::string(80, ' '));
  EXPECT_TRUE(door::LocalKeysWaiting().empty()) << "the Enter was taken by the wait";
}

TEST_F(NodeMessages, ComeFromTheSemaphoreDirectoryWhenOneIsSet) {
  door::state.ConfigRa[door::configra::kMultiLine] = 1;
  std::string sem = dir_ + "/sem";
  std::filesystem::create_directory(sem);
  // As a DOS sysop writes it: drive letter and backslashes.
  std::string dos = "C:" + sem;
  std::replace(dos.begin(), dos.end(), '/', '\\');
  textutil::SetText(door::state.ConfigRa, door::configra::kSemaphorePath, 60, dos);
  std::ofstream(sem + "/NODE1.RA", std::ios::binary) << "Semaphore note";
  WriteMessage("not this one");
  door::DoorClrScr();
  EXPECT_NE(LineBytes().find("Semaphore note"), std::string::npos);
  EXPECT_FALSE(platform::DosExists(sem + "/NODE1.RA"));
  EXPECT_TRUE(platform::DosExists(MessagePath()));
}

TEST_F(NodeMessages, AreNeverLookedForOnASingleNodeSystem) {
  WriteMessage("Hello");
  door::DoorClrScr();
  EXPECT_EQ(LineBytes().find("Hello"), std::string::npos);
  EXPECT_TRUE(platform::DosExists(MessagePath()));
}

}  // namespace
