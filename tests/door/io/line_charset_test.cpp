// The caller's line in UTF-8: which bytes are glyphs (for every byte, in
// text and inside sequences, against what the local screen draws), the
// bytes the caller then receives, the keys decoded from what the caller
// types, the start-up question of auto, and who keeps code page 437.
#include <gtest/gtest.h>

#include <string>

#include "door/call/ra_records.h"
#include "door/door.h"
#include "door/support/door_fixture.h"
#include "platform/platform.h"

namespace {

using door::LineCharset;
using doortest::DoorFixture;
using doortest::Visible;

class LineCharsetTest : public DoorFixture {
 protected:
  static void UseUtf8() {
    door::CallOptions options = door::CommandLineOptions();
    options.charset = LineCharset::kUtf8;
    door::SetCallOptions(options);
    door::ChooseLineCharset();
    ASSERT_EQ(door::LineCharsetInUse(), LineCharset::kUtf8);
  }
  // Every key the door has from its terminals now.
  static std::string KeysNow() {
    std::string keys;
    while (door::DoorKeyPressed()) keys.push_back(static_cast<char>(door::DoorReadKey()));
    return keys;
  }
  static std::string Utf8Of(uint8_t b) {
    std::string out;
    platform::AppendUtf8(out, platform::Cp437Glyph(b));
    return out;
  }
};

// What the local screen does with b after prefix: true when it draws b in
// the cell at the cursor and moves on by one, the way a glyph is written.
bool local_screen_draws(std::string_view prefix, uint8_t b) {
  platform::ResetConsole();
  door::ResetAnsiLocal();
  uint8_t fill = b ^ 1;  // a cell that cannot already hold b
  for (int i = 0; i < platform::kScreenCells; ++i)
    platform::PutCell(i, {fill, platform::CellAt(i).attr});
  platform::GotoXY(10, 10);
  for (char c : prefix) door::AnsiLocal(static_cast<uint8_t>(c));
  int x = platform::console.cursor_x, y = platform::console.cursor_y;
  door::AnsiLocal(b);
  return platform::CellAt(x, y).ch == b && platform::console.cursor_x == x + 1 &&
         platform::console.cursor_y == y;
}

struct Context {
  const char* what;
  std::string prefix;
  bool text;  // the next byte is text, not part of a sequence
};

TEST_F(LineCharsetTest, GlyphDecisionForEveryByteAgreesWithTheLocalScreen) {
  const Context contexts[] = {
      {"plain text", "", true},
      {"after a finished sequence", "\x1B[1;33m", true},
      {"after a parameter past 255 ended the sequence", "\x1B[256", true},
      {"after a final byte with no meaning", "\x1B[5z", true},
      {"after ESC", "\x1B", false},
      {"after ESC [", "\x1B[", false},
      {"among the parameters", "\x1B[12;3", false},
      {"after a private-mode mark", "\x1B[?", false},
      {"past the 100th parameter", "\x1B[" + std::string(100, ';'), false},
  };
  for (const Context& c : contexts) {
    for (int b = 0; b < 256; ++b) {
      // BEL, BS, LF, CR and ESC are acted on; every other byte of text is
      // drawn; nothing inside a sequence is.
      bool acted_on = b == 0x07 || b == 0x08 || b == 0x0A || b == 0x0D || b == 0x1B;
      bool want = c.text && !acted_on;
      door::AnsiScanner scan;
      for (char p : c.prefix) door::ScanAnsi(scan, static_cast<uint8_t>(p));
      EXPECT_EQ(door::DrawnAsGlyph(scan, static_cast<uint8_t>(b)), want)
          << c.what << ", byte " << b;
      EXPECT_EQ(local_screen_draws(c.prefix, static_cast<uint8_t>(b)), want)
          << c.what << ", byte " << b;
    }
  }
}

TEST_F(LineCharsetTest, GlyphsGoOutAsUtf8AndEverythingElseAsItIs) {
  UseUtf8();
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Hello", "Hello"},
      {"\x1E\x1F", "▲▼"},                                 // the key prompt's arrows
      {"\x10\x11\x03\x09\x0C\x16\x19", "►◄♥○♀▬↓"},        // the rest of the control range
      {"\xC4\xB3\xDA\xBF\xB0\xB1\xB2\xDB", "─│┌┐░▒▓█"},   // box and block characters
      {"\x82\xE1\xAB\x81\x9B", "éß½ü¢"},                  // letters and signs
      {std::string_view("\x00\x7F\xFF", 3), " ⌂\u00A0"},  // NUL shows a blank
      {"\r\n\b\x07", "\r\n\b\x07"},                       // acted on
      {"\x1B[1;33m\x1E\x1B[2J\x1B[10;5H", "\x1B[1;33m▲\x1B[2J\x1B[10;5H"},
      {"\x1B[\xC4\xC4", "\x1B[\xC4─"},  // a final byte stays a byte
      {"\x1B[256A", "\x1B[256A"},       // the A is text, and ASCII
  };
  for (const auto& [sent, got] : cases) {
    door::RestartLineScan();
    door::FossilSendString(sent);
    EXPECT_EQ(LineBytes(), got) << Visible(sent);
  }
  // Every byte of text: the UTF-8 of its glyph, the four acted-on bytes
  // themselves; through single characters and a batch alike.
  std::string all, want;
  for (int b = 0; b < 256; ++b) {
    if (b == 0x1B) continue;
    all.push_back(static_cast<char>(b));
    want += platform::ConsoleActsOn(static_cast<uint8_t>(b)) ? std::string(1, static_cast<char>(b))
                                                             : Utf8Of(static_cast<uint8_t>(b));
  }
  door::FossilSendString(all);
  EXPECT_EQ(LineBytes(), want);
  door::BeginLineBatch();
  for (char c : all) door::FossilSendChar(static_cast<uint8_t>(c));
  door::EndLineBatch();
  EXPECT_EQ(LineBytes(), want);
}

TEST_F(LineCharsetTest, ASequenceSplitOverWritesStaysWhole) {
  UseUtf8();
  door::FossilSendString("\x1B[1");
  door::FossilSendString(";3");
  door::FossilSendString("3m\x1E\x1B");
  door::FossilSendChar('[');
  door::FossilSendChar('K');
  door::FossilSendChar(0x1F);
  EXPECT_EQ(LineBytes(), "\x1B[1;33m▲\x1B[K▼");
}

// The door's whole output pipeline for an ANSI caller: the bytes that
// neither the AVATAR filter nor the code interpreter take reach the caller
// as their glyphs, while the sysop's screen holds the bytes themselves.
TEST_F(LineCharsetTest, TheOutputPipelineSendsTheGlyphsOfWhatTheLocalScreenHolds) {
  UseUtf8();
  const std::string taken = std::string("\x01\x06\x07\x0B\x0C\x16\x17\x18\x19\x1A\x1B`", 12);
  std::string text, want;
  for (int b = 0x20; b < 0x100; ++b) {  // the printable range first: one row of 80 at a time
    if (taken.find(static_cast<char>(b)) != std::string::npos) continue;
    text.push_back(static_cast<char>(b));
    want += Utf8Of(static_cast<uint8_t>(b));
  }
  for (int b = 0; b < 0x20; ++b) {
    if (taken.find(static_cast<char>(b)) != std::string::npos ||
        platform::ConsoleActsOn(static_cast<uint8_t>(b)))
      continue;
    text.push_back(static_cast<char>(b));
    want += Utf8Of(static_cast<uint8_t>(b));
  }
  door::DoorClrScr();
  LineBytes();
  door::Write(text);
  EXPECT_EQ(LineBytes(), want);
  for (size_t i = 0; i < text.size(); ++i)
    ASSERT_EQ(CharAt(static_cast<int>(i % 80) + 1, static_cast<int>(i / 80) + 1),
              static_cast<uint8_t>(text[i]))
        << i;
}

struct ChoiceCase {
  const char* what;
  LineCharset option;
  void (*terminal)();
  bool local;
  LineCharset chosen;
};

TEST_F(LineCharsetTest, OnlyAnsiCallersOnALineAreTranslated) {
  const ChoiceCase cases[] = {
      {"ANSI, utf8", LineCharset::kUtf8, DoorFixture::UseAnsi, false, LineCharset::kUtf8},
      {"ANSI, cp437", LineCharset::kCp437, DoorFixture::UseAnsi, false, LineCharset::kCp437},
      {"AVATAR, utf8", LineCharset::kUtf8, DoorFixture::UseAvatar, false, LineCharset::kCp437},
      {"AVATAR, auto", LineCharset::kAuto, DoorFixture::UseAvatar, false, LineCharset::kCp437},
      {"plain, utf8", LineCharset::kUtf8, DoorFixture::UsePlain, false, LineCharset::kCp437},
      {"plain, auto", LineCharset::kAuto, DoorFixture::UsePlain, false, LineCharset::kCp437},
      {"local, auto", LineCharset::kAuto, DoorFixture::UseAnsi, true, LineCharset::kCp437},
  };
  for (const ChoiceCase& c : cases) {
    c.terminal();
    door::state.LocalMode = c.local;
    door::CallOptions options = door::CommandLineOptions();
    options.charset = c.option;
    door::SetCallOptions(options);
    door::ChooseLineCharset();
    EXPECT_EQ(door::LineCharsetInUse(), c.chosen) << c.what;
    door::state.LocalMode = false;
    door::FossilSendString("\xC4\x1E");
    // Nothing was asked, and what is not translated goes out as it is.
    EXPECT_EQ(LineBytes(), c.chosen == LineCharset::kUtf8 ? "─▲" : "\xC4\x1E") << c.what;
  }
}

TEST_F(LineCharsetTest, TypedCharactersBecomeTheirCp437Bytes) {
  UseUtf8();
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"é", "\x82"},
      {"ß½", "\xE1\xAB"},
      {"─│╬█", "\xC4\xB3\xCE\xDB"},
      {"\u00A0", "\xFF"},
      {"a€b", "ab"},  // no glyph in CP437
      {"x😀y", "xy"},  // four bytes, no glyph
      {"☺♪←⌂", ""},   // glyphs of the control range would be keys
      {"\x80"
       "a",
       "a"},  // a stray continuation byte
      {"\xBF\xBF"
       "é",
       "\x82"},
      {"\xC3"
       "a",
       "a"},  // cut off by an ASCII key
      {"\xE2\x94"
       "b",
       "b"},
      {"\xC3\xC3\xA9", "\x82"},  // cut off by the next character
      {"\xC3\r", "\r"},
      {"\xC3\x1B[A", std::string_view("\0\x48", 2)},  // cut off by an arrow key
      {"\xC0\xAF"
       "c",
       "c"},  // overlong forms
      {"\xE0\x80\xAF"
       "d",
       "d"},
      {"\xF0\x80\x80\xAF"
       "e",
       "e"},
      {"\xED\xA0\x80"
       "f",
       "f"},  // a surrogate
      {"\xF4\x90\x80\x80"
       "g",
       "g"},  // past the last code point
      {"\xF8\xFE\xFF"
       "h",
       "h"},  // bytes UTF-8 never uses
  };
  for (const auto& [typed, keys] : cases) {
    CallerSends(typed);
    EXPECT_EQ(Visible(KeysNow()), Visible(keys)) << Visible(typed);
  }
}

TEST_F(LineCharsetTest, ACharacterSplitAcrossReadsAtEveryPosition) {
  UseUtf8();
  const std::string typed =
      "aé─ß😀½\xC3"
      "b";
  const std::string keys =
      "a\x82\xC4\xE1\xAB"
      "b";
  for (size_t split = 0; split <= typed.size(); ++split) {
    CallerSends(typed.substr(0, split));
    std::string got = KeysNow();
    CallerSends(typed.substr(split));
    got += KeysNow();
    EXPECT_EQ(Visible(got), Visible(keys)) << "split at " << split;
  }
  // One byte at a time, each read before the next comes.
  std::string got;
  for (char c : typed) {
    CallerSends(std::string(1, c));
    got += KeysNow();
  }
  EXPECT_EQ(Visible(got), Visible(keys));
}

// What auto writes: the character-set question, then the wrap question.
const std::string kProbe = "\r\xC3\xA9\x1B[6n\r\x1B[79C \x1B[6n";

struct ProbeCase {
  const char* what;
  std::string_view answer;  // sent by the caller's terminal before the door asks
  LineCharset chosen;
  std::string_view keys;  // read afterwards
};

TEST_F(LineCharsetTest, AutoAsksTheTerminalWhereItsCursorIs) {
  const ProbeCase cases[] = {
      {"UTF-8: one cell", "\x1B[5;2R", LineCharset::kUtf8, ""},
      {"bytes: two cells", "\x1B[5;3R", LineCharset::kCp437, ""},
      {"keys around the answer", "x\x1B[12;2Ry", LineCharset::kUtf8, "xy"},
      {"UTF-8 typed before the answer", "\xC3\xA9\x1B[1;2R", LineCharset::kUtf8, "\x82"},
      {"bytes typed before the answer", "\x82\x1B[1;3R", LineCharset::kCp437, "\x82"},
      {"a broken answer is keys", "\x1B[5;R", LineCharset::kCp437, "\x1B[5;R"},
  };
  for (const ProbeCase& c : cases) {
    door::CallOptions options = door::CommandLineOptions();
    options.charset = LineCharset::kAuto;
    door::SetCallOptions(options);
    CallerSends(c.answer);
    door::ChooseLineCharset();
    EXPECT_EQ(door::LineCharsetInUse(), c.chosen) << c.what;
    EXPECT_EQ(LineBytes(), kProbe + "\r  \r") << c.what;
    EXPECT_EQ(Visible(KeysNow()), Visible(c.keys)) << c.what;
  }
}

struct WrapCase {
  const char* what;
  std::string_view answer;
  LineCharset chosen;
  bool late;
  std::string_view erase;  // after the probe
};

TEST_F(LineCharsetTest, AutoAsksWhereTheCursorIsAfterColumnEighty) {
  const WrapCase cases[] = {
      {"UTF-8, late", "\x1B[5;2R\x1B[5;80R", LineCharset::kUtf8, true, "\r  \r"},
      {"UTF-8, at once", "\x1B[5;2R\x1B[6;1R", LineCharset::kUtf8, false, "\x1B[A\r  \r"},
      {"bytes, late", "\x1B[5;3R\x1B[5;80R", LineCharset::kCp437, true, "\r  \r"},
      {"past column 80", "\x1B[5;2R\x1B[5;81R", LineCharset::kUtf8, true, "\r  \r"},
      {"bytes, at once", "\x1B[25;3R\x1B[25;1R", LineCharset::kCp437, false, "\x1B[A\r  \r"},
  };
  for (const WrapCase& c : cases) {
    door::CallOptions options = door::CommandLineOptions();
    options.charset = LineCharset::kAuto;
    door::SetCallOptions(options);
    CallerSends(c.answer);
    door::ChooseLineCharset();
    EXPECT_EQ(door::LineCharsetInUse(), c.chosen) << c.what;
    EXPECT_EQ(door::LineWrapsLate(), c.late) << c.what;
    EXPECT_EQ(Visible(LineBytes()), Visible(kProbe + std::string(c.erase))) << c.what;
  }
}

// After a character in column 80, a late-wrapping terminal's cursor is put
// where the local one is before anything that moves or acts on it; a
// character that follows needs nothing.
TEST_F(LineCharsetTest, TheCursorIsPlacedAfterColumnEighty) {
  door::CallOptions options = door::CommandLineOptions();
  options.charset = LineCharset::kAuto;
  door::SetCallOptions(options);
  CallerSends("\x1B[5;3R\x1B[5;80R");
  door::ChooseLineCharset();
  ASSERT_TRUE(door::LineWrapsLate());
  LineBytes();
  door::DoorGotoXY(1, 3);
  LineBytes();
  door::Write(std::string(80, '\xC4'));
  door::Write("x");
  door::Write(std::string(78, '-') + "\xC4\r\n");
  door::DoorGotoXY(30, 6);
  EXPECT_EQ(Visible(LineBytes()), Visible(std::string(80, '\xC4') + "x" + std::string(78, '-') +
                                          "\xC4\x1B[5;1H\r\n\x1B[29C"));
  EXPECT_EQ(platform::WhereY(), 6);
}

TEST_F(LineCharsetTest, AutoWithoutAnAnswerIsCp437AfterHalfASecond) {
  door::CallOptions options = door::CommandLineOptions();
  options.charset = LineCharset::kAuto;
  door::SetCallOptions(options);
  int64_t start = platform::ClockNow();
  door::ChooseLineCharset();
  int64_t waited = platform::ClockNow() - start;
  EXPECT_EQ(door::LineCharsetInUse(), LineCharset::kCp437);
  EXPECT_GE(waited, 500 * 1000000LL);
  EXPECT_LT(waited, 600 * 1000000LL);
  EXPECT_EQ(LineBytes(), kProbe + "\r  \r");
  // A terminal that hangs up meanwhile is not waited for.
  CallerHangsUp();
  start = platform::ClockNow();
  door::ChooseLineCharset();
  EXPECT_EQ(door::LineCharsetInUse(), LineCharset::kCp437);
  EXPECT_LT(platform::ClockNow() - start, 100 * 1000000LL);
}

TEST_F(LineCharsetTest, StatusPageOneNamesUtf8) {
  door::RedrawStatusPage(1);
  std::string cp437_row = Row(25);
  EXPECT_EQ(cp437_row.substr(43, 6), "[ANSI]");
  EXPECT_EQ(cp437_row.substr(49, 10), std::string(10, ' '));
  UseUtf8();
  door::RedrawStatusPage(1);
  std::string want = cp437_row;
  want.replace(50, 7, "[UTF-8]");
  EXPECT_EQ(Row(25), want);
}

}  // namespace
