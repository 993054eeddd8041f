// Terminal key sequences to PC keys: whole sequences, the same split into
// single bytes, and what a pause after a partial sequence means.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace platform;
using std::string_literals::operator""s;

constexpr int64_t kMs = 1000000;

struct KeyCase {
  std::string sent;
  std::string keys;
};

const KeyCase kKeys[] = {
    {"a", "a"},
    {"Z9 ", "Z9 "},
    {"\r", "\r"},
    {"\x7f", "\b"},
    {"\x03", "\x03"},
    // Arrows, normal and application mode.
    {"\x1b[A", "\0\x48"s},
    {"\x1b[B", "\0\x50"s},
    {"\x1b[C", "\0\x4d"s},
    {"\x1b[D", "\0\x4b"s},
    {"\x1bOA", "\0\x48"s},
    {"\x1bOD", "\0\x4b"s},
    // Editing keys in xterm, vt and linux console forms.
    {"\x1b[H", "\0\x47"s},
    {"\x1bOH", "\0\x47"s},
    {"\x1b[1~", "\0\x47"s},
    {"\x1b[7~", "\0\x47"s},
    {"\x1b[F", "\0\x4f"s},
    {"\x1b[4~", "\0\x4f"s},
    {"\x1b[8~", "\0\x4f"s},
    {"\x1b[5~", "\0\x49"s},
    {"\x1b[6~", "\0\x51"s},
    {"\x1b[2~", "\0\x52"s},
    {"\x1b[3~", "\0\x53"s},
    {"\x1b[E", "\0\x4c"s},
    {"\x1b[G", "\0\x4c"s},
    // Function keys.
    {"\x1bOP", "\0\x3b"s},
    {"\x1bOS", "\0\x3e"s},
    {"\x1b[11~", "\0\x3b"s},
    {"\x1b[[A", "\0\x3b"s},
    {"\x1b[[E", "\0\x3f"s},
    {"\x1b[15~", "\0\x3f"s},
    {"\x1b[17~", "\0\x40"s},
    {"\x1b[21~", "\0\x44"s},
    {"\x1b[23~", "\0\x85"s},
    {"\x1b[24~", "\0\x86"s},
    // Modifiers.
    {"\x1b[Z", "\0\x0f"s},
    {"\x1b[1;5D", "\0\x73"s},
    {"\x1b[1;5C", "\0\x74"s},
    {"\x1b[5;5~", "\0\x84"s},
    {"\x1b[6;5~", "\0\x76"s},
    {"\x1b[1;5H", "\0\x77"s},
    {"\x1b[1;5F", "\0\x75"s},
    {"\x1bOd", "\0\x73"s},
    {"\x1b[5^", "\0\x84"s},
    {"\x1b[2$k", "\0\x52k"s},
    // Ctrl-@ sends NUL: an extended key, never a lone 0 that would pair
    // with the next key.
    {"\0a"s,
     "\0\x03"
     "a"s},
    {"\x1b[1;3P", "\0\x68"s},
    {"\x1b[21;3~", "\0\x71"s},
    {"\x1b[1;2P", "\0\x54"s},
    {"\x1b[15;5~", "\0\x62"s},
    {"\x1b[1;2A", "\0\x48"s},
    // Alt with a letter or digit, as ESC first or with the meta bit.
    {"\x1bq", "\0\x10"s},
    {"\x1bH", "\0\x23"s},
    {"\x1bh", "\0\x23"s},
    {"\x1b"
     "a",
     "\0\x1e"s},
    {"\x1bm", "\0\x32"s},
    {"\x1b"
     "1",
     "\0\x78"s},
    {"\x1b"
     "0",
     "\0\x81"s},
    {"\x1b=", "\0\x83"s},
    {"\xf1\x1b[A", "\0\x10\0\x48"s},
    // UTF-8 to CP437; a glyph CP437 lacks is dropped.
    {"\xc3\xa9", "\x82"},
    {"\xe2\x96\xb2", "\x1e"},
    {"\xe2\x94\x80", "\xc4"},
    {"\xc2\xa0", "\xff"},
    {"\xe2\x82\xac"
     "x",
     "x"},
    // ESC before a key that has no Alt form is ESC, then that key.
    {"\x1b\x1b[A", "\x1b\0\x48"s},
    {"\x1b.", "\x1b."},
    // Unknown sequences vanish without taking the next key along; a control
    // code inside one ends it and counts as a key.
    {"\x1b[99~k", "k"},
    {"\x1b[1;5Xk", "k"},
    {"\x1b[\x01k", "\x01k"},
    // Several keys in one read.
    {"ab\x1b[Ac\x1bOP",
     "ab\0\x48"
     "c\0\x3b"s},
};

std::string decode_whole(const std::string& s) {
  KeyDecoder d;
  std::string keys = DecodeKeys(d, s, 0);
  EXPECT_TRUE(d.pending.empty()) << "left pending: " << d.pending.size();
  return keys;
}

std::string decode_bytewise(const std::string& s) {
  KeyDecoder d;
  std::string keys;
  for (size_t i = 0; i < s.size(); ++i) {
    keys += DecodeKeys(d, s.substr(i, 1), static_cast<int64_t>(i) * kMs);
    keys += KeyDecoderTimeout(d, static_cast<int64_t>(i) * kMs);  // 1 ms apart: no timeout
  }
  return keys;
}

std::string hex(const std::string& s) {
  std::string out;
  char b[4];
  for (char byte : s) {
    snprintf(b, sizeof b, "%02X ", static_cast<unsigned char>(byte));
    out += b;
  }
  return out;
}

TEST(KeyDecode, SequencesBecomePcKeys) {
  for (const KeyCase& c : kKeys) {
    EXPECT_EQ(hex(decode_whole(c.sent)), hex(c.keys)) << "sent " << hex(c.sent);
    EXPECT_EQ(hex(decode_bytewise(c.sent)), hex(c.keys)) << "sent byte by byte " << hex(c.sent);
  }
}

TEST(KeyDecode, LoneEscapeWaitsAbout50Ms) {
  KeyDecoder d;
  EXPECT_EQ(DecodeKeys(d, "\x1b", 100 * kMs), "");
  EXPECT_EQ(KeyDecoderTimeout(d, 120 * kMs), "");
  EXPECT_EQ(KeyDecoderTimeout(d, 149 * kMs), "");
  EXPECT_EQ(KeyDecoderTimeout(d, 150 * kMs), "\x1b");
  EXPECT_TRUE(d.pending.empty());
  EXPECT_EQ(KeyDecoderTimeout(d, 500 * kMs), "");
  // The rest of a sequence within the time completes it.
  EXPECT_EQ(DecodeKeys(d, "\x1b", 600 * kMs), "");
  EXPECT_EQ(DecodeKeys(d, "[", 640 * kMs), "");
  EXPECT_EQ(hex(DecodeKeys(d, "A", 680 * kMs)), hex("\0\x48"s));
}

TEST(KeyDecode, StalePartialSequences) {
  struct Stale {
    std::string sent, keys;
  } cases[] = {
      {"\x1b[", "\x1b["},                            // Esc, then [
      {"\x1b[1;", "\x1b[1;"}, {"\x1bO", "\0\x18"s},  // Alt-O
      {"\xf1", "\0\x10"s},                           // meta-q, not the start of a UTF-8 character
      {"\xe2\x96", ""},                              // half a character that is no key
  };
  for (const Stale& c : cases) {
    KeyDecoder d;
    EXPECT_EQ(DecodeKeys(d, c.sent, 0), "") << hex(c.sent);
    EXPECT_EQ(hex(KeyDecoderTimeout(d, 60 * kMs)), hex(c.keys)) << hex(c.sent);
    EXPECT_TRUE(d.pending.empty());
  }
}

TEST(KeyDecode, GarbageNeverSticks) {
  KeyDecoder d;
  std::string junk =
      "\x1b[" + std::string(100, '1') + "\xff\xfe\x80\x1b[;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;";
  std::string keys = DecodeKeys(d, junk, 0);
  keys += KeyDecoderTimeout(d, 100 * kMs);
  EXPECT_TRUE(d.pending.empty());
  EXPECT_EQ(DecodeKeys(d, "ok", 200 * kMs), "ok");
}

}  // namespace
