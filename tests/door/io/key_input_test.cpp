// Merged key input: the caller's terminal sequences as PC keys, the order of
// local and remote keys, the sysop keys and status pages, the buffer limit,
// the inactivity timeout, and hostile bytes from the line.
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "door/call/ra_records.h"
#include "door/door.h"
#include "door/support/door_fixture.h"
#include "platform/platform.h"

namespace {

using doortest::DoorFixture;
using doortest::HaltCodeOf;
using doortest::Visible;

class KeyInput : public DoorFixture {
 protected:
  // Reads n keys as the application would.
  static std::string ReadKeys(size_t n) {
    std::string keys;
    for (size_t i = 0; i < n; ++i) keys.push_back(static_cast<char>(door::DoorReadKey()));
    return keys;
  }
  // Reads every key that is waiting, polling until neither keyboard has
  // anything left (a poll takes one key from each, and a sysop key is
  // consumed by its poll).
  static std::string DrainKeys() {
    std::string keys;
    for (;;) {
      if (door::DoorKeyPressed()) {
        keys.push_back(static_cast<char>(door::DoorReadKey()));
      } else if (platform::console.keys.empty() && !door::FossilCharReady()) {
        return keys;
      }
    }
  }
};

struct RemoteCase {
  std::string_view sent;
  std::string_view read;
};

constexpr RemoteCase kRemoteKeys[] = {
    {"\x1B[A", {"\0\x48", 2}},
    {"\x1B[B", {"\0\x50", 2}},
    {"\x1B[C", {"\0\x4D", 2}},
    {"\x1B[D", {"\0\x4B", 2}},
    {"\x1B[H", {"\0\x47", 2}},
    {"\x1B[K", {"\0\x4F", 2}},
    {"\x1B[Z", "\x1B[Z"},
    {"\x1Bx", "\x1Bx"},
    {"\x01", {"\0\x73", 2}},
    {"\x03", {"\0\x51", 2}},
    {"\x06", {"\0\x74", 2}},
    {"\x07", {"\0\x53", 2}},
    {"\x12", {"\0\x49", 2}},
    {"\x16", {"\0\x52", 2}},
    {"\x7F", {"\0\x53", 2}},
    {{"\0\x3B", 2}, {"\0\x3B", 2}},
    {"a", "a"},
    {"\r", "\r"},
    {"\x1B[1;5A", "\x1B[1;5A"},
    // VT editing keys, ESC [ F and the cursor keys in application mode.
    {"\x1B[1~", {"\0\x47", 2}},
    {"\x1B[2~", {"\0\x52", 2}},
    {"\x1B[3~", {"\0\x53", 2}},
    {"\x1B[4~", {"\0\x4F", 2}},
    {"\x1B[5~", {"\0\x49", 2}},
    {"\x1B[6~", {"\0\x51", 2}},
    {"\x1B[F", {"\0\x4F", 2}},
    {"\x1BOA", {"\0\x48", 2}},
    {"\x1BOB", {"\0\x50", 2}},
    {"\x1BOC", {"\0\x4D", 2}},
    {"\x1BOD", {"\0\x4B", 2}},
    {"\x1BOH", {"\0\x47", 2}},
    {"\x1BOF", {"\0\x4F", 2}},
    // Sequences the door does not know: their bytes, and the byte that
    // showed them unknown as a key of its own.
    {"\x1B[7~", "\x1B[7~"},
    {"\x1B[5x", "\x1B[5x"},
    {"\x1B[2a", "\x1B[2a"},
    {"\x1BOx", "\x1BOx"},
    {"\x1BO\r", "\x1BO\r"},
    {"\x1B[5\x1B[A", {"\x1B[5\0\x48", 5}},
    {"\x1BO\x1BOA", {"\x1BO\0\x48", 4}},
};

TEST_F(KeyInput, TerminalSequencesBecomePcKeys) {
  for (const RemoteCase& c : kRemoteKeys) {
    CallerSends(c.sent);
    EXPECT_EQ(Visible(ReadKeys(c.read.size())), Visible(c.read)) << Visible(c.sent);
    EXPECT_FALSE(door::DoorKeyPressed()) << Visible(c.sent);
  }
}

// Each byte of a key sent on its own, 2, 20 or 80 ms after the one before,
// with the door polling every millisecond in between: the same keys as
// sent whole. All the keys in one stream, split the same way, as well.
TEST_F(KeyInput, KeysSplitAcrossReadsDecodeTheSame) {
  std::string stream, expected;
  for (const RemoteCase& c : kRemoteKeys) {
    stream += c.sent;
    expected += c.read;
  }
  std::vector<RemoteCase> cases(std::begin(kRemoteKeys), std::end(kRemoteKeys));
  cases.push_back({stream, expected});
  for (int gap_ms : {2, 20, 80}) {
    for (const RemoteCase& c : cases) {
      SCOPED_TRACE(testing::Message() << gap_ms << " ms: " << Visible(c.sent));
      for (size_t i = 0; i < c.sent.size(); ++i) {
        for (int ms = 0; i > 0 && ms < gap_ms; ++ms) {
          AdvanceSeconds(0.001);
          door::DoorKeyPressed();
        }
        CallerSends(c.sent.substr(i, 1));
        door::DoorKeyPressed();
      }
      EXPECT_EQ(Visible(ReadKeys(c.read.size())), Visible(c.read));
      AdvanceSeconds(0.2);
      EXPECT_FALSE(door::DoorKeyPressed());
    }
  }
}

// DEL is Backspace from a UTF-8 terminal; the Del key's sequence stays Del.
TEST_F(KeyInput, DelFromAUtf8TerminalIsBackspace) {
  door::CallOptions options = door::CommandLineOptions();
  options.charset = door::LineCharset::kUtf8;
  door::SetCallOptions(options);
  door::ChooseLineCharset();
  ASSERT_EQ(door::LineCharsetInUse(), door::LineCharset::kUtf8);
  CallerSends("\x7F\x1B[3~\x07");
  EXPECT_EQ(Visible(ReadKeys(5)), Visible({"\b\0\x53\0\x53", 5}));
  EXPECT_FALSE(door::DoorKeyPressed());
}

// ESC O waits no longer than ESC does: past the window it is two keys.
TEST_F(KeyInput, EscOAloneIsTwoKeysAfterTheWindow) {
  CallerSends("\x1BO");
  door::DoorKeyPressed();
  AdvanceSeconds(0.15);
  EXPECT_EQ(Visible(ReadKeys(2)), Visible("\x1BO"));
  CallerSends("A");
  EXPECT_EQ(Visible(ReadKeys(1)), "A");
}

// Past the windows the parts are keys of their own: ESC, then "[" and "A";
// a NUL whose scan code comes too late is dropped.
TEST_F(KeyInput, PartsLaterThanTheWindowsAreKeysOfTheirOwn) {
  CallerSends("\x1B");
  door::DoorKeyPressed();
  AdvanceSeconds(0.15);
  door::DoorKeyPressed();
  CallerSends("[A");
  EXPECT_EQ(Visible(ReadKeys(3)), Visible("\x1B[A"));

  CallerSends(std::string_view("\0", 1));
  door::DoorKeyPressed();
  AdvanceSeconds(0.15);
  door::DoorKeyPressed();
  CallerSends("\x48");
  EXPECT_EQ(Visible(ReadKeys(1)), "H");
  EXPECT_FALSE(door::DoorKeyPressed());
}

TEST_F(KeyInput, ALoneEscapeIsReadAfterAboutATenthOfASecond) {
  CallerSends("\x1B");
  int64_t start = platform::ClockNow();
  EXPECT_EQ(door::DoorReadKey(), 0x1B);
  int64_t waited_ms = (platform::ClockNow() - start) / 1000000;
  EXPECT_GE(waited_ms, 90);
  EXPECT_LE(waited_ms, 200);
}

TEST_F(KeyInput, LocalKeysComeFirstButARemotePairIsNeverSplit) {
  platform::PushKeys("x");
  CallerSends("y");
  EXPECT_EQ(ReadKeys(2), "xy");
  EXPECT_TRUE(door::LastKeyLocal() == false);

  CallerSends("\x1B[A");
  EXPECT_EQ(door::DoorReadKey(), 0);
  platform::PushKeys("x");
  EXPECT_EQ(door::DoorReadKey(), 0x48);
  EXPECT_FALSE(door::LastKeyLocal());
  EXPECT_EQ(door::DoorReadKey(), 'x');
  EXPECT_TRUE(door::LastKeyLocal());
}

TEST_F(KeyInput, WaitKeyInSkipsOtherKeysAndExtendedOnes) {
  CallerSends(std::string("a\x1B[Ab\0\x1C", 7) + "Y");
  EXPECT_EQ(door::DoorWaitKeyIn("YN"), 'Y');
  CallerSends("\x1B[B");
  EXPECT_EQ(door::DoorWaitKeyIn(std::string_view("\0", 1)), 0) << "an extended key counts as 0";
  EXPECT_FALSE(door::DoorKeyPressed());
}

TEST_F(KeyInput, FunctionKeysSelectStatusPagesUnlessLocked) {
  platform::PushKeys(std::string("\0\x3B", 2));  // F1
  EXPECT_FALSE(door::DoorKeyPressed()) << "F1 never reaches the application";
  EXPECT_EQ(door::state.ExitInfo[door::exitinfo::kStatusPage], 1);
  EXPECT_NE(Row(24), std::string(80, ' '));

  platform::PushKeys(std::string("\0\x44", 2));  // F10
  door::DoorKeyPressed();
  EXPECT_EQ(door::state.ExitInfo[door::exitinfo::kStatusPage], 10);
  EXPECT_EQ(Row(24), std::string(80, ' '));

  door::LockStatusKeys(true);
  platform::PushKeys(std::string("\0\x3B", 2));
  EXPECT_FALSE(door::DoorKeyPressed());
  EXPECT_EQ(door::state.ExitInfo[door::exitinfo::kStatusPage], 10);
  EXPECT_EQ(Row(24), std::string(80, ' '));
  EXPECT_EQ(LineBytes(), "") << "status pages never go to the caller";
}

// Every function key, F1 to F10: unlocked it draws its own status page (F10
// none) even over the page already shown; locked it leaves the status rows
// as they are. Either way the key never reaches the application.
TEST_F(KeyInput, EachFunctionKeyDrawsItsPageAndNoneWhenLocked) {
  // Rows 24 and 25, characters and attributes, as video memory holds them.
  auto status_rows = [] {
    return std::string(reinterpret_cast<const char*>(platform::VideoBytes().data()) + 23 * 160,
                       320);
  };
  std::string no_status;
  for (int i = 0; i < 160; ++i) no_status += " \x07";
  auto page = [] { return door::state.ExitInfo[door::exitinfo::kStatusPage]; };
  for (int n = 1; n <= 10; ++n) {
    SCOPED_TRACE(testing::Message() << "F" << n);
    const std::string key{'\0', static_cast<char>(0x3A + n)};

    // The page as the status line draws it, for comparison.
    door::RedrawStatusPage(n);
    const std::string drawn = status_rows();
    if (n < 10) {
      EXPECT_NE(drawn, no_status);
    } else {
      EXPECT_EQ(drawn, no_status);
    }

    // Over the same page with its rows spoilt: drawn again.
    door::LockStatusKeys(false);
    platform::PutChar(0, 23, '!');
    platform::PushKeys(key);
    EXPECT_FALSE(door::DoorKeyPressed());
    EXPECT_EQ(page(), n);
    if (n < 10) {
      EXPECT_EQ(status_rows(), drawn);
    }

    // From another page.
    door::RedrawStatusPage(n == 2 ? 3 : 2);
    platform::PushKeys(key);
    EXPECT_FALSE(door::DoorKeyPressed());
    EXPECT_EQ(page(), n);
    EXPECT_EQ(status_rows(), drawn);

    // Locked: the other page stays.
    door::RedrawStatusPage(n == 2 ? 3 : 2);
    const std::string other = status_rows();
    door::LockStatusKeys(true);
    platform::PushKeys(key);
    EXPECT_FALSE(door::DoorKeyPressed());
    EXPECT_EQ(page(), n == 2 ? 3 : 2);
    EXPECT_EQ(status_rows(), other);
    EXPECT_TRUE(door::LocalKeysWaiting().empty());
  }
  EXPECT_EQ(LineBytes(), "") << "status pages never go to the caller";
}

int handled = 0;
void count_handler() { ++handled; }
// A handler that polls while a second sysop key is waiting.
void polling_handler() {
  ++handled;
  platform::PushKeys(std::string("\0\x10", 2));
  door::DoorKeyPressed();
}

TEST_F(KeyInput, SysopKeysGoToTheirHandlersOnce) {
  handled = 0;
  door::SetSysopKey(0x10, count_handler);
  door::SetSysopKey(0x42, count_handler);  // F8 with a handler
  platform::PushKeys(std::string("\0\x10\0\x42\0\x43\0\x2E", 8));
  EXPECT_EQ(Visible(DrainKeys()), Visible(std::string("\0\x2E", 2)))
      << "F9 without a handler is dropped, ALT-C without one reaches the application";
  EXPECT_EQ(handled, 2);

  handled = 0;
  door::SetSysopKey(0x23, polling_handler);
  platform::PushKeys(std::string("\0\x23", 2));
  EXPECT_TRUE(door::DoorKeyPressed());
  EXPECT_EQ(handled, 1) << "no handler starts inside another";
  EXPECT_EQ(Visible(door::LocalKeysWaiting()), Visible(std::string("\0\x10", 2)));
  EXPECT_TRUE(door::SysopKeysEnabled());
}

TEST_F(KeyInput, KeysFromTheLineNeverReachTheSysopTable) {
  handled = 0;
  door::SetSysopKey(0x48, count_handler);
  CallerSends("\x1B[A");
  EXPECT_EQ(Visible(DrainKeys()), Visible(std::string("\0\x48", 2)));
  EXPECT_EQ(handled, 0);
}

TEST_F(KeyInput, BuffersStopTakingKeysAt250) {
  CallerSends(std::string(300, 'r'));
  platform::PushKeys(std::string(300, 'l'));
  for (int i = 0; i < 400; ++i) door::DoorKeyPressed();
  EXPECT_EQ(door::RemoteKeysWaiting().size(), 250u);
  EXPECT_EQ(door::LocalKeysWaiting().size(), 250u);
  EXPECT_EQ(platform::console.keys.size(), 50u);
  std::string keys = DrainKeys();
  EXPECT_EQ(keys.size(), 600u);
  EXPECT_EQ(keys.find('r'), 300u) << "local keys first";
}

TEST_F(KeyInput, IdleCallerIsWarnedAfterThreeMinutesAndCutOffAfterFour) {
  door::DoorKeyPressed();  // starts the tick counting
  AdvanceSeconds(3 * 60 + 2);
  EXPECT_FALSE(door::DoorKeyPressed());
  EXPECT_EQ(Visible(LineBytes()),
            Visible("You are about to be disconnected for inactivity!\x07\r\n"));

  AdvanceSeconds(62);
  int code = HaltCodeOf([] { door::DoorKeyPressed(); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Visible(LineBytes()), Visible("* User Inactivity Timeout, Disconnecting *\x07\r\n"));
  EXPECT_NE(LogText().find("Keyboard inactivity timeout. User disconnected."), std::string::npos);
  EXPECT_FALSE(door::CarrierDetected()) << "DTR was lowered";
}

TEST_F(KeyInput, AKeyStartsTheIdleTimeAfresh) {
  door::DoorKeyPressed();
  AdvanceSeconds(2 * 60 + 50);
  CallerSends("k");
  EXPECT_TRUE(door::DoorKeyPressed());
  EXPECT_EQ(door::DoorReadKey(), 'k');
  AdvanceSeconds(2 * 60 + 50);
  door::DoorKeyPressed();
  EXPECT_EQ(LineBytes(), "");
}

TEST_F(KeyInput, APollAfterFiveIdleMinutesNeitherWarnsNorHangsUp) {
  door::DoorKeyPressed();
  AdvanceSeconds(5 * 60 + 10);
  EXPECT_EQ(HaltCodeOf([] { door::DoorKeyPressed(); }), -1);
  AdvanceSeconds(65);
  EXPECT_EQ(HaltCodeOf([] { door::DoorKeyPressed(); }), -1);
  EXPECT_EQ(LineBytes(), "");
}

TEST_F(KeyInput, ACallerStuckAfterEscBracketIsStillTimedOut) {
  door::DoorKeyPressed();
  CallerSends("\x1B[");
  int code = HaltCodeOf([] { door::DoorReadKey(); });
  EXPECT_EQ(code, 0);
  std::string got = LineBytes();
  EXPECT_NE(got.find("You are about to be disconnected"), std::string::npos);
  EXPECT_NE(got.find("Inactivity Timeout"), std::string::npos);
}

// Hostile bytes from the line end in a marker; whatever came before, the
// marker must come out as the last two keys and the door must not stop.
TEST_F(KeyInput, HostileBytesFromTheLineNeverStopTheDoor) {
  std::mt19937 rng(20240305);
  std::string random(4000, '\0');
  for (char& c : random) c = static_cast<char>(rng() & 0xFF);
  const std::string hostile[] = {
      random,
      std::string(5000, '\xFF'),
      "\x1B[" + std::string(3000, '7'),
      "\x1B[" + std::string(3000, ';'),
      std::string("\x1B", 1),
      std::string("\x1B[", 2),
  };
  for (const std::string& bytes : hostile) {
    CallerSends(bytes + "..OK");
    std::string keys;
    for (int round = 0; round < 100 && (keys.size() < 2 || keys.substr(keys.size() - 2) != "OK");
         ++round) {
      keys += DrainKeys();
      platform::FossilService();
    }
    ASSERT_GE(keys.size(), 2u) << Visible(bytes.substr(0, 20));
    EXPECT_EQ(keys.substr(keys.size() - 2), "OK") << Visible(bytes.substr(0, 20));
    EXPECT_FALSE(door::DoorKeyPressed());
  }
}

TEST_F(KeyInput, ANulAtTheVeryEndIsDropped) {
  CallerSends(std::string("ab\0", 3));
  EXPECT_EQ(DrainKeys(), "ab");
  AdvanceSeconds(0.2);  // past the wait for its scan code
  EXPECT_FALSE(door::DoorKeyPressed());
  EXPECT_TRUE(door::RemoteKeysWaiting().empty());
  CallerSends("OK");
  EXPECT_EQ(DrainKeys(), "OK");
}

TEST_F(KeyInput, DefaultTimeWarnings) {
  door::DefaultTimeWarningHook(2);
  EXPECT_EQ(Visible(LineBytes()), Visible("WARNING -- Time remaining: 2 minutes!\x07\r\n"));
  door::DefaultTimeWarningHook(4);
  EXPECT_EQ(LineBytes(), "");
  door::DefaultTimeWarningHook(0);
  EXPECT_EQ(LineBytes(), "Sorry, daily time limit exceeded -- call back tomorrow.\r\n");
}

TEST_F(KeyInput, LocalCallsReadTheKeyboardOnly) {
  GoLocal();
  platform::PushKeys("q");
  EXPECT_EQ(door::DoorReadKey(), 'q');
  EXPECT_TRUE(door::LastKeyLocal());
}

}  // namespace
