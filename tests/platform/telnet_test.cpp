// The telnet codec on its own: what stays of a command after a purge, and
// input that never ends a subnegotiation.
#include "platform/telnet.h"

#include <gtest/gtest.h>

namespace {

using platform::telnet::Codec;

struct FinishCase {
  std::string written;  // already on the line
  uint8_t next;         // first byte still pending
  size_t keep;          // pending bytes that must still go
};

const FinishCase kFinish[] = {
    {"abc", 'd', 0},           {"a\xFF", 0xFF, 1},    // half of a doubled 0FFh
    {"a\xFF\xFF", 'b', 0},                            // a whole doubled 0FFh
    {"\xFF", 0xFC, 2},                                // IAC of IAC WONT x
    {"\xFF\xFC", 0x18, 1},                            // IAC WONT of IAC WONT x
    {"\xFF\xFC\x18", 'x', 0},  {"\xFF\xF3", 'x', 0},  // IAC BRK complete
    {"\xFF\xFF\xFF", 0xFF, 1},
};

TEST(Telnet, PurgeKeepsWhatFinishesACommand) {
  for (const auto& c : kFinish) {
    Codec codec;
    platform::telnet::Written(codec, reinterpret_cast<const uint8_t*>(c.written.data()),
                              c.written.size());
    EXPECT_EQ(platform::telnet::ToFinishCommand(codec, c.next), c.keep)
        << testing::PrintToString(c.written);
  }
}

TEST(Telnet, EndlessSubnegotiationDoesNotSwallowTheCall) {
  // Plain bytes, IAC pairs (IAC x with x not SE) and a mix: each counts
  // toward the cap, so the decoder is back at data before "OK".
  std::string pairs;
  for (int i = 0; i < 2000; ++i) pairs += "\xFF\x01";
  const std::string bodies[] = {std::string(5000, 'x'), pairs, pairs + std::string(3000, 'y')};
  for (const std::string& body : bodies) {
    Codec codec;
    std::string in = "\xFF\xFA\x18" + body + "OK";
    std::string data, answers;
    platform::telnet::Decode(codec, reinterpret_cast<const uint8_t*>(in.data()), in.size(), data,
                             answers);
    ASSERT_GE(data.size(), 2u);
    EXPECT_EQ(data.substr(data.size() - 2), "OK");
    EXPECT_EQ(answers, "");
  }
}

// Commands, subnegotiations and CR NUL / CR LF arriving a byte per read
// give the same data and answers as arriving whole.
TEST(Telnet, InputSplitAtEveryByteDecodesTheSame) {
  const std::string inputs[] = {
      "a\xFF\xFD\x01"
      "b",                                         // IAC DO ECHO
      "\xFF\xFB\x18\xFF\xFB\x03x",                 // IAC WILL TERMINAL-TYPE, IAC WILL SGA
      "\xFF\xFA\x1F\x00\x50\x00\x18\xFF\xF0z",     // IAC SB NAWS 80x24 IAC SE
      std::string("\r\0q\r\nw\r", 7),              // CR NUL, CR LF, a last CR
      "\xFF\xFF\xFF\xF1!",                         // IAC IAC (data 0FFh), IAC NOP
      std::string("\0\x48\xFF\xFD\x01\x1B[A", 9),  // an extended key, a command, an arrow
  };
  for (const std::string& in : inputs) {
    Codec whole_codec;
    std::string whole, whole_answers;
    platform::telnet::Decode(whole_codec, reinterpret_cast<const uint8_t*>(in.data()), in.size(),
                             whole, whole_answers);
    Codec split_codec;
    std::string split, split_answers;
    for (char c : in) {
      uint8_t b = static_cast<uint8_t>(c);
      platform::telnet::Decode(split_codec, &b, 1, split, split_answers);
    }
    EXPECT_EQ(split, whole) << testing::PrintToString(in);
    EXPECT_EQ(split_answers, whole_answers) << testing::PrintToString(in);
  }
}

TEST(Telnet, EncodeDoublesEveryIac) {
  std::string out = "pre:";
  platform::telnet::Encode(std::string_view("\xFF"
                                            "a\xFF\xFF",
                                            4),
                           out);
  EXPECT_EQ(out,
            "pre:\xFF\xFF"
            "a\xFF\xFF\xFF\xFF");
}

}  // namespace

namespace {

std::string answers_to(Codec& codec, std::string_view in) {
  std::string data, answers;
  platform::telnet::Decode(codec, reinterpret_cast<const uint8_t*>(in.data()), in.size(), data,
                           answers);
  return answers;
}

// The offer of character mode, and the client's replies to it: agreement
// costs no answer (no loop), a refusal is confirmed once, a second offer
// repeats nothing that is on.
TEST(Telnet, CharacterModeOfferedAndAnsweredWithoutLoops) {
  Codec codec;
  std::string offer;
  platform::telnet::OfferCharacterMode(codec, offer);
  EXPECT_EQ(offer, "\xFF\xFB\x01\xFF\xFB\x03");
  EXPECT_EQ(answers_to(codec, "\xFF\xFD\x01\xFF\xFD\x03"), "");
  EXPECT_EQ(answers_to(codec, "\xFF\xFD\x01"), "");
  offer.clear();
  platform::telnet::OfferCharacterMode(codec, offer);
  EXPECT_EQ(offer, "");
  EXPECT_EQ(answers_to(codec, "\xFF\xFE\x01"), "\xFF\xFC\x01");
  EXPECT_EQ(answers_to(codec, "\xFF\xFE\x01"), "");
  // The client's own offers are answered as ever.
  EXPECT_EQ(answers_to(codec, "\xFF\xFB\x03\xFF\xFB\x18"), "\xFF\xFD\x03\xFF\xFE\x18");
}

}  // namespace
