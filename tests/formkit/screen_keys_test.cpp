// Screen and keyboard services on a headless console: direct writes, saved
// cells, cursor shapes, the one-line prompt, and the key codes of GetKey.
#include <gtest/gtest.h>

#include "formkit/support/form_support.h"

namespace {

using namespace formkit;
using namespace formtest;

TEST(ScreenKeys, PutTextWritesCellsAndWrapsPastColumn80) {
  FreshScreen();
  platform::console.cursor_x = 5;
  PutText(78, 3, 14, 1, "abcd");
  EXPECT_EQ(RowText(3, 78, 80), "abc");
  EXPECT_EQ(RowText(4, 1, 2), "d ");
  EXPECT_EQ(AttrAt(78, 3), 0x1E);
  EXPECT_EQ(AttrAt(1, 4), 0x1E);
  EXPECT_EQ(AttrAt(2, 4), 0x07);
  EXPECT_EQ(platform::console.cursor_x, 5);
  PutText(1, 25, 7, 0, std::string(90, 'z'));  // cut to 80, never past the screen
  EXPECT_EQ(RowText(25), std::string(80, 'z'));
  EXPECT_EQ(MakeAttr(15, 7), 0x7F);
}

TEST(ScreenKeys, SaveAndRestoreARectangle) {
  FreshScreen();
  PutText(10, 5, 2, 0, "12345");
  PutText(10, 6, 3, 0, "67890");
  std::vector<uint8_t> saved;
  SaveCells(11, 5, 13, 6, saved);
  ASSERT_EQ(saved.size(), 12u);
  EXPECT_EQ(saved[0], '2');
  EXPECT_EQ(saved[1], 0x02);
  EXPECT_EQ(saved[6], '7');
  PutText(1, 5, 7, 0, std::string(80, '.'));
  PutText(1, 6, 7, 0, std::string(80, '.'));
  RestoreCells(11, 5, 13, 6, saved);
  EXPECT_EQ(RowText(5, 9, 14), "..234.");
  EXPECT_EQ(RowText(6, 9, 14), "..789.");
  EXPECT_EQ(AttrAt(12, 6), 0x03);
  std::vector<uint8_t> none;
  SaveCells(1, 6, 5, 5, none);  // y2 < y1: nothing
  EXPECT_TRUE(none.empty());
}

struct ShapeCase {
  uint8_t mode;
  void (*set)();
  uint8_t start, end;
  bool visible;
};

TEST(ScreenKeys, CursorShapesOnColourAndMonochrome) {
  const ShapeCase cases[] = {
      {3, NormalCursor, 6, 7, true},
      {3, BlockCursor, 0, 7, true},
      {7, NormalCursor, 12, 13, true},
      {7, BlockCursor, 0, 13, true},
      {3, formkit::HideCursor, 0x20, 0, false},
  };
  for (const ShapeCase& c : cases) {
    FreshScreen();
    platform::console.mode = c.mode;
    VideoSetup();
    EXPECT_EQ(toolkit.VideoBase, c.mode == 7 ? 0xB000 : 0xB800);
    EXPECT_FALSE(toolkit.SnowCheck);
    c.set();
    EXPECT_EQ(platform::console.cursor_start, c.start) << int(c.mode);
    EXPECT_EQ(platform::console.cursor_end, c.end) << int(c.mode);
    EXPECT_EQ(platform::console.cursor_visible, c.visible) << int(c.mode);
  }
  platform::console.mode = 3;
}

TEST(ScreenKeys, SetupFindsRowsAndNoMouse) {
  FreshScreen();
  EXPECT_EQ(toolkit.ScreenRows, 25);
  EXPECT_FALSE(toolkit.MousePresent);
  platform::Window(1, 1, 80, 20);
  ScreenSetup();
  EXPECT_EQ(toolkit.ScreenRows, 20);
}

TEST(ScreenKeys, PromptLineShowsReadsAndPutsBack) {
  FreshScreen();
  PutText(1, 24, 2, 0, std::string(80, '-'));
  platform::PushKeys("q");
  EXPECT_EQ(PromptLine(5, 24, 14, 4, "Sure?"), 'q');
  ASSERT_EQ(recorder.rows24.size(), 1u);
  EXPECT_EQ(recorder.rows24[0].substr(0, 12), "----Sure?---");
  EXPECT_EQ(RowText(24), std::string(80, '-'));
  EXPECT_EQ(AttrAt(5, 24), 0x02);
}

struct KeyCase {
  std::string typed;
  uint8_t code;
  bool extended;
};

TEST(ScreenKeys, GetKeyFoldsScanCodes) {
  const KeyCase cases[] = {
      {"a", 'a', false},
      {"\xC8", 200, false},   // the character 200 is not the Up arrow
      {Ext(72), 200, true},   // Up
      {Ext(15), 143, true},   // Shift-Tab
      {Ext(18), 146, true},   // Alt-E
      {Ext(32), 160, true},   // Alt-D
      {Ext(59), 187, true},   // F1
      {Ext(68), 196, true},   // F10
      {Ext(133), 139, true},  // F11
      {Ext(134), 140, true},  // F12
      {Ext(115), 243, true},  // Ctrl-Left
      {Ext(116), 244, true},  // Ctrl-Right
      {Ext(127), 255, true},
      {Ext(1) + Ext(26) + Ext(29) + Ext(39) + Ext(43) + Ext(74) + Ext(141) + "z", 'z', false},
  };
  for (const KeyCase& c : cases) {
    FreshScreen();
    platform::PushKeys(c.typed);
    EXPECT_EQ(GetKey(), c.code) << c.typed.size();
    EXPECT_EQ(toolkit.ExtendedKey, c.extended) << int(c.code);
    EXPECT_TRUE(platform::console.keys.empty());
  }
}

uint8_t translated_from = 0;
void shift_key(uint8_t& key) {
  translated_from = key;
  key = 'Z';
}

TEST(ScreenKeys, KeyTranslateHookSeesEveryKey) {
  FreshScreen();
  toolkit.KeyTranslateHook = shift_key;
  platform::PushKeys(Ext(80));
  EXPECT_EQ(GetKey(), 'Z');
  EXPECT_EQ(translated_from, 208);
}

}  // namespace
