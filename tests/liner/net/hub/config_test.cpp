// LINER.INI's [hub] section: the settings and their defaults, no section
// as no hub, and each bad key one line naming the file, the key and the
// value.
#include <gtest/gtest.h>

#include <string>

#include "liner/net/hub/hub.h"

namespace {

using liner::hub::HubConfigRead;

// The first text gives only the three required keys, in mixed case and after a foreign section, so
// the other values are defaults. The second sets each key, without blanks around the equals sign.
TEST(HubConfig, TheSettingsAndTheirDefaults) {
  auto read = liner::hub::ParseHubConfig(
      "[ibol]\njam = x\n[HUB]\nHost = hub.example.org\nboard = My Board\nqwkid = MyBBS\n", "F");
  ASSERT_EQ(read.status, HubConfigRead::kOn) << read.message;
  EXPECT_EQ(read.config.host, "hub.example.org");
  EXPECT_EQ(read.config.port, 10088);
  EXPECT_EQ(read.config.board, "My Board");
  // The id is stored in lower case, however the file spells it.
  EXPECT_EQ(read.config.qwkid, "mybbs");
  EXPECT_EQ(read.config.host_name, "");
  EXPECT_EQ(read.config.newest, 20u);
  EXPECT_EQ(read.config.timeout_ms, 2000);
  read = liner::hub::ParseHubConfig(
      "[hub]\nhost=h\nport=7\nboard=B\nqwkid=q\nhost_name=bbs.example\nnewest=100\ntimeout=10\n",
      "F");
  ASSERT_EQ(read.status, HubConfigRead::kOn) << read.message;
  EXPECT_EQ(read.config.port, 7);
  EXPECT_EQ(read.config.host_name, "bbs.example");
  EXPECT_EQ(read.config.newest, 100u);
  // The file gives seconds and the config holds milliseconds: 10 becomes 10000, the upper limit.
  EXPECT_EQ(read.config.timeout_ms, 10000);
}

// A header behind a semicolon is a comment, and "[hubs]" must not match by its first letters. The
// status has to be kNone and not kBad, so that a board without a hub gets no error message.
TEST(HubConfig, NoSectionIsNoHub) {
  for (std::string text : {"", "[ibol]\njam = x\n", "; [hub]\n", "[hubs]\nhost = x\n"})
    EXPECT_EQ(liner::hub::ParseHubConfig(text, "F").status, HubConfigRead::kNone) << text;
}

TEST(HubConfig, ABadKeyIsOneLine) {
  // Holds the three required keys without the section header, so that a row can append one more
  // line and be wrong in that line alone.
  const std::string good = "host = h\nboard = B\nqwkid = q\n";
  // The number limits are tried one step outside: ports 0 and 65536, 0 and 101 lines, 11 seconds.
  // "2s" shows that a number must fill the whole value. A long value is quoted up to 80
  // characters, then dots.
  struct Case {
    std::string text, message;
  } cases[] = {
      {"board = B\nqwkid = q\n", "key 'host' missing (value '')"},
      {"host = h\nqwkid = q\n", "key 'board' missing (value '')"},
      {"host = h\nboard = B\n", "key 'qwkid' missing (value '')"},
      {good + "colour = red\n", "unknown key 'colour' (value 'red')"},
      {good + "host = again\n", "key 'host' value 'again': given twice"},
      {good + "port = 0\n", "key 'port' value '0': not a port (1-65535)"},
      {good + "port = 65536\n", "key 'port' value '65536': not a port (1-65535)"},
      {"host = h\nboard = B\nqwkid = toolong99\n",
       "key 'qwkid' value 'toolong99': not 1 to 8 characters"},
      {"host = h\nboard = B\nqwkid = my-bbs\n",
       "key 'qwkid' value 'my-bbs': not letters and digits"},
      {"host = h\nboard = \nqwkid = q\n", "key 'board' value '': no board name"},
      {"host = a b\nboard = B\nqwkid = q\n", "key 'host' value 'a b': not a host name or address"},
      {"host = h\nboard = B\x82\nqwkid = q\n",
       "key 'board' value 'B\x82': holds other characters than printable ASCII"},
      {good + "newest = 0\n", "key 'newest' value '0': not a number of lines (1-100)"},
      {good + "newest = 101\n", "key 'newest' value '101': not a number of lines (1-100)"},
      {good + "timeout = 11\n", "key 'timeout' value '11': not a number of seconds (1-10)"},
      {good + "timeout = 2s\n", "key 'timeout' value '2s': not a number of seconds (1-10)"},
      {good + "host_name = " + std::string(101, 'x') + "\n",
       "key 'host_name' value '" + std::string(80, 'x') + "...': longer than 100 characters"},
      {good + "x = " + std::string(200, 'y') + "\n",
       "line 5: the line is too long (199 characters at most)"},
  };
  for (const Case& c : cases) {
    auto read = liner::hub::ParseHubConfig("[hub]\n" + c.text, "/d/LINER.INI");
    EXPECT_EQ(read.status, HubConfigRead::kBad) << c.text;
    // The whole message is compared, from the file name to the closing words, so changing a word
    // in the parser means changing it here.
    EXPECT_EQ(read.message, "/d/LINER.INI: " + c.message + "; the hub is off") << c.text;
  }
}

}  // namespace
