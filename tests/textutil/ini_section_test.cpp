// LINER.INI's one section as its owner gets it: only that section's keys,
// in file order and lowercased, whatever case the file writes the section
// in; the line inih could not read; the value as the one message line
// shows it.
#include "textutil/ini_section.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using textutil::IniSection;
using textutil::IniShown;
using textutil::ReadIniSection;

TEST(IniSection, TakesOnlyItsOwnKeysInFileOrder) {
  const char* text =
      "[Wall]\nStore = A.DB\n[hub]\nhost = h\n; a comment\n[WALL]\nSTORE=b.db\nwords = x ; y\n";
  IniSection wall = ReadIniSection(text, "wall");
  EXPECT_TRUE(wall.found);
  EXPECT_EQ(wall.error_line, 0);
  using Keys = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(wall.keys, (Keys{{"store", "A.DB"}, {"store", "b.db"}, {"words", "x"}}));
  IniSection none = ReadIniSection(text, "ibol");
  EXPECT_FALSE(none.found);
  EXPECT_TRUE(none.keys.empty());
}

TEST(IniSection, NamesTheLineItCannotRead) {
  IniSection read = ReadIniSection("[hub]\nhost = h\nno equals here\nport = 1\n", "hub");
  EXPECT_EQ(read.error_line, 3);
  EXPECT_TRUE(read.found);
  EXPECT_EQ(ReadIniSection("", "hub").error_line, 0);
}

TEST(IniSection, ShownValueMasksControlsAndCutsLongOnes) {
  EXPECT_EQ(IniShown("a\tb\x7F"
                     "c"),
            "a?b?c");
  EXPECT_EQ(IniShown(std::string(81, 'x')), std::string(80, 'x') + "...");
  EXPECT_EQ(IniShown(std::string(79, 'x')), std::string(79, 'x'));
}

}  // namespace
