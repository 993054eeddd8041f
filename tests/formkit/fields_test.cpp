// Tables and fields: every error text of the report at row 12 with exit
// code 10, the drawing of pictures and values, the binders' limits, tables
// and messages.
#include <gtest/gtest.h>

#include "formkit/formkit_internal.h"
#include "formkit/support/form_support.h"

namespace {

using namespace formkit;
using namespace formtest;

uint8_t b1, b2;
std::string s1;

struct ErrorCase {
  const char* what;
  std::function<void()> misuse;
  std::string text;
};

const ErrorCase kErrors[] = {
    {"count 0", [] { Create_Fields(0); },
     "Error 1: Invalid value of 0 in Create_Fields with a MaxInputFields of 40"},
    {"count 41", [] { Create_Fields(41); },
     "Error 1: Invalid value of 41 in Create_Fields with a MaxInputFields of 40"},
    {"no fields",
     [] {
       Create_Tables(1);
       Add_Field(1, 0, 0, 0, 0, 1, 1);
     },
     "Error 3 : Field operation not allowed before before Create_Fields"},
    {"field 24 of 23",
     [] {
       Create_Fields(23);
       Add_Field(24, 0, 0, 0, 0, 1, 1);
     },
     "Error 4 : Field ID: 24 out of range"},
    {"field 0",
     [] {
       Create_Fields(3);
       Bind_Byte(0, b1, "##", 0, 9);
     },
     "Error 4 : Field ID: 0 out of range"},
    {"x 81",
     [] {
       Create_Fields(3);
       Add_Field(2, 0, 0, 0, 0, 81, 1);
     },
     "Error 6 : Invalid X or Y value defined in Add_Field ID: 2"},
    {"y 0",
     [] {
       Create_Fields(3);
       Add_Field(3, 0, 0, 0, 0, 1, 0);
     },
     "Error 6 : Invalid X or Y value defined in Add_Field ID: 3"},
    {"y 26",
     [] {
       Create_Fields(3);
       Add_Field(1, 0, 0, 0, 0, 1, 26);
     },
     "Error 6 : Invalid X or Y value defined in Add_Field ID: 1"},
    {"message before Add_Field",
     [] {
       Create_Fields(3);
       Add_Message(2, 1, 1, "hi");
     },
     "Error 7 : Cannot Add_message before calling Add_Field"},
    {"message, no fields",
     [] {
       Create_Tables(1);
       Add_Message(1, 1, 1, "hi");
     },
     "Error 7 : Cannot Add_message before calling Add_Field"},
    {"message field 4",
     [] {
       Create_Fields(3);
       Add_Message(4, 1, 1, "hi");
     },
     "Error 8 : Cannot Add_Message, invalid Field ID: 4"},
    {"message past the row",
     [] {
       Create_Fields(3);
       Add_Field(1, 0, 0, 0, 0, 1, 1);
       Add_Message(1, 79, 2, "hi");
     },
     "Error 9 : Invalid X or Y coordinate defined in Add_Message ID: 1"},
    {"message centred, 79 long",
     [] {
       Create_Fields(3);
       Add_Field(1, 0, 0, 0, 0, 1, 1);
       Add_Message(1, 0, 2, std::string(79, 'm'));
     },
     "Error 9 : Invalid X or Y coordinate defined in Add_Message ID: 1"},
    {"message row 26",
     [] {
       Create_Fields(3);
       Add_Field(2, 0, 0, 0, 0, 1, 1);
       Add_Message(2, 1, 26, "hi");
     },
     "Error 9 : Invalid X or Y coordinate defined in Add_Message ID: 2"},
    {"second dispose",
     [] {
       Create_Fields(2);
       Dispose_fields();
       Dispose_fields();
     },
     "Error 10 : Cannot Dispose_fields, no fields exist"},
    {"activate before tables", [] { Activate_Table(1); },
     "Error 12 : Use Create_Tables before Activate_Table"},
    {"activate table 3 of 2",
     [] {
       Create_Tables(2);
       Activate_Table(3);
     },
     "Error 13 : Cannot Activate_Table - Table outside range"},
    {"activate after a count of 0",
     [] {
       Create_Tables(0);
       Activate_Table(1);
     },
     "Error 13 : Cannot Activate_Table - Table outside range"},
    {"colours before tables", [] { Set_Colors(1, 2, 3, 4, 5, 6); },
     "Error 14 : call Create_Tables or Create_Fields first"},
    {"escape before tables", [] { Allow_Escape(false); },
     "Error 14 : call Create_Tables or Create_Fields first"},
    {"show before tables", [] { Show_Fields(); },
     "Error 14 : call Create_Tables or Create_Fields first"},
    {"edit before tables", [] { Edit_Fields(1); },
     "Error 14 : call Create_Tables or Create_Fields first"},
    {"dispose before tables", [] { Dispose_fields(); },
     "Error 14 : call Create_Tables or Create_Fields first"},
    {"bind before tables", [] { Bind_String(1, s1, "@@"); },
     "Error 14 : call Create_Tables or Create_Fields first"},
    {"edit a table without fields",
     [] {
       Create_Tables(1);
       Edit_Fields(1);
     },
     "Error 3 : Field operation not allowed before before Create_Fields"},
    {"colours after a table count of 0",
     [] {
       Create_Tables(0);
       Set_Colors(1, 2, 3, 4, 5, 6);
     },
     "Error 14 : call Create_Tables or Create_Fields first"},
    // Errors 2, 5 and 11 have no misuse that raises them here; the report
    // itself is the same for them.
    {"heap", [] { Field_Error(2, 1200, 2048); },
     "Error 2 : Insufficient Memory on Heap. Available 1200. Required 2048"},
    {"target field", [] { Field_Error(5, 7); },
     "Error 5 : cannot change fields, invalid target field ID: 7"},
};

TEST(Fields, ErrorReportsAtRow12AndExitCode10) {
  for (const ErrorCase& c : kErrors) {
    FreshScreen();
    PutText(1, 12, 2, 0, std::string(80, '-'));
    platform::PushKeys("k");
    EXPECT_EQ(HaltCode(c.misuse), 10) << c.what;
    size_t n = c.text.size() < 80 ? c.text.size() : 80;
    EXPECT_EQ(RowText(12, 1, static_cast<int>(n)), c.text.substr(0, n)) << c.what;
    EXPECT_EQ(AttrAt(1, 12), 112) << c.what;
    EXPECT_EQ(AttrAt(static_cast<int>(n), 12), 112) << c.what;
    if (n < 80) {
      EXPECT_EQ(RowText(12, static_cast<int>(n) + 1), std::string(80 - n, '-')) << c.what;
      EXPECT_EQ(AttrAt(static_cast<int>(n) + 1, 12), 0x02) << c.what;
    }
    EXPECT_EQ(platform::console.keys.size(), 1u) << c.what << ": the key stays unread";
  }
}

TEST(Fields, ErrorTextsWithoutARaisingOperation) {
  EXPECT_EQ(Field_Error_Text(2, 1200, 2048),
            "Error 2 : Insufficient Memory on Heap. Available 1200. Required 2048");
  EXPECT_EQ(Field_Error_Text(5, 7), "Error 5 : cannot change fields, invalid target field ID: 7");
  EXPECT_EQ(Field_Error_Text(11, 0),
            "Error 11 : Cannot Create_Fields - fields already created, reset with Dispose_fields");
  EXPECT_EQ(Field_Error_Text(15, 0), "Aborting");
  FreshScreen();
  platform::PushKeys("k");
  EXPECT_EQ(HaltCode([] { Field_Error(11, 0); }), 10);
  EXPECT_EQ(RowText(12), Field_Error_Text(11, 0).substr(0, 80)) << "cut to the row";
}

TEST(Fields, CreateFieldsMakesOneTableFirst) {
  FreshScreen();
  Create_Fields(40);
  EXPECT_TRUE(toolkit.TablesCreated);
  EXPECT_EQ(toolkit.TableCount, 1);
  EXPECT_TRUE(toolkit.Tables[1]);
  EXPECT_FALSE(toolkit.Tables[2]);
  EXPECT_EQ(Current_Table().FieldCount, 40);
  EXPECT_EQ(Field_At(1)->MessageX, 81);
  EXPECT_EQ(Field_At(1)->RightLink, 0) << "a link never stored is 0";
}

TEST(Fields, CreateFieldsAfterATableCountOf0MakesTheTable) {
  FreshScreen();
  Create_Tables(0);
  Create_Fields(2);
  Add_Field(1, 0, 0, 0, 0, 10, 5);
  Set_Colors(15, 0, 3, 0, 14, 0);
  b1 = 7;
  Bind_Byte(1, b1, "##", 0, 9);
  Show_Fields();
  EXPECT_EQ(RowText(5, 10, 11), "7" + Fill(1));
  EXPECT_EQ(AttrAt(10, 5), 0x03);
  Activate_Table(1);
}

// A message must leave one free cell after it on its row; these are the
// last places that do.
TEST(Fields, MessagesAtTheEdgeOfTheRow) {
  struct MessageCase {
    int x;
    std::string text;
    int shown_at;
  };
  const MessageCase cases[] = {
      {78, "hi", 78},
      {1, std::string(79, 'm'), 1},
      {0, std::string(78, 'c'), 1},
  };
  for (const MessageCase& c : cases) {
    FreshScreen();
    Create_Fields(1);
    Add_Field(1, 0, 0, 0, 0, 10, 5);
    Bind_String(1, s1, "@@");
    EXPECT_EQ(HaltCode([&] { Add_Message(1, c.x, 25, c.text); }), -1) << c.x;
    Set_Colors(15, 0, 3, 0, 14, 4);
    platform::PushKeys(kEsc);
    toolkit.IdleHook = [] { recorder.rows24.push_back(RowText(25)); };
    Edit_Fields(1);
    ASSERT_EQ(recorder.rows24.size(), 1u);
    const std::string& seen = recorder.rows24[0];
    std::string want(80, ' ');
    want.replace(static_cast<size_t>(c.shown_at - 1), c.text.size(), c.text);
    EXPECT_EQ(seen, want) << c.x;
    EXPECT_EQ(RowText(25), std::string(80, ' ')) << "put back";
  }
}

TEST(Fields, ALinkNeverStoredLeavesTheForm) {
  FreshScreen();
  Create_Fields(2);
  Add_Field(1, 9, 9, 9, 9, 10, 5);  // links beyond the count are not stored
  b1 = 3;
  Bind_Byte(1, b1, "##", 1, 50);
  Set_Field_Options(1, 29, NoChars(), NoChars());
  platform::PushKeys("42" + std::string("z"));
  Edit_Fields(1);
  EXPECT_EQ(b1, 42) << "stored on the way out";
  EXPECT_EQ(platform::console.keys.size(), 1u) << "the edit ended with the auto-advance";
  EXPECT_FALSE(recorder.ran_out);
}

TEST(Fields, ActivateTableSwitchesTheCurrentTable) {
  FreshScreen();
  Create_Tables(3);
  Activate_Table(2);
  Create_Fields(5);
  Set_Colors(1, 2, 3, 4, 5, 6);
  Activate_Table(1);
  EXPECT_FALSE(Current_Table().FieldsCreated);
  EXPECT_EQ(Current_Table().ActiveFg, 15);
  Activate_Table(2);
  EXPECT_EQ(Current_Table().FieldCount, 5);
  EXPECT_EQ(Current_Table().ActiveFg, 1);
}

TEST(Fields, AddFieldIgnoresLinksBeyondTheCount) {
  FreshScreen();
  Create_Fields(3);
  Add_Field(2, 1, 3, 1, 3, 10, 4);
  Add_Field(2, 9, 0, 4, 2, 11, 5);
  FieldRec& f = *Field_At(2);
  EXPECT_EQ(f.UpLink, 1);
  EXPECT_EQ(f.DownLink, 0);
  EXPECT_EQ(f.LeftLink, 1);
  EXPECT_EQ(f.RightLink, 2);
  EXPECT_EQ(f.X, 11);
  EXPECT_EQ(f.Y, 5);
}

TEST(Fields, BindByteLimitsAndPicture) {
  struct LimitCase {
    uint8_t min, max, stored_min, stored_max;
  };
  const LimitCase cases[] = {{10, 5, 10, 255}, {0, 0, 0, 255}, {32, 254, 32, 254}, {1, 80, 1, 80}};
  for (const LimitCase& c : cases) {
    FreshScreen();
    Create_Fields(1);
    Bind_Byte(1, b1, "", c.min, c.max);
    EXPECT_EQ(Field_At(1)->IntMin, c.stored_min);
    EXPECT_EQ(Field_At(1)->IntMax, c.stored_max);
    EXPECT_EQ(Field_At(1)->Picture, "###");
    EXPECT_EQ(Field_At(1)->MaxLen, 3);
  }
}

struct DrawCase {
  const char* picture;
  std::string value;
  bool right;
  std::string shown;
};

TEST(Fields, DrawingFollowsThePicture) {
  const std::string f = Fill(1);
  const DrawCase cases[] = {
      {"##", "5", true, f + "5"},         {"##", "5", false, "5" + f},
      {"##/##", "1234", false, "12/34"},  {"##/##", "1", false, "1" + f + "/" + f + f},
      {"##/##", "123", true, f + "1/23"}, {"(@@)", "", false, "(" + f + f + ")"},
      {"###", "0", true, f + f + "0"},    {"!", "N", false, "N"},
  };
  for (const DrawCase& c : cases) {
    FreshScreen();
    Create_Fields(2);
    Add_Field(1, 0, 0, 0, 0, 70, 3);
    s1 = c.value;
    Bind_String(1, s1, c.picture);
    Field_At(1)->RightJustify = c.right;
    Set_Colors(15, 0, 3, 1, 14, 0);
    Draw_Field(*Field_At(1), false);
    std::string pic = c.picture;
    EXPECT_EQ(RowText(3, 70, 69 + static_cast<int>(pic.size())), c.shown)
        << c.picture << " " << c.value;
    EXPECT_EQ(AttrAt(70, 3), 0x13);
    Draw_Field(*Field_At(1), true);
    EXPECT_EQ(AttrAt(70, 3), 0x0F);
  }
}

TEST(Fields, ShowFieldsDrawsBoundByteFieldsRightJustified) {
  FreshScreen();
  Create_Fields(2);
  Add_Field(1, 0, 0, 0, 0, 10, 5);
  Add_Field(2, 0, 0, 0, 0, 20, 5);
  b1 = 5;
  b2 = 0;
  Bind_Byte(1, b1, "##", 0, 9);
  Bind_Byte(2, b2, "###", 32, 254);
  Set_Field_Options(1, 29, NoChars(), NoChars());
  Set_Field_Options(2, 29, NoChars(), NoChars());
  Show_Fields();
  EXPECT_EQ(RowText(5, 10, 11), Fill(1) + "5");
  EXPECT_EQ(RowText(5, 20, 22), Fill(2) + "0") << "without ZeroBlank 0 shows as 0";
  EXPECT_EQ(AttrAt(10, 5), 0x71) << "inactive default colours 1 on 7";
  EXPECT_TRUE(Current_Table().FieldsShown);
  Dispose_fields();
  EXPECT_FALSE(Current_Table().FieldsCreated);
  EXPECT_FALSE(Current_Table().FieldsShown);
  Create_Fields(1);  // fields may be created again after disposal
  EXPECT_TRUE(Current_Table().FieldsCreated);
}

TEST(Fields, ShowFieldsWithoutFieldsDrawsNothing) {
  FreshScreen();
  Create_Tables(1);
  Show_Fields();
  EXPECT_TRUE(Current_Table().FieldsShown);
  EXPECT_EQ(RowText(1), std::string(80, ' '));
}

TEST(Fields, OptionsWordBits) {
  FreshScreen();
  Create_Fields(1);
  Bind_Byte(1, b1, "##", 0, 9);
  FieldRec& f = *Field_At(1);
  EXPECT_TRUE(f.EmptyAllowed && f.ZeroBlank && !f.RightJustify && !f.ClearOnFirstKey &&
              !f.AutoAdvance)
      << "the default options";
  Set_Field_Options(1, kOptRightJustify | kOptAutoAdvance, Chars("123"), NoChars());
  EXPECT_FALSE(f.EmptyAllowed);
  EXPECT_FALSE(f.ZeroBlank);
  EXPECT_TRUE(f.RightJustify);
  EXPECT_FALSE(f.ClearOnFirstKey);
  EXPECT_TRUE(f.AutoAdvance);
  EXPECT_TRUE(SetGiven(f.AllowedChars));
  EXPECT_FALSE(SetGiven(f.ForbiddenChars));
}

}  // namespace
