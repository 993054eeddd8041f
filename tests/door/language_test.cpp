// Language texts, display files and dates: texts from a .RAL file with their
// colour codes, the built-in defaults, the fall-backs of the language
// start-up, the display-file search for each kind of terminal, the
// more-prompt and the stop keys, and every date style.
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
#include "support/door_fixture.h"
#include "textutil/textutil.h"

namespace {

using namespace std::string_literals;
using doortest::DoorFixture;
using doortest::Visible;
namespace ei = door::exitinfo;
namespace lr = door::languagera;

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void Put16(std::string& s, size_t at, uint16_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}

// An index word v that places a text at pos (v - v div 256 = pos).
uint16_t IndexWord(uint32_t pos) {
  for (uint32_t v = pos; v <= 0xFFFF; ++v)
    if (v - v / 256 == pos) return static_cast<uint16_t>(v);
  ADD_FAILURE() << "no index word for " << pos;
  return 0;
}

// A .RAL file: text k (from 1) is texts[k - 1], a colour and its bytes.
std::string Ral(const std::vector<std::pair<uint8_t, std::string>>& texts) {
  size_t n = texts.size();
  std::string file(2 + 2 * n, '\0');
  Put16(file, 0, static_cast<uint16_t>(n));
  for (size_t k = 1; k <= n; ++k) {
    Put16(file, 2 * k, IndexWord(static_cast<uint32_t>(file.size())));
    file.push_back(static_cast<char>(texts[k - 1].first));
    file += texts[k - 1].second;
  }
  return file;
}

std::string LanguageRecord(const std::string& name, const std::string& ral,
                           const std::string& menu = "") {
  std::vector<uint8_t> rec(lr::kSize, 0);
  textutil::SetText(rec, lr::kName, lr::kNameMax, name);
  textutil::SetText(rec, lr::kDefName, lr::kPathMax, ral);
  textutil::SetText(rec, lr::kMenuPath, lr::kPathMax, menu);
  return std::string(rec.begin(), rec.end());
}

class Language : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    start_dir_ = here;
  }
  void TearDown() override {
    door::CloseLanguage();
    if (chdir(start_dir_.c_str()) != 0) ADD_FAILURE() << "chdir back";
    DoorFixture::TearDown();
  }

  // A language list whose language 1 uses the given texts.
  void UseTexts(const std::vector<std::pair<uint8_t, std::string>>& texts) {
    WriteFile(Dir() + "TEST.RAL", Ral(texts));
    WriteFile(Dir() + "LANGUAGE.RA", LanguageRecord("Testish", Dir() + "TEST.RAL"));
    door::state.ExitInfo[ei::kLanguage] = 1;
    door::LoadLanguage();
    ASSERT_EQ(door::RalCount(), texts.size());
  }

  // Shows a display file; got is what the caller received.
  door::DisplayResult Show(std::string_view name, std::string_view stop_keys, bool more,
                           std::string* got) {
    door::DisplayResult result = door::ShowDisplayFile(name, stop_keys, more);
    *got = LineBytes();
    return result;
  }

  std::string start_dir_;
};

TEST_F(Language, DefaultsWithoutARalFile) {
  ASSERT_EQ(door::RalCount(), 0);
  const std::pair<int, const char*> cases[] = {
      {117, "ON "},
      {118, "OFF"},
      {70, ""},
      {0, ""},
      {1, "Y Yes"},
      {2, "N No"},
      {37, "Sorry, but your access to this system has been suspended by the sysop."},
      {68, "YN= Continue? [Yes/no/=]"},
      {72, ""},
      {73, ""},
      {473, ""},
      {384, "Jan"},
      {395, "Dec"},
      {251, "Sunday"},
      {480, "DD-Mmm-YY"},
      {653, "Female"},
      {654, ""},
      {-3, ""},
      {9999, ""},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(door::GetLangText(n), text) << n;
}

TEST_F(Language, RalTextsWithColourCodesAndPadding) {
  UseTexts({
      {14, "Hello"},        // 1: colour in front
      {14, "Y Yes\xFF"},    // 2: a prompt: the colour behind the hot key
      {14, "Y\xFFYes"},     // 3: a prompt without a space: in front
      {0, "Plain\0\0"s},    // 4: padding removed, no colour
      {9, "A b c\xFF\0"s},  // 5: only the first space takes the code
      {0, "\xFF\0"s},       // 6: nothing left: no default for 6
      {0, ""},              // 7
  });
  EXPECT_EQ(door::GetLangText(1), "`A14:Hello");
  EXPECT_EQ(door::GetLangText(2), "Y `A14:Yes");
  EXPECT_EQ(door::GetLangText(3), std::string("`A14:Y\xFFYes"));
  EXPECT_EQ(door::GetLangText(4), "Plain");
  EXPECT_EQ(door::GetLangText(5), "A `A9:b c");
  EXPECT_EQ(door::GetLangText(6), "");
  EXPECT_EQ(door::GetLangText(7), "");
  // Beyond the file's texts the defaults answer.
  EXPECT_EQ(door::GetLangText(117), "ON ");
  door::SetLangColourCodes(false);
  EXPECT_EQ(door::GetLangText(1), "Hello");
  EXPECT_EQ(door::GetLangText(2), "Y Yes");
}

TEST_F(Language, EmptyRalTextFallsBackToTheDefault) {
  std::vector<std::pair<uint8_t, std::string>> texts(118, {0, ""});
  texts[116] = {0, "\0\0"s};
  texts[117] = {14, "AUS"};
  // A text with a colour of its own is there even with no characters.
  texts[1] = {14, "\0"s};
  texts[36] = {12, "\xFF"};
  UseTexts(texts);
  EXPECT_EQ(door::GetLangText(117), "ON ");
  EXPECT_EQ(door::GetLangText(118), "`A14:AUS");
  EXPECT_EQ(door::GetLangText(1), "Y Yes");
  EXPECT_EQ(door::GetLangText(2), "`A14:");
  EXPECT_EQ(door::GetLangText(37), "`A12:");
}

TEST_F(Language, IndexWordNamesItsPosition) {
  // Index word 0301h names position 0301h - 03h = 02FEh.
  std::string file(0x2FE, '\0');
  Put16(file, 0, 2);
  Put16(file, 2, 0x0301);
  file += std::string("\x0C") + "First";
  Put16(file, 4, IndexWord(static_cast<uint32_t>(file.size())));
  file += std::string("\x00", 1) + "Second";
  WriteFile(Dir() + "TEST.RAL", file);
  WriteFile(Dir() + "LANGUAGE.RA", LanguageRecord("Testish", Dir() + "TEST.RAL"));
  door::state.ExitInfo[ei::kLanguage] = 1;
  door::LoadLanguage();
  EXPECT_EQ(door::GetLangText(1), "`A12:First");
  EXPECT_EQ(door::GetLangText(2), "Second");
}

TEST_F(Language, RequestedLanguageFallsBackToLanguageOne) {
  WriteFile(Dir() + "ONE.RAL", Ral({{0, "Ja Ja"}}));
  WriteFile(Dir() + "LANGUAGE.RA", LanguageRecord("First", Dir() + "ONE.RAL", Dir() + "menus") +
                                       LanguageRecord("Second", Dir() + "MISSING.RAL"));
  door::state.ExitInfo[ei::kLanguage] = 2;
  door::LoadLanguage();
  std::string said = LineBytes();
  EXPECT_EQ(said, "Unable to use requested .RAL file. Trying language 1.\r\n") << Visible(said);
  EXPECT_EQ(textutil::GetText(door::LanguageRec(), lr::kName, lr::kNameMax), "First");
  EXPECT_EQ(door::state.ExitInfo[ei::kLanguage], 2);
  EXPECT_EQ(door::GetLangText(1), "Ja Ja");

  // A language number beyond the list falls back just the same.
  door::CloseLanguage();
  door::state.ExitInfo[ei::kLanguage] = 9;
  door::LoadLanguage();
  EXPECT_EQ(door::GetLangText(1), "Ja Ja");
  // Language 0 means language 1, without a word.
  door::CloseLanguage();
  LineBytes();
  door::state.ExitInfo[ei::kLanguage] = 0;
  door::LoadLanguage();
  EXPECT_EQ(door::state.ExitInfo[ei::kLanguage], 1);
  EXPECT_EQ(LineBytes(), "");
}

TEST_F(Language, NoLanguageAtAllLeavesTheDefaults) {
  ASSERT_EQ(chdir(Dir().c_str()), 0);
  door::state.ExitInfo[ei::kLanguage] = 3;
  door::LoadLanguage();
  std::string said = LineBytes();
  EXPECT_EQ(said,
            "Unable to use requested .RAL file. Trying language 1.\r\n"
            "Unable to use language 1. Trying ENGLISH.RAL\r\n"
            "WARNING: Unable to open any .RAL file. Some text may be suppressed!\r\n")
      << Visible(said);
  EXPECT_NE(
      LogText().find("WARNING: Unable to open any .RAL file. Some text may be suppressed!\r\n"),
      std::string::npos);
  EXPECT_EQ(door::state.ExitInfo[ei::kLanguage], 0);
  EXPECT_EQ(door::RalCount(), 0);
  EXPECT_EQ(textutil::GetText(door::LanguageRec(), lr::kName, lr::kNameMax), "Default");
  EXPECT_EQ(door::GetLangText(117), "ON ");
}

TEST_F(Language, DefaultLanguageKeepsTheDisplayDirectoryOfLanguageOne) {
  ASSERT_EQ(chdir(Dir().c_str()), 0);
  mkdir((Dir() + "menus").c_str(), 0755);
  WriteFile(Dir() + "menus/HELLO.ASC", "hello from the menus");
  WriteFile(Dir() + "LANGUAGE.RA", LanguageRecord("First", Dir() + "MISSING.RAL", Dir() + "menus"));
  door::SetStartupMessages(false);
  door::state.ExitInfo[ei::kLanguage] = 1;
  door::LoadLanguage();
  EXPECT_EQ(door::RalCount(), 0);
  EXPECT_EQ(textutil::GetText(door::LanguageRec(), lr::kName, lr::kNameMax), "Default");
  door::state.AnsiMode = false;
  door::state.AvatarMode = false;
  EXPECT_EQ(door::ShowDisplayFile("HELLO", "", false).end, door::DisplayEnd::kShown);
  EXPECT_EQ(LineBytes(), "hello from the menus");
}

TEST_F(Language, QuietStartStillLogs) {
  ASSERT_EQ(chdir(Dir().c_str()), 0);
  door::SetStartupMessages(false);
  door::LoadLanguage();
  EXPECT_EQ(LineBytes(), "");
  EXPECT_NE(LogText().find("WARNING: Unable to open any .RAL file."), std::string::npos);
}

TEST_F(Language, EnglishRalInTheCurrentDirectory) {
  ASSERT_EQ(chdir(Dir().c_str()), 0);
  WriteFile(Dir() + "english.ral", Ral({{0, "Oui Oui"}}));
  door::SetStartupMessages(false);
  door::LoadLanguage();
  EXPECT_EQ(door::state.ExitInfo[ei::kLanguage], 0);
  EXPECT_EQ(door::GetLangText(1), "Oui Oui");
  EXPECT_EQ(LogText(), "");
}

TEST_F(Language, FormatDateInEveryStyle) {
  struct Case {
    const char* date;
    uint8_t style, caller_format;
    const char* text;
  };
  const Case cases[] = {
      {"01-05-95", 1, 0, "05-01-95 "}, {"01-05-95", 2, 0, "01-05-95 "},
      {"01-05-95", 3, 0, "95-01-05 "}, {"01-05-95", 4, 0, "05-Jan-95"},
      {"01-05-95", 0, 0, "05-Jan-95"}, {"01-05-95", 0, 1, "05-01-95 "},
      {"01-05-95", 0, 3, "95-01-05 "}, {"01-05-95", 0, 9, "05-Jan-95"},
      {"01-05-95", 7, 2, "05-Jan-95"}, {"12-31-99", 4, 0, "31-Dec-99"},
      {"06-15-00", 4, 0, "15-Jun-00"}, {"01-05-1995", 4, 0, "05-Jan-19"},
  };
  for (const Case& c : cases) {
    door::state.ExitInfo[ei::kDateFormat] = c.caller_format;
    EXPECT_EQ(door::FormatDate(c.date, c.style), c.text) << c.date << " style " << int(c.style);
  }
  const char* invalid[] = {"13-05-95", "00-05-95", "01-00-95", "01-32-95",
                           "ab-cd-ef", "",         "1-5-95"};
  for (const char* date : invalid)
    for (uint8_t style = 0; style <= 5; ++style)
      EXPECT_EQ(door::FormatDate(date, style), "Invalid  ") << date << " style " << int(style);
}

TEST_F(Language, MonthNamesComeFromTheLanguage) {
  std::vector<std::pair<uint8_t, std::string>> texts(384, {0, ""});
  texts[383] = {0, "Ene"};
  UseTexts(texts);
  EXPECT_EQ(door::FormatDate("01-05-95", 4), "05-Ene-95");
  EXPECT_EQ(door::FormatDate("02-05-95", 4), "05-Feb-95");
}

// ---------------------------------------------------------------------------
// Display files.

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
    door::state.AnsiMode = c.term != Plain;
    door::state.AvatarMode = c.term == Avatar;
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
  EXPECT_TRUE(door::state.StopKeys.empty());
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
  door::state.StopKeys = "q";
  EXPECT_EQ(Show("NOWHERE", "sS", true, &got).end, door::DisplayEnd::kNotFound);
  EXPECT_FALSE(door::DisplayInProgress());
  EXPECT_TRUE(door::state.StopKeys.empty());
  EXPECT_EQ(got, "");

  // A display started inside another leaves the stop keys and the end of
  // output to the outer one.
  WriteFile(Dir() + "prog/INNER.ASC", "inner");
  door::SetDisplayInProgress(true);
  door::state.StopKeys = "q";
  EXPECT_EQ(Show("INNER", "sS", false, &got).end, door::DisplayEnd::kShown);
  EXPECT_EQ(got, "inner");
  EXPECT_TRUE(door::DisplayInProgress());
  EXPECT_EQ(door::state.StopKeys, "q");
  door::state.StopKeys.clear();
  door::SetDisplayInProgress(false);
}

}  // namespace
