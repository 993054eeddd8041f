// Hostile bytes through the AVATAR filter, the code interpreter and the
// local ANSI interpreter, and both ways through a UTF-8 line: random bytes, 0FFh floods, ESC [ with endless
// digits or semicolons, broken AVATAR and backquote codes, a NUL at the very
// end, from the program's writes and from a display file. Nothing may crash,
// hang or leave an interpreter stuck: after the noise, a marker written to
// the door must come out on the screen. The seeds are fixed, so every run
// sees the same bytes; the build also runs this under AddressSanitizer and
// UndefinedBehaviorSanitizer.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "door/door.h"
#include "platform/platform.h"
#include "support/door_fixture.h"

namespace {

constexpr uint32_t kSeeds[] = {1, 7, 1990, 424242};
constexpr size_t kNoiseBytes = 40000;
constexpr std::string_view kMarker = "FUZZ OK";

// Bytes left out of the noise because they act on the world rather than on
// the screen: Ctrl-A waits for Enter, Ctrl-W waits a second, and "/", "\"
// and "." would let a display-file code name a real file or directory.
constexpr std::string_view kAlwaysBanned = "\x01\x17/\\.";

class Noise {
 public:
  explicit Noise(uint32_t seed) : rng_(seed) {}

  std::string Make(size_t size, std::string_view banned) {
    std::string out;
    while (out.size() < size) Piece(out);
    out.resize(size);
    for (char& c : out)
      if (banned.find(c) != std::string_view::npos ||
          kAlwaysBanned.find(c) != std::string_view::npos)
        c = 'z';
    return out;
  }

 private:
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  char Byte() { return static_cast<char>(Pick(256)); }
  char Digit() { return static_cast<char>('0' + Pick(10)); }
  char OneOf(std::string_view set) {
    return set[static_cast<size_t>(Pick(static_cast<int>(set.size())))];
  }

  void Piece(std::string& out) {
    switch (Pick(14)) {
      case 0:  // plain random bytes
        for (int i = Pick(64); i >= 0; --i) out += Byte();
        break;
      case 1:  // an 0FFh flood
        out.append(static_cast<size_t>(Pick(3000)), '\xFF');
        break;
      case 2:  // ESC [ and a long run of digits
        out += "\x1B[";
        out.append(static_cast<size_t>(Pick(5000)), Digit());
        out += Byte();
        break;
      case 3:  // ESC [ and a long run of semicolons
        out += "\x1B[";
        out.append(static_cast<size_t>(Pick(3000)), ';');
        out += OneOf("mHJKABCDLMsu");
        break;
      case 4: {  // a plausible ANSI sequence with odd numbers
        out += "\x1B[";
        for (int i = Pick(6); i >= 0; --i) out += std::to_string(Pick(300)) + (Pick(3) ? ";" : "");
        out += OneOf("mHfJKABCDLMsunR@Phl?=x");
        break;
      }
      case 5: {  // an AVATAR command with random arguments, often cut short
        out += '\x16';
        out += static_cast<char>(Pick(0x1B));
        for (int i = Pick(8); i > 0; --i) out += Byte();
        break;
      }
      case 6: {  // AVATAR repeats and patterns
        if (Pick(2)) {
          out += '\x19';
          out += Byte();
          out += Byte();
        } else {
          int n = Pick(256);
          out += "\x16\x19";
          out += static_cast<char>(n);
          for (int i = Pick(n + 5); i > 0; --i) out += Byte();
        }
        break;
      }
      case 7: {  // a backquote code, good or broken
        out += '`';
        out += OneOf("aAbBcdDeEfFgGhHlLsSxXyYzZ`:1+");
        for (int i = Pick(14); i > 0; --i) out += OneOf("0123456789+-,,:`q");
        if (Pick(2)) out += ':';
        break;
      }
      case 8:  // Ctrl-F codes
        out += '\x06';
        out += Byte();
        break;
      case 9:  // Ctrl-K codes, with their captures
        out += '\x0B';
        out += OneOf("12ABCDEFGHIJMNOPRSVWX[\\]!q");
        for (int i = Pick(6); i > 0; --i) out += Pick(4) ? Digit() : Byte();
        if (Pick(3) == 0) out += '|';
        break;
      case 10:  // Ctrl-X commands (the BBS allows none here)
        out += '\x18';
        for (int i = Pick(20); i > 0; --i) out += Byte();
        out += '|';
        break;
      case 11:  // form feeds and line ends
        out += OneOf("\x0C\r\n\b\a\t");
        break;
      case 12:  // ordinary text
        for (int i = Pick(100); i > 0; --i) out += static_cast<char>(' ' + Pick(95));
        break;
      default:  // a NUL
        out += '\0';
        break;
    }
  }

  std::mt19937 rng_;
};

// Whatever is still pending after the noise: 260 bytes end any AVATAR
// sequence, "Z" ends a backquote code, a Ctrl-F or Ctrl-K code, an ANSI
// sequence and the short captures, "|" the name and command captures.
const std::string kSettle = std::string(260, 'Z') + "|Z\r\n";

class HostileBytes : public doortest::DoorFixture {
 protected:
  static void ExpectSaneConsole() {
    const platform::Console& c = platform::console;
    ASSERT_EQ(c.win_left, 1);
    ASSERT_EQ(c.win_top, 1);
    ASSERT_EQ(c.win_right, 80);
    ASSERT_EQ(c.win_bottom, 25);
    ASSERT_GE(c.cursor_x, 0);
    ASSERT_LT(c.cursor_x, 80);
    ASSERT_GE(c.cursor_y, 0);
    ASSERT_LT(c.cursor_y, 25);
  }
  static void ExpectMarkerOnCursorRow() {
    EXPECT_EQ(Row(CursorY()).substr(0, kMarker.size()), kMarker);
  }
  // Writes the noise through the door in uneven pieces, checking the
  // console after each; drain: read the caller's line as it goes.
  void WriteNoise(const std::string& noise, bool drain) {
    std::mt19937 cut(static_cast<uint32_t>(noise.size()));
    for (size_t at = 0; at < noise.size();) {
      size_t n = std::uniform_int_distribution<size_t>(1, 700)(cut);
      door::Write(std::string_view(noise).substr(at, n));
      at += n;
      if (drain) LineBytes();
      ExpectSaneConsole();
      if (HasFatalFailure()) return;
    }
    door::Write(std::string(1, '\0'));  // a NUL at the very end
  }
};

TEST_F(HostileBytes, AvatarFilterAndAnsiInterpreterAlone) {
  for (uint32_t seed : kSeeds) {
    SCOPED_TRACE(seed);
    door::ResetEmulation();
    std::string noise = Noise(seed).Make(kNoiseBytes, "");
    for (size_t i = 0; i < noise.size(); ++i) {
      for (char t : door::AvatarFilter(static_cast<uint8_t>(noise[i])))
        door::AnsiLocal(static_cast<uint8_t>(t));
      if (i % 2048 == 0) {
        LineBytes();
        ExpectSaneConsole();
        if (HasFatalFailure()) return;
      }
    }
    for (char c : kSettle + std::string(kMarker))
      for (char t : door::AvatarFilter(static_cast<uint8_t>(c)))
        door::AnsiLocal(static_cast<uint8_t>(t));
    LineBytes();
    ExpectMarkerOnCursorRow();
  }
}

TEST_F(HostileBytes, WholePipelineOnTheLine) {
  for (uint32_t seed : kSeeds) {
    SCOPED_TRACE(seed);
    // Ctrl-K X would hang up the line and end the call: no X here.
    WriteNoise(Noise(seed).Make(kNoiseBytes, "Xx"), true);
    if (HasFatalFailure()) return;
    door::Write(kSettle + std::string(kMarker));
    std::string line = LineBytes();
    EXPECT_NE(line.find(kMarker), std::string::npos);
    ExpectMarkerOnCursorRow();
  }
}

// A caller on UTF-8: the noise goes out translated, and noise typed on the
// line (broken and cut-off characters among real ones) leaves the keys
// after it intact.
TEST_F(HostileBytes, BothWaysOnAUtf8Line) {
  door::CallOptions options = door::CommandLineOptions();
  options.charset = door::LineCharset::kUtf8;
  door::SetCallOptions(options);
  door::ChooseLineCharset();
  ASSERT_EQ(door::LineCharsetInUse(), door::LineCharset::kUtf8);
  const std::string_view fragments[] = {"\xC3",         "\xA9", "\xE2\x94", "\x80",
                                        "\xF0\x9F\x98", "é",    "─"};
  for (uint32_t seed : kSeeds) {
    SCOPED_TRACE(seed);
    WriteNoise(Noise(seed).Make(kNoiseBytes, "Xx"), true);
    if (HasFatalFailure()) return;
    door::Write(kSettle + std::string(kMarker));
    EXPECT_NE(LineBytes().find(kMarker), std::string::npos);
    ExpectMarkerOnCursorRow();

    std::mt19937 pick(seed);
    std::string typed = Noise(seed ^ 0xC3C3).Make(kNoiseBytes / 4, "");
    for (size_t at = 0; at < typed.size(); at += 97)
      typed.insert(at, fragments[pick() % std::size(fragments)]);
    std::string keys;
    for (size_t at = 0; at < typed.size(); at += 500) {
      CallerSends(std::string_view(typed).substr(at, 500));
      while (door::DoorKeyPressed()) keys.push_back(static_cast<char>(door::DoorReadKey()));
    }
    // CRs end whatever sequence the noise left open; then the marker.
    CallerSends(
        "\r\r\r\xC3"
        "FUZZ \xE2\x94OK\r");
    while (door::DoorKeyPressed()) keys.push_back(static_cast<char>(door::DoorReadKey()));
    ASSERT_GE(keys.size(), 8u);
    EXPECT_EQ(doortest::Visible(keys.substr(keys.size() - 8)), "FUZZ OK<0D>");
  }
}

TEST_F(HostileBytes, WholePipelineInALocalCall) {
  GoLocal();
  for (auto terminal : {UseAnsi, UseAvatar, UsePlain}) {
    terminal();
    for (uint32_t seed : kSeeds) {
      SCOPED_TRACE(seed);
      WriteNoise(Noise(seed ^ 0x5A5A).Make(kNoiseBytes, ""), false);
      if (HasFatalFailure()) return;
      door::Write(kSettle + std::string(kMarker));
      ExpectMarkerOnCursorRow();
    }
  }
}

TEST_F(HostileBytes, DisplayFileOfNoise) {
  GoLocal();
  UsePlain();
  for (uint32_t seed : kSeeds) {
    SCOPED_TRACE(seed);
    {
      std::ofstream out(Dir() + "NOISE.ASC", std::ios::binary);
      out << Noise(seed + 99).Make(kNoiseBytes, "") << '\0';
    }
    EXPECT_EQ(door::ShowDisplayFile("NOISE", "", false).end, door::DisplayEnd::kShown);
    ExpectSaneConsole();
    if (HasFatalFailure()) return;
    door::Write(kSettle + std::string(kMarker));
    ExpectMarkerOnCursorRow();
  }
}

}  // namespace
