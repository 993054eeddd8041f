// Display files: the search for each kind of terminal, the more-prompt, the
// stop keys and keys waiting at the end, missing files and nested displays.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "door/call/call_internal.h"
#include "door/call/ra_records.h"
#include "door/door.h"
#include "door/support/door_fixture.h"
#include "door/support/language_fixture.h"
#include "textutil/textutil.h"

namespace {

using namespace std::string_literals;
using namespace doortest;
namespace ei = door::exitinfo;
namespace lr = door::languagera;

class DisplayFile : public Language {
 protected:
  void SetUp() override {
    Language::SetUp();
    for (const char* d : {"lang", "prog", "cwd", "text"}) mkdir((Dir() + d).c_str(), 0755);
    auto language = door::LanguageRec();
    textutil::SetText(language, lr::kMenuPath, lr::kPathMax, Dir() + "lang");
    door::SetLanguageRec(language);
    door::state.ProgramDir = Dir() + "prog/";
    textutil::SetText(door::state.ConfigRa, door::configra::kTextPath, 60, Dir() + "text");
    ASSERT_EQ(chdir((Dir() + "cwd").c_str()), 0);
  }

  // Each file holds its own place as its text.
  void Lay(std::initializer_list<const char*> files) {
    for (const char* f : files) WriteFile(Dir() + f, f);
  }
  void Clear() {
    // The directories stay: the current one must not go away under us.
    for (const char* d : {"lang", "prog", "cwd", "text"})
      for (const auto& entry : std::filesystem::directory_iterator(Dir() + d))
        std::filesystem::remove_all(entry.path());
  }
};

enum Term { Ansi, Avatar, Rip, Plain };

TEST_F(DisplayFile, SearchOrderForEachTerminal) {
  struct Case {
    Term term;
    std::initializer_list<const char*> files;
    std::string name;
    const char* shown;  // nullptr: nothing, not found
  };
  const Case cases[] = {
      {Ansi, {"lang/X.VXT", "lang/X.ANS"}, "X", "lang/X.VXT"},
      {Ansi, {"lang/X.ANS", "lang/X.ASC"}, "X", "lang/X.ANS"},
      {Ansi, {"lang/X.ASC", "prog/X.ANS"}, "X", "lang/X.ASC"},
      {Ansi, {"lang/X.AVT", "lang/X.RIP", "prog/X.ANS"}, "X", "prog/X.ANS"},
      {Ansi, {"prog/X.ASC", "cwd/X.VXT"}, "X", "prog/X.ASC"},
      {Ansi, {"cwd/X.ASC", "text/X.ANS"}, "X", "cwd/X.ASC"},
      {Ansi, {"text/X.ANS"}, "X", "text/X.ANS"},
      {Ansi, {"cwd/X"}, "X", "cwd/X"},
      {Ansi, {"prog/x.ans"}, "X", "prog/x.ans"},
      {Ansi, {"prog/X.AVT"}, "X", nullptr},
      {Avatar, {"prog/X.AVT", "prog/X.ANS"}, "X", "prog/X.AVT"},
      {Avatar, {"lang/X.ANS", "lang/X.AVT"}, "X", "lang/X.AVT"},
      {Rip, {"lang/X.VXT", "lang/X.RIP"}, "X", "lang/X.RIP"},
      {Rip, {"lang/X.VXT"}, "X", "lang/X.VXT"},
      {Rip, {"prog/X.RIP", "text/X.ANS"}, "X", "text/X.ANS"},
      {Plain, {"lang/X.VXT", "lang/X.ASC"}, "X", "lang/X.ASC"},
      {Plain, {"lang/X.VXT", "lang/X.ANS"}, "X", "lang/X.VXT"},
      {Plain, {"prog/X.VXT", "prog/X.ASC"}, "X", "prog/X.VXT"},
      {Plain, {"prog/X.ANS", "lang/X.AVT"}, "X", nullptr},
      // A name with an extension or a path is opened as it is.
      {Ansi, {"cwd/X.TXT", "lang/X.TXT.ANS", "lang/X.TXT.VXT"}, "X.TXT", "cwd/X.TXT"},
      {Ansi, {"lang/X.TXT.ANS"}, "X.TXT", nullptr},
      {Ansi, {"text/X.ANS"}, "../text/X", nullptr},
      {Ansi, {"text/X"}, "..\\text\\X", "text/X"},
  };
  for (const Case& c : cases) {
    Clear();
    Lay(c.files);
    door::SetAnsiMode(c.term != Plain);
    door::SetAvatarMode(c.term == Avatar);
    door::state.ExitInfo[ei::kRipMode] = c.term == Rip;
    std::string got;
    door::DisplayEnd end = Show(c.name, "", false, &got).end;
    if (c.shown) {
      EXPECT_EQ(end, door::DisplayEnd::kShown) << c.name << " -> " << c.shown;
      EXPECT_EQ(got, c.shown) << c.name;
    } else {
      EXPECT_EQ(end, door::DisplayEnd::kNotFound) << c.name << " found " << got;
      EXPECT_EQ(got, "");
    }
    EXPECT_FALSE(door::DisplayInProgress());
  }
}

std::string Lines(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += "Line " + std::to_string(100 + i).substr(1) + "\r\n";
  return s;
}

const std::string kPrompt = "Continue? [Yes/no/=]";
std::string Erase() {
  std::string s;
  for (size_t i = 0; i < kPrompt.size(); ++i) s += "\b \b";
  return s;
}

TEST_F(DisplayFile, MorePromptOnAScreenOf24Lines) {
  textutil::SetWord(door::state.ExitInfo, ei::kScreenLength, 24);
  WriteFile(Dir() + "prog/LONG.ASC", Lines(1, 50));
  const std::string p = kPrompt + Erase();
  struct Case {
    const char* keys;
    door::DisplayEnd end;
    std::string shown;
  };
  const Case cases[] = {
      {"Y\r", door::DisplayEnd::kShown, Lines(1, 23) + p + Lines(24, 46) + p + Lines(47, 50)},
      {"y\r", door::DisplayEnd::kShown, Lines(1, 23) + p + Lines(24, 46) + p + Lines(47, 50)},
      {"=", door::DisplayEnd::kShown, Lines(1, 23) + p + Lines(24, 50)},
      {"n", door::DisplayEnd::kStopped, Lines(1, 23) + p},
      {"esoY=", door::DisplayEnd::kShown, Lines(1, 23) + p + Lines(24, 46) + p + Lines(47, 50)},
  };
  for (const Case& c : cases) {
    CallerSends(c.keys);
    std::string got;
    door::DisplayEnd end = Show("LONG", "", true, &got).end;
    EXPECT_EQ(end, c.end) << c.keys;
    EXPECT_EQ(got, c.shown) << c.keys << "\n" << Visible(got);
    EXPECT_FALSE(door::DisplayInProgress());
    door::FlushTypeAhead();
  }
}

TEST_F(DisplayFile, WrapsAndFormFeedsCountAsLines) {
  textutil::SetWord(door::state.ExitInfo, ei::kScreenLength, 4);
  // 85 characters wrap once; a form feed starts the count again.
  std::string file = std::string(85, 'a') + "\r\n" + "b\r\n" + "\f" + "c\r\nd\r\ne\r\nf\r\n";
  WriteFile(Dir() + "prog/WRAP.ASC", file);
  CallerSends("YY");
  std::string got;
  EXPECT_EQ(Show("WRAP", "", true, &got).end, door::DisplayEnd::kShown);
  // The prompt comes after the third line (the wrap counted) and again
  // after four lines behind the form feed.
  const std::string p = kPrompt + Erase();
  std::string first = std::string(85, 'a') + "\r\n" + "b\r\n" + p;
  EXPECT_EQ(got.substr(0, first.size()), first) << Visible(got);
  // The form feed sets the caller's colours anew, so the prompt's colour
  // codes reach the line; they are left out of the comparison.
  got = std::regex_replace(got, std::regex("\x1B\\[[0-9;]*m"), "");
  std::string last = "c\r\nd\r\ne\r\nf\r\n" + p;
  ASSERT_GE(got.size(), last.size());
  EXPECT_EQ(got.substr(got.size() - last.size()), last) << Visible(got);
}

TEST_F(DisplayFile, ScreenLengthZeroOrOneShowsWithoutStopping) {
  WriteFile(Dir() + "prog/LONG.ASC", Lines(1, 30));
  for (uint16_t length : {uint16_t{0}, uint16_t{1}}) {
    textutil::SetWord(door::state.ExitInfo, ei::kScreenLength, length);
    std::string got;
    EXPECT_EQ(Show("LONG", "", true, &got).end, door::DisplayEnd::kShown);
    EXPECT_EQ(got, Lines(1, 30)) << length;
  }
}

TEST_F(DisplayFile, StopKeysAndKeysWaitingAtTheEnd) {
  WriteFile(Dir() + "prog/NEWS.ASC", "the news\r\n");
  // A stop key typed before the display: nothing is shown, the key is the
  // result.
  CallerSends("s");
  std::string got;
  EXPECT_EQ(Show("NEWS", "sS", false, &got), (door::DisplayResult{door::DisplayEnd::kKey, 's'}));
  EXPECT_EQ(got, "");
  EXPECT_TRUE(door::StopKeys().empty());
  // A key that is no stop key is lost; the file is shown to its end.
  CallerSends("x");
  EXPECT_EQ(Show("NEWS", "sS", false, &got).end, door::DisplayEnd::kShown);
  EXPECT_EQ(got, "the news\r\n");
  // Without stop keys a key waiting at the end is the result.
  CallerSends("x");
  EXPECT_EQ(Show("NEWS", "", false, &got), (door::DisplayResult{door::DisplayEnd::kKey, 'x'}));
  EXPECT_EQ(got, "the news\r\n");
  EXPECT_FALSE(door::DoorKeyPressed());
}

TEST_F(DisplayFile, MissingFileAndNestedDisplays) {
  std::string got;
  door::ExchangeStopKeys("q");
  EXPECT_EQ(Show("NOWHERE", "sS", true, &got).end, door::DisplayEnd::kNotFound);
  EXPECT_FALSE(door::DisplayInProgress());
  EXPECT_TRUE(door::StopKeys().empty());
  EXPECT_EQ(got, "");

  // A display started inside another leaves the stop keys and the end of
  // output to the outer one.
  WriteFile(Dir() + "prog/INNER.ASC", "inner");
  door::SetDisplayInProgress(true);
  door::ExchangeStopKeys("q");
  EXPECT_EQ(Show("INNER", "sS", false, &got).end, door::DisplayEnd::kShown);
  EXPECT_EQ(got, "inner");
  EXPECT_TRUE(door::DisplayInProgress());
  EXPECT_EQ(door::StopKeys(), "q");
  door::ExchangeStopKeys({});
  door::SetDisplayInProgress(false);
}

}  // namespace
