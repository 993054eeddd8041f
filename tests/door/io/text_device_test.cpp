// The door text device: write statements to both screens, centring, the
// poll after each flush, nested output from inside a flush, stop keys and
// line input.
#include <gtest/gtest.h>

#include <string>

#include "door/door.h"
#include "door/support/door_fixture.h"
#include "platform/platform.h"

namespace {

using doortest::DoorFixture;
using doortest::Visible;

class TextDevice : public DoorFixture {};

TEST_F(TextDevice, BeforeInstallationWritesReachTheConsoleOnly) {
  door::RestoreConsoleText();
  door::WriteLn("`a15:local");
  EXPECT_EQ(Row(1).substr(0, 11), "`a15:local ");
  EXPECT_EQ(CursorY(), 2);
  EXPECT_EQ(LineBytes(), "");

  door::InstallDoorText();
  door::Write("both");
  EXPECT_EQ(LineBytes(), "both");
  EXPECT_EQ(Row(2).substr(0, 4), "both");
}

TEST_F(TextDevice, CentredTextIgnoresItsCodes) {
  platform::GotoXY(5, 7);
  door::Write("`c:`a11:HELP");
  EXPECT_EQ(Row(7).substr(38, 4), "HELP");
  EXPECT_EQ(AttrAt(39, 7), 0x0B);
  EXPECT_EQ(Visible(LineBytes()), Visible("\x1B[34C\x1B[1;36mHELP"));
}

struct CentreCase {
  std::string text;
  int column;  // where the first visible character lands
};

TEST_F(TextDevice, CentringMeasuresTheVisiblePartOfTheFirstBuffer) {
  const CentreCase cases[] = {
      {"`C:abcdefghij", 36},
      {"`C:" + std::string(80, 'x'), 1},
      {"`C:" + std::string(81, 'x'), 1},
      {"`C:ab\r\nlonger second line", 40},
      // 100 bytes of colour codes and 25 letters fill the first 128 bytes;
      // the 200 letters behind them are not measured.
      {"`C:" +
           [] {
             std::string codes;
             for (int i = 0; i < 20; ++i) codes += "`a14:";
             return codes;
           }() +
           std::string(25, 'y') + std::string(200, 'z'),
       29},
  };
  for (const CentreCase& c : cases) {
    platform::ClrScr();
    platform::GotoXY(70, 3);
    door::Write(c.text);
    int first = 0;
    for (int x = 1; x <= 80 && first == 0; ++x)
      if (CharAt(x, 3) != ' ') first = x;
    EXPECT_EQ(first, c.column) << c.text.substr(0, 30);
    LineBytes();
  }
}

TEST_F(TextDevice, CentreCodeElsewhereDoesNothing) {
  platform::GotoXY(3, 2);
  door::Write("ab`C:cd");
  EXPECT_EQ(Row(2).substr(0, 8), "  abcd  ");
  EXPECT_EQ(LineBytes(), "abcd");
}

int polls = 0;
void count_poll() { ++polls; }

TEST_F(TextDevice, EveryWriteStatementPollsOnceAtItsEnd) {
  polls = 0;
  door::SetSysopKey(0x2E, count_poll);
  platform::PushKeys(std::string("\0\x2E", 2));
  door::Write("");
  EXPECT_EQ(polls, 1);
  EXPECT_TRUE(platform::console.keys.empty());
}

TEST_F(TextDevice, LongWritesGoOutWhole) {
  std::string text;
  for (int i = 0; i < 300; ++i) text.push_back(static_cast<char>('a' + i % 26));
  door::Write(text);
  EXPECT_EQ(LineBytes(), text);
  EXPECT_EQ(Row(1), text.substr(0, 80));
  EXPECT_EQ(Row(4).substr(0, 60), text.substr(240, 60));
}

// A sysop key whose handler writes while the outer text is being processed.
void nested_writer() { door::Write("[N]"); }

TEST_F(TextDevice, OutputWrittenInsideAFlushIsKeptApart) {
  door::SetSysopKey(0x2E, nested_writer);
  door::ExchangeStopKeys("q");  // makes the pipeline poll before each byte
  platform::PushKeys(std::string("\0\x2E", 2));
  door::Write("abc");
  EXPECT_EQ(LineBytes(), "[N]abc");
  EXPECT_EQ(Row(1).substr(0, 7), "[N]abc ");
  EXPECT_EQ(door::StopKeys(), "q") << "the handler ran with the stop keys put aside";
}

TEST_F(TextDevice, AStopKeyDropsOutputUntilItIsTaken) {
  door::SetStopKeys("sS");
  CallerSends("S");
  door::Write("hello");
  door::WriteLn(" world");
  EXPECT_EQ(LineBytes(), "h") << "the byte being written when the key came still goes";
  EXPECT_TRUE(door::StopKeyHit());
  EXPECT_EQ(door::WaitStopKey(), 'S');
  EXPECT_TRUE(door::StopKeys().empty());
  door::Write("after");
  EXPECT_EQ(LineBytes(), "after");
}

TEST_F(TextDevice, OtherKeysDuringStoppableOutputAreLost) {
  door::SetStopKeys("s");
  CallerSends("x\x1B[A");
  door::Write("abcd");
  EXPECT_EQ(LineBytes(), "abcd");
  EXPECT_FALSE(door::StopKeyHit());
  EXPECT_TRUE(door::RemoteKeysWaiting().empty());
  EXPECT_TRUE(door::LocalKeysWaiting().empty());
}

TEST_F(TextDevice, StopKeyHitPutsTheKeyBackWhereItCameFrom) {
  door::ExchangeStopKeys("s");
  platform::PushKeys("s");
  EXPECT_TRUE(door::StopKeyHit());
  EXPECT_EQ(door::LocalKeysWaiting(), "s");
  EXPECT_EQ(door::DoorReadKey(), 's');

  CallerSends("\x1B[A");  // Up: its scan code goes with it, not left as a key
  EXPECT_FALSE(door::StopKeyHit());
  EXPECT_TRUE(door::RemoteKeysWaiting().empty());

  door::ExchangeStopKeys({});
  EXPECT_FALSE(door::StopKeyHit());
  CallerSends("k");
  EXPECT_TRUE(door::StopKeyHit()) << "without stop keys any key counts";
  EXPECT_EQ(door::WaitStopKey(), 'k');
}

TEST_F(TextDevice, LineInputEchoesOnBothScreensAndStoresTheLine) {
  platform::PushKeys(std::string("\ba`b\b\x01\0\x48", 8));  // a BS at the start erases nothing
  CallerSends("c\r");
  door::Text line = door::ReadLn();
  EXPECT_EQ(line, "a`c");
  EXPECT_EQ(Visible(LineBytes()), Visible("a`b\b \bc\r\n"));
  EXPECT_EQ(Row(1).substr(0, 4), "a`c ");
  EXPECT_EQ(CursorY(), 2);
}

TEST_F(TextDevice, LineInputStopsTakingCharactersAt126) {
  platform::PushKeys(std::string(130, 'x') + "\b\r");
  door::Text line = door::ReadLn();
  EXPECT_EQ(line, std::string(125, 'x'));
  EXPECT_EQ(LineBytes(), std::string(126, 'x') + "\b \b\r\n");
}

// A prepared text is written through the pipeline once and replayed after:
// written again and again, in turns and after colour changes, it must give
// the caller the bytes and the console the cells that Write gives, on every
// kind of terminal and character set.
TEST_F(TextDevice, PreparedTextsGiveWhatThePipelineGives) {
  const char* texts[] = {
      "`a8:[\x1E],[\x1F],[ENTER]",
      "`a15:[`a7:\x1E`a15:]`a7:,[\x1F],`a8:[ENTER]",
      "`a7:[\x1E],`a15:[`a7:\x1F`a15:]`a7:,[ENTER]",
      "`f14:`b1:caf\x82 ``x`` `h:\xDB\xB0`l:!",
      "plain text \xC4\xC4",
      "`a9:unfinished `q:code",  // not prepared: written as it is
  };
  struct Terminal {
    const char* name;
    void (*use)();
    door::LineCharset charset;
  } terminals[] = {
      {"ANSI, CP437", DoorFixture::UseAnsi, door::LineCharset::kCp437},
      {"ANSI, UTF-8", DoorFixture::UseAnsi, door::LineCharset::kUtf8},
      {"AVATAR", DoorFixture::UseAvatar, door::LineCharset::kCp437},
      {"plain", DoorFixture::UsePlain, door::LineCharset::kCp437},
  };
  // The same writes from the same attributes on a clear screen; returns
  // what the caller got, the attributes left and row 5's cells.
  auto run = [&](void (*write)(std::string_view)) {
    const int y = 5;
    door::SetBothAttrs(0x07);
    door::DoorClrScr();
    door::DoorGotoXY(1, y);
    LineBytes();
    for (int round = 0; round < 3; ++round) {
      for (size_t i = 0; i < std::size(texts); ++i) {
        if (round == 2 && i == 1) door::DoorTextColor(12);
        if (round == 2 && i == 4) door::SetBothAttrs(0x1E);
        door::DoorGotoXY(1 + 4 * static_cast<int>(i), y);
        write(texts[i]);
      }
    }
    std::string got = LineBytes() + "|" + std::to_string(door::CurrentAttr()) + "," +
                      std::to_string(door::RemoteAttr()) + "|" + Row(y) + "|";
    for (int x = 1; x <= 80; ++x) got += static_cast<char>(AttrAt(x, y));
    return got;
  };
  for (const Terminal& t : terminals) {
    SCOPED_TRACE(t.name);
    t.use();
    door::CallOptions options = door::CommandLineOptions();
    options.charset = t.charset;
    door::SetCallOptions(options);
    door::ChooseLineCharset();
    std::string piped = run(door::Write);
    EXPECT_EQ(Visible(run(door::WritePrepared)), Visible(piped));
  }
}

}  // namespace
