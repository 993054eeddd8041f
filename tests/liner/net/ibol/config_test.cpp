// LINER.INI's [ibol] section: good files and what each holds, files that
// leave the network out, and bad ones with the one line that names the
// file, the key and the value.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "door/door.h"
#include "liner/net/ibol/ibol.h"

namespace {

namespace fs = std::filesystem;
using liner::ibol::IbolConfigRead;

// googletest makes a new fixture for each test, so each one gets a directory of its own and no
// LINER.INI is left over from another.
struct IniDir : ::testing::Test {
  fs::path dir;
  std::string d;
  void SetUp() override {
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
    // X's.
    char tmpl[] = "/tmp/liner-ini-XXXXXX";
    dir = mkdtemp(tmpl);
    // The closing slash matters: the tests build paths by putting names straight after it.
    d = dir.string() + "/";
    // The "packets" directory has to exist for a file to be good; a name that is not there is an
    // error.
    fs::create_directory(dir / "out");
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string good() const {
    return "[ibol]\n"
           "jam = " +
           d +
           "msg/fsx_dat\n"
           "packets = out\n"
           "address = 21:1/210.1\n"
           "uplink = 21:1/210\n"
           "board = |11My |03Board\n";
  }
  IbolConfigRead parse(const std::string& text) const {
    return liner::ibol::ParseIbolConfig(text, "LINER.INI", d);
  }
};

TEST_F(IniDir, GoodFiles) {
  IbolConfigRead r = parse(good());
  ASSERT_EQ(r.status, IbolConfigRead::kOn) << r.message;
  EXPECT_EQ(r.config.jam, d + "msg/fsx_dat");
  // The relative "out" is taken from the door's directory and gets a closing slash. The jam path
  // above is kept as it is and need not exist.
  EXPECT_EQ(r.config.packets, d + "out/");
  EXPECT_EQ(liner::ftn::FormatAddress(r.config.address), "21:1/210.1");
  EXPECT_EQ(liner::ftn::FormatAddress(r.config.uplink), "21:1/210");
  EXPECT_EQ(r.config.area, "FSX_DAT");
  EXPECT_EQ(r.config.board, "|11My |03Board");
  EXPECT_EQ(r.config.password, "");
  EXPECT_EQ(r.config.toss, "");
  EXPECT_EQ(r.config.lines_per_post, 3);

  // Every key, other sections, comments, any case in names.
  r = parse(
      "; the BBS's own\n[other]\njam = nothing\n\n[IBOL]\nJam = base\nPackets = " + d +
      "out/\naddress = 21:1/210.1@fsxnet\nuplink = 21:1/210\nPassword = SECRET\narea = FSX_TST\n"
      "board = Board ; a comment\ntoss = /usr/bin/crashmail SETTINGS \"/my dir/prefs\" TOSS\n"
      "Lines_Per_Post = 10\n");
  ASSERT_EQ(r.status, IbolConfigRead::kOn) << r.message;
  // The "jam" of the [other] section must not count, and the relative one from [IBOL] is put
  // behind the door's directory.
  EXPECT_EQ(r.config.jam, d + "base");
  EXPECT_EQ(r.config.password, "SECRET");
  EXPECT_EQ(r.config.area, "FSX_TST");
  // The comment after the semicolon and the blank before it are not part of the value.
  EXPECT_EQ(r.config.board, "Board");
  EXPECT_EQ(r.config.lines_per_post, 10);
  // Quotes keep "/my dir/prefs" together as one argument and are themselves removed.
  EXPECT_EQ(liner::ibol::SplitCommand(r.config.toss),
            (std::vector<std::string>{"/usr/bin/crashmail", "SETTINGS", "/my dir/prefs", "TOSS"}));
}

// The longest line inih holds, in a value and in a comment.
TEST_F(IniDir, LinesUpToTheLimitAreRead) {
  // "toss = " is 7 characters and "/bin/true " 10, so 182 more make 199. The comment line below
  // reaches the same length with 2 + 197.
  const std::string toss = "/bin/true " + std::string(182, 'x');
  IbolConfigRead r = parse("; " + std::string(197, '-') + "\n" + good() + "toss = " + toss + "\n");
  ASSERT_EQ(r.status, IbolConfigRead::kOn) << r.message;
  EXPECT_EQ(r.config.toss, toss);
}

// Text without an [ibol] section means no network, not a mistake, even when it is binary rubbish.
TEST_F(IniDir, NoNetwork) {
  for (std::string text :
       {std::string(""), std::string("; nothing\n"), std::string("[other]\njam = x\n"),
        std::string("\x89PNG binary\x01\x02")})
    EXPECT_EQ(parse(text).status, IbolConfigRead::kNone) << text;
  door::state.ProgramDir = d;
  // The directory holds only "out" here, so a file that is not there counts as no network too.
  EXPECT_EQ(liner::ibol::ReadIbolConfig(d).status, IbolConfigRead::kNone);
}

TEST_F(IniDir, BadFilesNameTheFileKeyAndValue) {
  // Cuts the line of one key out of the good file, its line feed included. The search starts with
  // the line feed before the key, so a name inside a value cannot match; the key must be in
  // good().
  auto without = [&](const std::string& key) {
    std::string text = good();
    size_t at = text.find("\n" + key + " =");
    text.erase(at + 1, text.find('\n', at + 1) - at);
    return text;
  };
  // A message here is only a part of what is expected, unlike a full comparison, so a row can
  // leave out the end of the sentence.
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {good() + "address = 21:1/210.2\n", "key 'address' value '21:1/210.2': given twice"},
      {without("address") + "address = 1/210\n", "key 'address' value '1/210': not an FTN address"},
      {without("uplink") + "uplink = 21:1/99999\n",
       "key 'uplink' value '21:1/99999': not an FTN address"},
      {without("address"), "key 'address' missing"},
      {without("jam"), "key 'jam' missing"},
      {without("board"), "key 'board' missing"},
      {without("packets"), "key 'packets' missing"},
      {without("board") + "board = |12|03\n", "key 'board' value '|12|03': no board name"},
      {without("packets") + "packets = nowhere\n",
       "key 'packets' value 'nowhere': no such directory"},
      {good() + "password = NINECHARS\n", "key 'password' value 'NINECHARS': longer than 8"},
      {good() + "area = FSX DAT\n", "key 'area' value 'FSX DAT': not an echo tag"},
      {good() + "tos = /bin/true\n", "unknown key 'tos' (value '/bin/true')"},
      {good() + "toss = \"\"\n", "key 'toss' value '\"\"': no command"},
      {good() + "this is no ini line\n", "LINER.INI: line 7 cannot be read"},
      {good() + "lines_per_post = 0\n",
       "key 'lines_per_post' value '0': not a number from 1 to 10"},
      {good() + "lines_per_post = 11\n", "key 'lines_per_post' value '11': not a number"},
      {good() + "lines_per_post = 2x\n", "key 'lines_per_post' value '2x': not a number"},
      {good() + "lines_per_post = -1\n", "key 'lines_per_post' value '-1': not a number"},
      {good() + "lines_per_post =\n", "key 'lines_per_post' value '': not a number"},
      {good() + "toss = /usr/bin/crashmail \"SETTINGS x\n",
       "key 'toss' value '/usr/bin/crashmail \"SETTINGS x': a quote is not closed"},
      // Lines inih cannot hold are named, with their key, not a later line.
      {good() + "Toss = /bin/true " + std::string(183, 'x') + "\nboard = x\n",
       "key 'toss' (line 7): the line is too long (199 characters at most)"},
      {good() + "toss = /bin/true " + std::string(182, 'x') + "\r\n",
       "key 'toss' (line 7): the line is too long"},
      {"; " + std::string(300, '-') + "\n" + good(), "LINER.INI: line 1: the line is too long"},
  };
  // The rows about long lines sit just past the limit. 183 x's make 200 characters, and with 182
  // the CR before the line feed is the 200th. A comment has no key to name, so that message gives
  // only the line number.
  for (const Case& c : cases) {
    IbolConfigRead r = parse(c.text);
    EXPECT_EQ(r.status, IbolConfigRead::kBad) << c.text;
    EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
    EXPECT_TRUE(r.message.starts_with("LINER.INI: ")) << r.message;
    // The message has to stay on one line even when it quotes a value from the file.
    EXPECT_EQ(r.message.find('\n'), std::string::npos);
  }
}

TEST_F(IniDir, ReadFromTheDoorDirectory) {
  // The stream is a temporary, so the file is written and closed at the end of this statement,
  // before it is read. The lower-case name must be found as well.
  std::ofstream(dir / "liner.ini") << good();
  IbolConfigRead r = liner::ibol::ReadIbolConfig(d);
  EXPECT_EQ(r.status, IbolConfigRead::kOn) << r.message;
  fs::remove(dir / "liner.ini");
  // A directory under the file's name exists but cannot be read as a file. That must be reported
  // as an error and not pass for a missing file, which would leave the network out without a word.
  fs::create_directory(dir / "LINER.INI");
  r = liner::ibol::ReadIbolConfig(d);
  EXPECT_EQ(r.status, IbolConfigRead::kBad);
  EXPECT_NE(r.message.find(d + "LINER.INI: cannot be read"), std::string::npos) << r.message;
}

}  // namespace
