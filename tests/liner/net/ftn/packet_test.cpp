// FidoNet addresses (a table of good and bad forms) and the bytes of the
// type-2+ packets the door hands to the board's tosser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "liner/net/ftn/ftn.h"

namespace {

using liner::ftn::Address;
using liner::ftn::BuildPacket;
using liner::ftn::FormatAddress;
using liner::ftn::PacketHeader;
using liner::ftn::PacketMessage;
using liner::ftn::ParseAddress;

// Each row is parsed and then formatted again, and the text that comes back is the short form: the
// "@fsxnet" domain, a point of 0 and leading zeros are gone. "021:001/0100" comes back as
// "21:1/100", so a leading zero does not mean octal. 65535 is the highest value a part may have.
TEST(FtnAddress, GoodFormsParseAndFormatBack) {
  struct Case {
    const char* text;
    Address want;
    const char* formatted;
  };
  const Case cases[] = {
      {"21:1/210.1", {21, 1, 210, 1}, "21:1/210.1"},
      {"21:1/100", {21, 1, 100, 0}, "21:1/100"},
      {"21:1/100.0", {21, 1, 100, 0}, "21:1/100"},
      {"21:1/100@fsxnet", {21, 1, 100, 0}, "21:1/100"},
      {"21:1/210.1@fsxnet", {21, 1, 210, 1}, "21:1/210.1"},
      {"2:0/0", {2, 0, 0, 0}, "2:0/0"},
      {"021:001/0100", {21, 1, 100, 0}, "21:1/100"},
      {"65535:65535/65535.65535", {65535, 65535, 65535, 65535}, "65535:65535/65535.65535"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = ParseAddress(c.text);
    // ASSERT, not EXPECT, because the next two lines dereference the optional.
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(*got == c.want);
    EXPECT_EQ(FormatAddress(*got), c.formatted);
  }
}

// Each row breaks one rule of the form: a part left out, a zone of 0, a value over 65535, a sign,
// a blank or control character at an edge, an empty or doubled domain. The parser has to use up
// the whole text, so "21:1/1x" is refused, not read as 21:1/1.
TEST(FtnAddress, BadFormsGiveNothing) {
  const char* cases[] = {
      "",
      "1/100",
      "21:1",
      "21:/100",
      "21:1/",
      ":1/100",
      "21:1/100.",
      "0:1/100",
      "21:1/65536",
      "65536:1/1",
      "21:1/1.65536",
      "21:1/100.1.2",
      " 21:1/100",
      "21:1/100 ",
      "21:1/100@",
      "-1:1/1",
      "+21:1/1",
      "21:1/1x",
      "a:b/c",
      "21:1/100@fs xnet",
      "21:1/100@a@b",
      "21:1:2/3",
      "21/1:100",
      "21:1/100\n",
      "21:1/100\r",
      "21:1/100000",
      "21:1/-1",
      "21:1/1.2\x1b",
      "21::1/1",
      "21:1//1",
  };
  for (const char* text : cases) {
    // PrintToString escapes control characters, so the rows ending in a line feed, a return or an
    // escape can be told apart in a failure message.
    SCOPED_TRACE(testing::PrintToString(std::string(text)));
    EXPECT_FALSE(ParseAddress(text).has_value());
  }
  // The length 7 takes in the NUL after the six characters of "21:1/1". Without it the view would
  // end at the NUL and hold a good address, so this case cannot stand in the table of plain C
  // strings.
  EXPECT_FALSE(ParseAddress(std::string_view("21:1/1\0", 7)).has_value());
}

TEST(FtnAddress, EqualityComparesEveryPart) {
  const Address a{21, 1, 210, 1};
  // The extra parentheses are needed: the preprocessor would split the macro's argument at the
  // commas inside the braces.
  EXPECT_TRUE(a == (Address{21, 1, 210, 1}));
  EXPECT_FALSE(a == (Address{22, 1, 210, 1}));
  EXPECT_FALSE(a == (Address{21, 2, 210, 1}));
  EXPECT_FALSE(a == (Address{21, 1, 211, 1}));
  EXPECT_FALSE(a == (Address{21, 1, 210, 0}));
}

// Takes ints so that values such as 0xE8 can stand in the list without a narrowing error where
// char is signed. The result can hold NULs, since each byte is pushed and no C string is involved.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (const int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

// 2024-02-29 13:05:09 as the local seconds the header takes.
constexpr int64_t kLeapDay = 1709211909;

// Compares the whole packet, so a field that moves by one byte shows up. The sender is a point,
// which changes the header: the origin net holds 0xFFFF and the real net goes to the auxiliary
// field.
TEST(FtnPacket, HeaderFromAPointAndOneMessageByteForByte) {
  PacketHeader header;
  header.from = {21, 1, 210, 1};
  header.to = {21, 1, 100, 0};
  header.password = "secret";
  header.created = kLeapDay;
  PacketMessage m;
  m.area = "FSX_DAT";
  m.from = "Ann";
  m.to = "IBBS1LINE";
  m.subject = "InterBBS Oneliner";
  m.written = kLeapDay;
  m.body = "\x01MSGID: 21:1/210.1 0000abcd\rOneliner: hi\r";

  // Words go low byte first: 2024 is 0x07E8 and is written E8 07.
  std::string want = Bytes({
      210,  0,                        // origin node
      100,  0,                        // destination node
      0xE8, 0x07,                     // 2024
      1,    0,    29, 0,              // month 1 (February counts from 0), day 29
      13,   0,    5,  0, 9, 0, 0, 0,  // baud
      2,    0,                        // packet type
      0xFF, 0xFF,                     // origin net of a point
      1,    0,                        // destination net
      0xFE, 1,                        // product code low byte, revision major
  });
  // The explicit length keeps the two NULs that pad the six letters to the field's eight bytes;
  // without it the string would end at the first one.
  want += std::string("secret\0\0", 8);
  want += Bytes({
      21,   0,    21, 0,  // QMail zones
      1,    0,            // auxiliary net: the point's real net
      0x00, 0x01,         // capability word byte-swapped
      0,    0,            // product code high byte, revision minor
      0x01, 0x00,         // capability word: type 2+
      21,   0,    21, 0,  // zones
      1,    0,    0,  0,  // origin point 1, destination point 0
      0,    0,    0,  0,  // product data
  });
  // Checks the expected bytes themselves before they are used: 26 up to the password, 8 for it and
  // 24 after it make 58.
  ASSERT_EQ(want.size(), 58u);
  // The message's own 14-byte header: type 2, the nodes 210 and 100, then the nets. The origin net
  // is the real 1 here, not the 0xFFFF of the packet header.
  want += Bytes({2, 0, 210, 0, 100, 0, 1, 0, 1, 0, 0, 0, 0, 0});
  want += std::string("29 Feb 24  13:05:09\0", 20);
  // The addressee comes before the sender, each field ended by its NUL: 10 + 4 + 18 bytes are the
  // 32 given.
  want += std::string("IBBS1LINE\0Ann\0InterBBS Oneliner\0", 32);
  // The AREA line is put in front of the body, which follows unchanged and ends with one NUL.
  want += std::string("AREA:FSX_DAT\r\x01MSGID: 21:1/210.1 0000abcd\rOneliner: hi\r\0", 55);
  // A zero word where the type 2 of a next message would stand ends the packet.
  want += std::string("\0\0", 2);
  EXPECT_EQ(BuildPacket(header, {m}), want);
}

TEST(FtnPacket, NodeOriginKeepsItsNetAndNoAuxiliaryNet) {
  PacketHeader header;
  header.from = {21, 3, 7, 0};
  header.to = {21, 1, 100, 5};
  const std::string p = BuildPacket(header, {});
  // With no messages the packet is the 58-byte header and the closing zero word. The size is
  // asserted first because substr throws when its start lies past the end.
  ASSERT_EQ(p.size(), 60u);
  EXPECT_EQ(p.substr(20, 2), Bytes({3, 0}));         // origin net
  EXPECT_EQ(p.substr(26, 8), std::string(8, '\0'));  // no password
  EXPECT_EQ(p.substr(38, 2), Bytes({0, 0}));         // auxiliary net
  EXPECT_EQ(p.substr(50, 4), Bytes({0, 0, 5, 0}));   // points
  EXPECT_EQ(p.substr(58), std::string(2, '\0'));
}

// Password, sender and subject are longer than their fields and are cut to 8, 35 and 71
// characters. The addressee and the body have a NUL inside and end there, so "hidden" and "after"
// must not reach the packet.
TEST(FtnPacket, FieldsAreCutAndNulsEndThem) {
  PacketHeader header;
  header.from = {21, 1, 210, 0};
  header.to = {21, 1, 100, 0};
  header.password = "longpassword";
  PacketMessage m;
  m.area = "FSX_DAT";
  m.from = std::string(40, 'F');
  m.to = std::string("To\0hidden", 9);
  m.subject = std::string(80, 'S');
  m.body = std::string("line\r\0after", 11);
  const std::string p = BuildPacket(header, {m});
  EXPECT_EQ(p.substr(26, 8), "longpass");
  // Skips the packet header (58), the message header (14) and the date (20), so the comparison
  // starts at the addressee.
  const std::string tail = p.substr(58 + 14 + 20);
  // Of the three NULs at the end, the first ends the body and the other two end the packet.
  const std::string want = std::string("To\0", 3) + std::string(35, 'F') + '\0' +
                           std::string(71, 'S') + '\0' +
                           std::string("AREA:FSX_DAT\rline\r\0\0\0", 21);
  EXPECT_EQ(tail, want);
}

// The rows sit on edges: second 0, a leap day in a century year that has one, the last second of
// 1999, one second past a signed 32-bit count, and 2100, where 1 March follows 28 February.
TEST(FtnPacket, MessageDatesAcrossTheCalendar) {
  struct Case {
    int64_t seconds;
    const char* text;
  };
  const Case cases[] = {
      {0, "01 Jan 70  00:00:00"},          {951782400, "29 Feb 00  00:00:00"},
      {946684799, "31 Dec 99  23:59:59"},  {2147483648, "19 Jan 38  03:14:08"},
      {4107542400, "01 Mar 00  00:00:00"},  // 2100, no leap year
  };
  PacketHeader header;
  header.from = {21, 1, 210, 0};
  header.to = {21, 1, 100, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PacketMessage m;
    m.written = c.seconds;
    const std::string p = BuildPacket(header, {m});
    EXPECT_EQ(p.substr(58 + 14, 20), std::string(c.text) + '\0');
  }
  // The message date has a two-digit year, so 2000 and 2100 both read "00". The header keeps the
  // full year: 0x0834 is 2100.
  header.created = 4107542400;
  const std::string p = BuildPacket(header, {});
  EXPECT_EQ(p.substr(4, 6), Bytes({0x34, 0x08, 2, 0, 1, 0}));  // 2100, March, 1st
}

TEST(FtnPacket, SeveralMessagesFollowEachOther) {
  PacketHeader header;
  header.from = {21, 1, 210, 0};
  header.to = {21, 1, 100, 0};
  std::vector<PacketMessage> messages(3);
  for (size_t i = 0; i < messages.size(); ++i) {
    messages[i].area = "A";
    messages[i].body = std::string(1, static_cast<char>('x' + i)) + "\r";
  }
  const std::string p = BuildPacket(header, messages);
  // Addressee, sender and subject are empty, so each is a lone NUL and the AREA line follows at
  // once.
  const std::string one = std::string("\0\0\0", 3) + "AREA:A\r";
  size_t at = 58;
  for (size_t i = 0; i < messages.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(p.substr(at, 2), Bytes({2, 0}));
    at += 14 + 20;
    EXPECT_EQ(p.substr(at, one.size() + 3), one + static_cast<char>('x' + i) + "\r" + '\0');
    // The 3 stands for the letter, its return and the closing NUL. A message takes 34 + 10 + 3 =
    // 47 bytes, so the three start at 58, 105 and 152.
    at += one.size() + 3;
  }
  // Reads to the end of the packet, so the zero word must come once, after the last message, with
  // nothing behind it.
  EXPECT_EQ(p.substr(at), std::string(2, '\0'));
}

}  // namespace
