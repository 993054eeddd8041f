// Language texts and dates: texts from a .RAL file with their colour codes,
// the built-in defaults, the fall-backs of the language start-up, and every
// date style.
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

// With no .RAL texts loaded, the answers come from the built-in table. A number without a default,
// such as 70 or 654, and one far outside the table, such as -3 or 9999, gives an empty text.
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
  // Each pair is a colour and the raw text; its place in the list plus one is the text number. A
  // colour other than 0 becomes a code with the decimal number, unpadded: 14 gives `A14: and 9
  // gives `A9:.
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
  // An FF inside the text is kept. Only trailing FF and zero bytes are cut as padding, as texts 2,
  // 4 and 5 show.
  EXPECT_EQ(door::GetLangText(3), std::string("`A14:Y\xFFYes"));
  EXPECT_EQ(door::GetLangText(4), "Plain");
  EXPECT_EQ(door::GetLangText(5), "A `A9:b c");
  EXPECT_EQ(door::GetLangText(6), "");
  EXPECT_EQ(door::GetLangText(7), "");
  // Beyond the file's texts the defaults answer.
  EXPECT_EQ(door::GetLangText(117), "ON ");
  // The switch acts at lookup, so the texts already loaded come back plain without a reload.
  door::SetLangColourCodes(false);
  EXPECT_EQ(door::GetLangText(1), "Hello");
  EXPECT_EQ(door::GetLangText(2), "Y Yes");
}

TEST_F(Language, EmptyRalTextFallsBackToTheDefault) {
  // Element n - 1 holds text n, so 118 elements reach just far enough to cover texts 117 and 118.
  std::vector<std::pair<uint8_t, std::string>> texts(118, {0, ""});
  texts[116] = {0, "\0\0"s};
  texts[117] = {14, "AUS"};
  // A text with a colour of its own is there even with no characters.
  texts[1] = {14, "\0"s};
  texts[36] = {12, "\xFF"};
  UseTexts(texts);
  // Text 117 has colour 0 and only padding, so the default answers. Texts 2 and 37 are just as
  // bare but carry a colour, so their code comes back alone and hides the default.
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
  // The literal is split because F is a hex digit: written as one, the escape would swallow it.
  file += std::string("\x0C") + "First";
  // The second text starts at 2FEh + 1 colour byte + 5 characters = 304h. Its index word must be
  // 307h, as 307h - 3 = 304h.
  Put16(file, 4, IndexWord(static_cast<uint32_t>(file.size())));
  // The explicit length keeps the zero colour byte, which would otherwise end the string at once.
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
  // A record's place in LANGUAGE.RA is its language number, so language 2 exists here but its .RAL
  // file does not.
  WriteFile(Dir() + "LANGUAGE.RA", LanguageRecord("First", Dir() + "ONE.RAL", Dir() + "menus") +
                                       LanguageRecord("Second", Dir() + "MISSING.RAL"));
  door::state.ExitInfo[ei::kLanguage] = 2;
  door::LoadLanguage();
  std::string said = LineBytes();
  EXPECT_EQ(said, "Unable to use requested .RAL file. Trying language 1.\r\n") << Visible(said);
  EXPECT_EQ(textutil::GetText(door::LanguageRec(), lr::kName, lr::kNameMax), "First");
  // The fall-back loads the record of language 1 but leaves the number the caller asked for.
  EXPECT_EQ(door::state.ExitInfo[ei::kLanguage], 2);
  EXPECT_EQ(door::GetLangText(1), "Ja Ja");

  // A language number beyond the list falls back just the same.
  door::CloseLanguage();
  door::state.ExitInfo[ei::kLanguage] = 9;
  door::LoadLanguage();
  EXPECT_EQ(door::GetLangText(1), "Ja Ja");
  // Language 0 means language 1, without a word.
  door::CloseLanguage();
  // Takes away what the earlier loads sent, so that the check below sees only the output of the
  // last one.
  LineBytes();
  door::state.ExitInfo[ei::kLanguage] = 0;
  door::LoadLanguage();
  EXPECT_EQ(door::state.ExitInfo[ei::kLanguage], 1);
  EXPECT_EQ(LineBytes(), "");
}

TEST_F(Language, NoLanguageAtAllLeavesTheDefaults) {
  // ENGLISH.RAL is looked for in the current directory, so the test moves to one that has none.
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
  // Once the defaults take over, the requested 3 is replaced by 0, unlike the fall-back to
  // language 1, which keeps the number.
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
  // Without this the fall-back messages would stand in front of the file's text in the line output
  // compared below.
  door::SetStartupMessages(false);
  door::state.ExitInfo[ei::kLanguage] = 1;
  door::LoadLanguage();
  // No .RAL file was opened and the record is the default one, yet HELLO is found below: its
  // directory can only come from language 1.
  EXPECT_EQ(door::RalCount(), 0);
  EXPECT_EQ(textutil::GetText(door::LanguageRec(), lr::kName, lr::kNameMax), "Default");
  door::SetAnsiMode(false);
  door::SetAvatarMode(false);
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
  // The lower-case name is found too, so the search ignores case.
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
  // Dates come in as MM-DD-YY. Style 0 takes the caller's format; a style or caller's format out
  // of range gives DD-Mmm-YY. Style 7 with caller format 2 shows that a bad style does not turn to
  // the caller's. Numeric forms end in a space to fill the same nine characters. Only the first
  // eight characters are read, so 01-05-1995 ends in 19.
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
  // The month must be 1 to 12, the day 1 to 31, and both need two digits in fixed places, so
  // 1-5-95 fails. The answer is nine characters wide as well.
  const char* invalid[] = {"13-05-95", "00-05-95", "01-00-95", "01-32-95",
                           "ab-cd-ef", "",         "1-5-95"};
  for (const char* date : invalid)
    for (uint8_t style = 0; style <= 5; ++style)
      EXPECT_EQ(door::FormatDate(date, style), "Invalid  ") << date << " style " << int(style);
}

TEST_F(Language, MonthNamesComeFromTheLanguage) {
  // Text 384 is January and the last one in this file; February, text 385, lies beyond it and
  // keeps its default name.
  std::vector<std::pair<uint8_t, std::string>> texts(384, {0, ""});
  texts[383] = {0, "Ene"};
  UseTexts(texts);
  EXPECT_EQ(door::FormatDate("01-05-95", 4), "05-Ene-95");
  EXPECT_EQ(door::FormatDate("02-05-95", 4), "05-Feb-95");
}

}  // namespace
