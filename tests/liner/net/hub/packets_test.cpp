// The hub's packets: lines cut from the bytes however they come, a line
// too long skipped without being kept, packets read (and refused) and the
// queries' bytes as the service wants them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "liner/net/hub/hub.h"

namespace {

// Feeds the pieces in order through one reader, which carries an unfinished line from piece to
// piece and from one call of this helper to the next. Each line is copied, because the callback
// only gets a view.
std::vector<std::string> feed(liner::hub::PacketReader& reader,
                              const std::vector<std::string>& pieces) {
  std::vector<std::string> got;
  for (const std::string& piece : pieces)
    liner::hub::FeedPackets(reader, piece, [&](std::string_view line) { got.emplace_back(line); });
  return got;
}

TEST(FeedPackets, SeveralInOnePieceAndOneAcrossSeveral) {
  // Mixes the line ends the reader must take: CR LF, a bare LF, and an empty line that must give
  // no packet.
  const std::string bytes = "{\"a\":1}\r\n{\"b\":2}\r\n\r\n{\"c\":3}\n{\"d\":4}\r\n";
  const std::vector<std::string> want = {"{\"a\":1}", "{\"b\":2}", "{\"c\":3}", "{\"d\":4}"};
  // The same bytes are cut in four ways. Steps of 1 part CR from LF, and with steps of 7 the first
  // piece is exactly the first packet without its line end, which must wait for the next piece.
  for (size_t step : {bytes.size(), size_t{1}, size_t{2}, size_t{7}}) {
    liner::hub::PacketReader reader;
    std::vector<std::string> pieces;
    for (size_t i = 0; i < bytes.size(); i += step) pieces.push_back(bytes.substr(i, step));
    EXPECT_EQ(feed(reader, pieces), want) << step;
    EXPECT_TRUE(reader.partial.empty());
  }
}

TEST(FeedPackets, ALineTooLongIsSkippedAndNeverKept) {
  liner::hub::PacketReader reader;
  std::vector<std::string> pieces = {"{\"x\":\""};
  // One line of about 6.5 million bytes in pieces of 64 KB, with no line end until the last piece,
  // which also brings a good packet.
  for (int i = 0; i < 100; ++i) pieces.push_back(std::string(64 * 1024, 'x'));
  pieces.push_back("\"}\r\n{\"ok\":1}\r\n");
  size_t most = 0;
  std::vector<std::string> got;
  // The loop is written out instead of using feed, because the buffer has to be measured after
  // each piece.
  for (const std::string& piece : pieces) {
    liner::hub::FeedPackets(reader, piece, [&](std::string_view line) { got.emplace_back(line); });
    // Capacity and not size: a buffer that grew and was then cleared would show a size of 0 but
    // still hold the memory.
    most = std::max(most, reader.partial.capacity());
  }
  EXPECT_EQ(got, std::vector<std::string>{"{\"ok\":1}"});
  // The long line counts once, however many pieces it came in.
  EXPECT_EQ(reader.too_long, 1u);
  EXPECT_LE(most, 2 * liner::hub::kPacketMax);
  // A line of exactly the bound is still a packet.
  std::string at_bound = "\"" + std::string(liner::hub::kPacketMax - 2, 'y') + "\"";
  // The two quotes and the filling make exactly kPacketMax bytes, so the CR LF does not count
  // against the bound. The reader is the one that just skipped a line, which shows it has
  // recovered.
  EXPECT_EQ(feed(reader, {at_bound + "\r\n"}), std::vector<std::string>{at_bound});
}

TEST(ParsePacket, AnswersNoticesAndGarbage) {
  liner::hub::Packet p;
  ASSERT_TRUE(liner::hub::ParsePacket(
      R"({"scope":"oneliners","func":"RESPONSE","oper":"SLICE","location":"ONELINERS","data":[1]})",
      p));
  // The scope came in lower case and is stored in upper case, so callers can compare it with one
  // spelling.
  EXPECT_EQ(p.scope, "ONELINERS");
  EXPECT_EQ(p.func, "RESPONSE");
  EXPECT_EQ(p.oper, "SLICE");
  EXPECT_EQ(p.location, "ONELINERS");
  EXPECT_TRUE(p.has_data);
  EXPECT_EQ(p.data, nlohmann::json::array({1}));
  ASSERT_TRUE(liner::hub::ParsePacket(
      R"({"scope":"oneliners","func":"RESPONSE","oper":"READ","location":"X"})", p));
  // The same packet object is parsed into twice, so the flag from the first answer must be cleared
  // by the second.
  EXPECT_FALSE(p.has_data);
  // Refused are text that is no JSON, an array at the top, a cut-off object, an object without
  // "func", a byte that is not UTF-8, and deep nesting. The last row has a good "func" and whole
  // JSON, so its 17 arrays inside the object are what refuses it.
  for (std::string bad :
       {std::string("garbage"), std::string("[1,2]"), std::string("{\"a\":"),
        std::string("{\"scope\":\"x\"}"), std::string("{\"func\":\"\xff\"}"),
        std::string(100000, '[') + std::string(100000, ']'),
        "{\"func\":\"X\",\"data\":" + std::string(17, '[') + std::string(17, ']') + "}"})
    EXPECT_FALSE(liner::hub::ParsePacket(bad, p)) << bad.substr(0, 40);
  // Forty brackets inside a string are text and must not count as nesting. No scope is given
  // either, so only "func" is required.
  EXPECT_TRUE(
      liner::hub::ParsePacket("{\"func\":\"X\",\"data\":\"" + std::string(40, '[') + "\"}", p));
}

TEST(Queries, TheBytesTheServiceWants) {
  liner::hub::HubConfig c;
  c.board = "My \"Board\"";
  c.qwkid = "mine";
  // The last 20 lines are asked for with a negative start. The members keep the order shown; a
  // plain nlohmann::json would sort them by name.
  EXPECT_EQ(liner::hub::SlicePacket(20),
            "{\"scope\":\"ONELINERS\",\"func\":\"QUERY\",\"oper\":\"SLICE\",\"location\":"
            "\"ONELINERS\",\"data\":{\"start\":-20},\"lock\":1,\"timeout\":-1}\r\n");
  // The quotes in the board's name must come out escaped, or they would end the JSON string early.
  EXPECT_EQ(
      liner::hub::SubscribePacket(c),
      "{\"scope\":\"ONELINERS\",\"func\":\"QUERY\",\"oper\":\"SUBSCRIBE\",\"nick\":"
      "\"liner\",\"system\":\"My \\\"Board\\\"\",\"location\":\"LATEST\",\"timeout\":-1}\r\n");
  EXPECT_EQ(liner::hub::PongPacket(1234),
            "{\"scope\":\"SOCKET\",\"func\":\"PONG\",\"data\":1234}\r\n");
  liner::net::OutLine line;
  line.author = "A";
  line.time = 5;
  line.text = {{'x', 7}};
  std::string push = liner::hub::PushPacket(c, line);
  EXPECT_TRUE(
      push.starts_with("{\"scope\":\"ONELINERS\",\"func\":\"QUERY\",\"oper\":\"PUSH\","
                       "\"location\":\"ONELINERS\",\"data\":{\"time\":5,"));
  EXPECT_TRUE(push.ends_with("},\"lock\":2,\"timeout\":0}\r\n"));
  // The one line feed stands at the very end: packets are divided by line feeds, so one inside
  // would cut this in two.
  EXPECT_EQ(push.find('\n'), push.size() - 1);
}

}  // namespace
