// The field edit on a headless console: typing under pictures, insert and
// overwrite, ClearOnFirstKey and AutoAdvance, the entry filter, navigation
// and links, validation with its prompts on row 24, the accept key, Alt-E
// and Alt-D, messages, hooks, and real and date fields.
#include <gtest/gtest.h>

#include "formkit/formkit_internal.h"
#include "formkit/support/form_support.h"

namespace {

using namespace formkit;
using namespace formtest;

// A four-field ring like the configuration form's: two positions, a Y/N
// answer and a character code.
struct Vars {
  uint8_t x = 0, y = 0, code = 0;
  std::string answer;
};
Vars v;

void build_form(uint8_t x, uint8_t y, std::string answer, uint8_t code) {
  FreshScreen();
  v = Vars{x, y, code, answer};
  Create_Fields(4);
  Add_Field(1, 4, 2, 4, 2, 10, 5);
  Add_Field(2, 1, 3, 1, 3, 20, 5);
  Add_Field(3, 2, 4, 2, 4, 30, 5);
  Add_Field(4, 3, 1, 3, 1, 40, 5);
  Bind_Byte(1, v.x, "##", 1, 80);
  Bind_Byte(2, v.y, "##", 1, 23);
  Bind_String(3, v.answer, "!");
  Bind_Byte(4, v.code, "###", 32, 254);
  Set_Field_Options(1, 29, NoChars(), NoChars());
  Set_Field_Options(2, 29, NoChars(), NoChars());
  Set_Field_Options(3, 25, Chars("NYny"), NoChars());
  Set_Field_Options(4, 29, NoChars(), NoChars());
  Set_Colors(15, 0, 3, 0, 14, 0);
}

void run(const std::string& keys, int start = 1) {
  platform::PushKeys(keys);
  Edit_Fields(start);
}

std::string centred(const std::string& text) {
  std::string line = std::string((80 - text.size()) / 2, ' ') + text;
  line.resize(80, ' ');
  return line;
}

const std::string kRange180 =
    centred("Error value must be in the range 1 to 80 - press any key & correct");

int current() { return Current_Table().CurrentField; }
std::string shown(int x, int n) { return RowText(5, x, x + n - 1); }

struct EditCase {
  const char* what;
  std::function<void()> setup;
  std::string keys;
  std::function<void()> check;
  int start = 1;
};

const EditCase kCases[] = {
    {"1 then 5 in a right-justified field moves on", [] { build_form(7, 3, "N", 32); }, "15" + kEsc,
     [] {
       EXPECT_EQ(shown(10, 2), "15");
       EXPECT_EQ(v.x, 15);
       EXPECT_EQ(current(), 2);
       EXPECT_EQ(AttrAt(10, 5), 0x03);
       EXPECT_EQ(AttrAt(20, 5), 0x0F);
     }},
    {"the first key clears the field and stores at once", [] { build_form(15, 3, "N", 32); },
     "7" + kEsc,
     [] {
       EXPECT_EQ(shown(10, 2), Fill(1) + "7");
       EXPECT_EQ(v.x, 0) << "Esc does not store; the clear did";
     }},
    {"a cursor key first, then a character, edits", [] { build_form(7, 3, "N", 15); },
     kLeft + "7" + kTab + kEsc,
     [] {
       EXPECT_EQ(v.code, 175);
       EXPECT_EQ(current(), 1);
     },
     4},
    {"an empty field with EmptyAllowed stores 0 without a prompt",
     [] { build_form(50, 3, "N", 32); }, kAltD + kTab + kEsc,
     [] {
       EXPECT_EQ(v.x, 0);
       EXPECT_EQ(platform::console.bells, 0);
       EXPECT_EQ(current(), 2);
     }},
    {"Backspace and Del until no digit is left", [] { build_form(50, 3, "N", 32); },
     kBackspace + kDel + kTab + kEsc,
     [] {
       EXPECT_EQ(v.x, 0);
       EXPECT_EQ(platform::console.bells, 0);
       EXPECT_EQ(current(), 2);
     }},
    {"Backspace in a right-justified field deletes before the cursor",
     [] { build_form(7, 3, "N", 123); }, kBackspace + kEsc,
     [] { EXPECT_EQ(shown(40, 3), Fill(1) + "13"); }, 4},
    {"a value out of range keeps the field with a prompt", [] { build_form(99, 3, "N", 32); },
     kTab + "x" + kEsc,
     [] {
       ASSERT_GE(recorder.rows24.size(), 2u);
       EXPECT_EQ(recorder.rows24[1], kRange180);
       EXPECT_EQ(AttrAt(1, 24), 0x07) << "the prompt's cells are put back";
       EXPECT_EQ(RowText(24), std::string(80, ' '));
       EXPECT_EQ(shown(10, 2), "99");
       EXPECT_EQ(current(), 1);
       EXPECT_EQ(platform::console.bells, 1);
     }},
    {"Esc at the prompt reloads the value from the variable", [] { build_form(7, 3, "N", 32); },
     "90" + kEsc + kEsc,
     [] {
       ASSERT_GE(recorder.rows24.size(), 3u);
       EXPECT_EQ(recorder.rows24[2], kRange180);
       EXPECT_EQ(shown(10, 2), Fill(1) + "0") << "the first key had stored 0";
       EXPECT_EQ(current(), 1);
     }},
    {"x beeps in a field with allowed characters, y enters Y and moves on",
     [] { build_form(7, 3, "N", 32); }, "x" + std::string("y") + kEsc,
     [] {
       EXPECT_EQ(platform::console.bells, 1);
       EXPECT_EQ(v.answer, "Y");
       EXPECT_EQ(shown(30, 1), "Y");
       EXPECT_EQ(current(), 4);
     },
     3},
    {"in overwrite mode y stays in the field", [] { build_form(7, 3, "N", 32); }, kIns + "y" + kEsc,
     [] {
       EXPECT_EQ(shown(30, 1), "Y");
       EXPECT_EQ(current(), 3);
       EXPECT_EQ(platform::console.cursor_start, 0) << "block cursor in overwrite mode";
       EXPECT_EQ(platform::console.cursor_end, 7);
     },
     3},
    {"Home, End and mouse codes beep where characters are limited",
     [] { build_form(7, 3, "N", 32); }, kHome + kEnd + kEsc,
     [] {
       EXPECT_EQ(platform::console.bells, 2);
       EXPECT_EQ(shown(30, 1), "N");
       EXPECT_EQ(current(), 3);
     },
     3},
    {"Tab, Enter and the arrows work in the limited field", [] { build_form(7, 3, "N", 32); },
     kTab + kShiftTab + kEnter + kUp + kDown + kEsc,
     [] {
       EXPECT_EQ(current(), 4);
       EXPECT_EQ(platform::console.bells, 0);
     },
     3},
    {"PgUp and PgDn beep", [] { build_form(7, 3, "N", 32); }, kPgUp + kPgDn + kEsc,
     [] { EXPECT_EQ(platform::console.bells, 2); }},
    {"Esc beeps when escape is not allowed",
     [] {
       build_form(7, 3, "N", 32);
       Allow_Escape(false);
     },
     kEsc + kF10,
     [] {
       EXPECT_EQ(platform::console.bells, 1);
       EXPECT_FALSE(recorder.ran_out) << "F10 ended the edit";
     }},
    {"F10 on a valid field stores it and ends", [] { build_form(7, 3, "N", 32); }, "4" + kF10,
     [] {
       EXPECT_EQ(v.x, 4);
       EXPECT_FALSE(recorder.ran_out);
       EXPECT_EQ(platform::console.bells, 0);
     }},
    {"F10 on an invalid field prompts and beeps once more", [] { build_form(0, 0, "N", 0); },
     kF10 + "k" + kEsc,
     [] {
       ASSERT_GE(recorder.rows24.size(), 2u);
       EXPECT_EQ(recorder.rows24[1], kRange180);
       EXPECT_EQ(platform::console.bells, 2);
       EXPECT_EQ(current(), 1);
     }},
    {"F10 after the prompt beeps even where the picture takes any character",
     [] {
       FreshScreen();
       v = Vars{};
       Create_Fields(1);
       Add_Field(1, 1, 1, 1, 1, 10, 5);
       Bind_Byte(1, v.x, "**", 1, 80);
       Set_Field_Options(1, 29, NoChars(), NoChars());
       Set_Colors(15, 0, 3, 0, 14, 0);
     },
     kF10 + "k" + kEsc,
     [] {
       EXPECT_EQ(platform::console.bells, 2) << "the prompt, then F10 from the extended table";
       EXPECT_EQ(shown(10, 2), Fill(1) + "0") << "F10 is never typed into the field";
       EXPECT_EQ(v.x, 0);
     }},
    {"the right arrow walks the ring", [] { build_form(7, 3, "N", 32); },
     kTab + kTab + kTab + kTab + kEsc, [] { EXPECT_EQ(current(), 1); }},
    {"Alt-E with Y clears and stores every field", [] { build_form(7, 3, "Y", 40); },
     kTab + kAltE + "y" + kEsc,
     [] {
       ASSERT_GE(recorder.rows24.size(), 3u);
       EXPECT_EQ(recorder.rows24[2], centred("Erase all entries!  Are you sure? (Y/N)"));
       EXPECT_EQ(v.x, 0);
       EXPECT_EQ(v.y, 0);
       EXPECT_EQ(v.answer, "");
       EXPECT_EQ(v.code, 0);
       EXPECT_EQ(current(), 1);
       EXPECT_EQ(shown(40, 3), Fill(2) + "0");
       EXPECT_EQ(shown(30, 1), Fill(1));
       EXPECT_EQ(platform::console.bells, 2);
     }},
    {"Alt-E with another key changes nothing", [] { build_form(7, 3, "Y", 40); },
     kAltE + "n" + kEsc,
     [] {
       EXPECT_EQ(v.x, 7);
       EXPECT_EQ(v.code, 40);
       EXPECT_EQ(shown(10, 2), Fill(1) + "7");
     }},
    {"Alt-D clears the field and stores at once", [] { build_form(7, 3, "Y", 40); }, kAltD + kEsc,
     [] {
       EXPECT_EQ(v.x, 0);
       EXPECT_EQ(shown(10, 2), Fill(2));
     }},
};

TEST(FieldEdit, Keys) {
  for (const EditCase& c : kCases) {
    SCOPED_TRACE(c.what);
    c.setup();
    run(c.keys, c.start);
    c.check();
    EXPECT_TRUE(platform::console.keys.empty());
  }
}

// The codes no key of this keyboard gives (the mouse's) come in through the
// translate hook, in place of F1.
uint8_t f1_becomes = 0;
void f1_to_code(uint8_t& key) {
  if (key == 187 && f1_becomes) key = f1_becomes;
}

struct CodeCase {
  const char* what;
  std::string keys;
  uint8_t code;  // what F1 turns into, 0 for none
  int start;
  int field_after;
  int bells;
  bool ended;  // the edit ended without the test's closing Esc
};

TEST(FieldEdit, ExtendedAndControlCodes) {
  const CodeCase cases[] = {
      {"mouse up", Ext(59), 128, 2, 1, 0, false},
      {"mouse down", Ext(59), 129, 2, 3, 0, false},
      {"mouse left", Ext(59), 130, 2, 1, 0, false},
      {"mouse right", Ext(59), 131, 2, 3, 0, false},
      {"left button", Ext(59), 133, 2, 3, 0, false},
      {"right button", Ext(59), 132, 2, 2, 0, true},
      {"Ctrl-Left", Ext(115), 0, 2, 1, 0, false},
      {"Ctrl-Right", Ext(116), 0, 2, 3, 0, false},
      {"F1", Ext(59), 0, 2, 2, 1, false},
      {"Ctrl-A does nothing", "\x01", 0, 2, 2, 0, false},
      {"mouse in the limited field beeps", Ext(59), 133, 3, 3, 1, false},
      {"Ctrl-Right in the limited field", Ext(116), 0, 3, 4, 0, false},
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.what);
    build_form(7, 3, "N", 32);
    toolkit.KeyTranslateHook = f1_to_code;
    f1_becomes = c.code;
    run(c.keys, c.start);
    EXPECT_EQ(current(), c.field_after);
    EXPECT_EQ(platform::console.bells, c.bells);
    EXPECT_EQ(recorder.ran_out, !c.ended);
  }
  f1_becomes = 0;
}

TEST(FieldEdit, EscAtTheInvalidNumberPromptReloads) {
  int16_t i = -5;
  FreshScreen();
  Create_Fields(1);
  Add_Field(1, 0, 0, 0, 0, 1, 3);
  Bind_Integer(1, i, "", -100, 100);
  run(kHome + "5" + kF10 + kEsc + kF10);
  ASSERT_GE(recorder.rows24.size(), 4u);
  EXPECT_EQ(recorder.rows24[3], centred("Invalid number - press any key ... and make correction!"));
  EXPECT_EQ(RowText(3, 1, 6), "-5" + Fill(4));
  EXPECT_EQ(i, -5);
  EXPECT_FALSE(recorder.ran_out) << "the second F10 accepted the reloaded value";
}

// A field on its own with a link of 0 to the right.
TEST(FieldEdit, ALinkOfZeroEndsAfterStoring) {
  FreshScreen();
  uint8_t a = 9;
  Create_Fields(2);
  Add_Field(1, 0, 0, 0, 0, 5, 3);
  Bind_Byte(1, a, "##", 1, 50);
  Set_Field_Options(1, 29, NoChars(), NoChars());
  run("42" + kEsc);
  EXPECT_EQ(a, 42) << "auto-advance along the 0 link stores and ends";
  EXPECT_FALSE(recorder.ran_out);
  EXPECT_EQ(platform::console.keys.size(), 1u) << "the Esc was never read";
}

struct TextVars {
  std::string s;
};

TEST(FieldEdit, InsertAndOverwriteInFullFields) {
  std::string s = "abc";
  auto form = [&](uint16_t options) {
    FreshScreen();
    Create_Fields(1);
    Add_Field(1, 1, 1, 1, 1, 5, 3);
    Bind_String(1, s, "@@@");
    Set_Field_Options(1, options, NoChars(), NoChars());
  };
  form(kOptEmptyAllowed);
  run("x" + kEsc);
  EXPECT_EQ(RowText(3, 5, 7), "abc");
  EXPECT_EQ(platform::console.bells, 1) << "insert into a full field beeps";

  form(kOptEmptyAllowed);
  run(kIns + "x" + kF10);
  EXPECT_EQ(s, "abx") << "overwrite replaces the last character";
  Current_Table().InsertMode = true;

  s = "abc";
  form(kOptEmptyAllowed);
  run(kHome + "z" + kRight + kDel + kF10);
  EXPECT_EQ(s, "ac") << "z beeps in the full field; Right, then Del removes the b";
  EXPECT_EQ(platform::console.bells, 1);
}

// Calculator-style entry: the cursor cell stays at the right and the digits
// go in around the cursor position.
TEST(FieldEdit, RightJustifiedInsertAndOverwrite) {
  struct RightCase {
    uint8_t value;
    const char* picture;
    std::string keys;
    uint8_t stored;
  };
  const RightCase cases[] = {
      {5, "##", "7", 57},                   // insert after the last digit
      {5, "##", kHome + "7", 75},           // before the first digit
      {12, "###", kLeft + "9", 192},        // between two digits
      {5, "##", kIns + kHome + "7", 75},    // overwrite before the first digit
      {12, "##", kIns + kHome + "98", 98},  // overwrite both digits
      {12, "##", kIns + "9", 19},           // overwrite the last digit
      {123, "###", kHome + kDel, 23},       // Del takes the digit at the cursor
  };
  for (const RightCase& c : cases) {
    uint8_t b = c.value;
    FreshScreen();
    Create_Fields(1);
    Add_Field(1, 1, 1, 1, 1, 5, 3);
    Bind_Byte(1, b, c.picture, 0, 255);
    Set_Field_Options(1, kOptEmptyAllowed | kOptRightJustify, NoChars(), NoChars());
    run(c.keys + kF10);
    EXPECT_EQ(b, c.stored) << int(c.value) << " " << c.keys.size();
    std::string digits = std::to_string(c.stored);
    EXPECT_EQ(RowText(3, 5, 4 + static_cast<int>(std::string(c.picture).size())),
              Fill(static_cast<int>(std::string(c.picture).size() - digits.size())) + digits);
    EXPECT_EQ(platform::console.bells, 0);
    EXPECT_FALSE(recorder.ran_out);
  }
}

TEST(FieldEdit, CursorMovesOverLiterals) {
  std::string s;
  FreshScreen();
  Create_Fields(1);
  Add_Field(1, 1, 1, 1, 1, 5, 3);
  Bind_String(1, s, "##-##");
  run("12" + kHome + "9" + kRight + kRight + "7" + kF10);
  EXPECT_EQ(RowText(3, 5, 9), "91-27");
  EXPECT_EQ(s, "9127");
}

TEST(FieldEdit, OneCharacterFieldInInsertModeReplaces) {
  std::string s = "N";
  FreshScreen();
  Create_Fields(1);
  Add_Field(1, 1, 1, 1, 1, 5, 3);
  Bind_String(1, s, "!");
  run("y" + kF10);
  EXPECT_EQ(s, "Y");
  EXPECT_EQ(platform::console.bells, 0);
}

TEST(FieldEdit, AnEmptyStringFieldWithoutEmptyAllowedBeeps) {
  std::string s = "ab";
  FreshScreen();
  Create_Fields(1);
  Add_Field(1, 1, 1, 1, 1, 5, 3);
  Bind_String(1, s, "@@");
  Set_Field_Options(1, 0, NoChars(), NoChars());
  run(kAltD + kF10 + "q" + kF10);
  EXPECT_EQ(platform::console.bells, 2) << "the refusal, then F10 with no table entry";
  EXPECT_EQ(s, "q") << "@ keeps the case";
}

TEST(FieldEdit, MessageShownWhileActiveAndPutBack) {
  build_form(7, 3, "N", 32);
  PutText(1, 22, 2, 0, std::string(80, '-'));
  Add_Message(1, 0, 22, "Column of the menu");
  Add_Message(2, 3, 23, "Row");
  run(kTab + kEsc);
  ASSERT_GE(recorder.rows24.size(), 1u);
  // While field 1 was active its message stood centred on row 22.
  EXPECT_EQ(Field_At(1)->MessageX, 31);
  EXPECT_EQ(RowText(22), std::string(80, '-')) << "put back when the field was left";
  EXPECT_EQ(RowText(23), std::string(80, ' ')) << "put back when the edit ended";
}

uint8_t seen_message_row[80];
void snapshot_row22() {
  for (int x = 0; x < 80; ++x) seen_message_row[x] = platform::CellAt(x, 21).ch;
  RecordingIdle();
}

TEST(FieldEdit, MessageCellsWhileActive) {
  build_form(7, 3, "N", 32);
  Add_Message(1, 0, 22, "Column of the menu");
  toolkit.IdleHook = snapshot_row22;
  run(kEsc);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(seen_message_row) + 30, 18), "Column of the menu");
  EXPECT_EQ(RowText(22), std::string(80, ' '));
}

int enter_calls = 0;
void key_to_tab(uint8_t& key, uint8_t& /*target*/, uint8_t& /*action*/) {
  if (key == 'q') key = kKeyTab, toolkit.ExtendedKey = false;
}
void stay_on_leave(uint8_t& target, uint8_t& /*action*/) { target = 0; }
void count_enter(uint8_t& /*target*/, uint8_t& /*action*/) { ++enter_calls; }
void end_on_enter(uint8_t& /*target*/, uint8_t& action) { action = 99; }

TEST(FieldEdit, Hooks) {
  build_form(7, 3, "N", 32);
  Current_Table().KeyHook = key_to_tab;
  Current_Table().EnterFieldHook = count_enter;
  enter_calls = 0;
  run(std::string("q") + kEsc);
  EXPECT_EQ(current(), 2) << "the key hook turned q into Tab";
  EXPECT_EQ(enter_calls, 2);

  build_form(7, 3, "N", 32);
  Current_Table().LeaveFieldHook = stay_on_leave;
  run("5" + kTab + kEsc);
  EXPECT_EQ(current(), 1) << "a leave hook answering 0 keeps the field";
  EXPECT_EQ(v.x, 5) << "the field was stored before the hook";

  build_form(7, 3, "N", 32);
  Current_Table().EnterFieldHook = end_on_enter;
  platform::PushKeys("z");
  Edit_Fields(2);
  EXPECT_EQ(platform::console.keys.size(), 1u) << "action 99 ended the edit before any key";
}

TEST(FieldEdit, RealFieldWithTwoDecimals) {
  double r = 12.5;
  FreshScreen();
  Create_Fields(1);
  Add_Field(1, 1, 1, 1, 1, 5, 3);
  Bind_Real(1, r, "####.##", 0, 500, 2);
  Set_Field_Options(1, kOptEmptyAllowed | kOptClearOnFirstKey, NoChars(), NoChars());
  EXPECT_TRUE(Field_At(1)->RightJustify);
  EXPECT_EQ(Field_At(1)->Value, "1250");
  Show_Fields();
  EXPECT_EQ(RowText(3, 5, 11), Fill(2) + "12.50");

  run("5" + kF10 + "k" + "0" + "0" + kF10);
  ASSERT_GE(recorder.rows24.size(), 3u);
  EXPECT_EQ(recorder.rows24[2], centred("Invalid number - press any key ... and make correction!"))
      << "a fill character inside the number";
  EXPECT_DOUBLE_EQ(r, 5.0) << "500 hundredths";

  r = 0;
  FreshScreen();
  Create_Fields(1);
  Add_Field(1, 1, 1, 1, 1, 5, 3);
  Bind_Real(1, r, "####.##", 1, 100, 2);
  Set_Field_Options(1, kOptClearOnFirstKey, NoChars(), NoChars());
  run("20000" + kF10 + kEsc + kEsc);
  ASSERT_GE(recorder.rows24.size(), 7u);
  EXPECT_EQ(recorder.rows24[6],
            centred("Error value must be in the range 1.00 to 100.00 - press any key & correct"));
  EXPECT_EQ(Field_At(1)->Value, "000") << "Esc brought back the stored 0";
  EXPECT_EQ(RowText(3, 5, 11), Fill(3) + "0.00");
}

TEST(FieldEdit, RealFieldInFreeFormat) {
  double r = 2.25;
  FreshScreen();
  Create_Fields(1);
  Add_Field(1, 1, 1, 1, 1, 5, 3);
  Bind_Real(1, r, "########", 0, 0, kFreeFormat);
  EXPECT_EQ(Field_At(1)->Value, "2.25");
  run(kAltD + "-.5" + kF10);
  EXPECT_DOUBLE_EQ(r, -0.5);
}

TEST(FieldEdit, DateField) {
  uint16_t day = 36524;
  FreshScreen();
  Create_Fields(1);
  Add_Field(1, 1, 1, 1, 1, 5, 3);
  Bind_Date(1, day, "", 1, 0, 0);
  Set_Field_Options(1, kOptClearOnFirstKey, NoChars(), NoChars());
  EXPECT_EQ(Field_At(1)->Value, "010100");
  Show_Fields();
  EXPECT_EQ(RowText(3, 5, 12), "01/01/00");
  run("133199" + kF10 + "k" + kAltD + "022900" + kF10);
  ASSERT_GE(recorder.rows24.size(), 8u);
  EXPECT_EQ(recorder.rows24[7],
            centred("Error format is MM/DD/YY  - press any key ... and make correction!"));
  EXPECT_EQ(day, TextToDate("02/29/00", 1));
  EXPECT_FALSE(recorder.ran_out);
}

TEST(FieldEdit, WholeNumberFields) {
  int16_t i = -5;
  int32_t l = 0;
  uint16_t w = 65535;
  FreshScreen();
  Create_Fields(3);
  Add_Field(1, 0, 2, 0, 2, 1, 3);
  Add_Field(2, 1, 3, 1, 3, 10, 3);
  Add_Field(3, 2, 0, 2, 0, 30, 3);
  Bind_Integer(1, i, "", -100, 100);
  Bind_Word(2, w, "", 0, 0);
  Bind_Longint(3, l, "", 0, 0);
  EXPECT_EQ(Field_At(1)->Value, "-5");
  EXPECT_EQ(Field_At(2)->Value, "65535");
  EXPECT_EQ(Field_At(3)->Value, "") << "ZeroBlank shows 0 as nothing";
  run(kAltD + "-99" + kTab + kTab + "-2147483648" + kTab);
  EXPECT_EQ(i, -99);
  EXPECT_EQ(w, 65535);
  EXPECT_EQ(l, -2147483647 - 1);
  EXPECT_FALSE(recorder.ran_out);

  FreshScreen();
  Create_Fields(1);
  Add_Field(1, 0, 0, 0, 0, 1, 3);
  Bind_Integer(1, i, "", -100, 100);
  run(kAltD + "5-5" + kF10 + "k" + kEsc);
  EXPECT_EQ(recorder.rows24[5], centred("Invalid number - press any key ... and make correction!"));
}

}  // namespace
