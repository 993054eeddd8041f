// The form-entry toolkit: numbered input fields with pictures, ranges,
// colours and navigation links laid over a text screen, their interactive
// edit and validation, the direct screen writes and the key reader under
// them, and date values.
//
//   screen_keys.cpp  video memory writes, saved cells, cursor shapes, the
//                    one-line prompt, the key reader and its key codes
//   fields.cpp       tables and fields: creation, placing, binding,
//                    options, drawing, disposal, the error report
//   field_values.cpp variable to edit text and back, validation, prompts
//   field_edit.cpp   the edit loop: keys, cursor, entry, navigation, hooks
//   dates.cpp        day numbers, date texts in six formats, validity
//
// All state is the one record `toolkit`; ResetToolkit puts it back to the
// start for tests. Misuse by the calling program is never returned: it ends
// the program through Field_Error (exit code 10).
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/platform.h"

namespace formkit {

constexpr int MaxInputFields = 40;
constexpr int MaxTables = 10;
constexpr size_t kMaxValue = 80;  // Value, Picture and MessageText

// ---------------------------------------------------------------------------
// Key codes delivered by GetKey: ordinary keys are their character code
// (ExtendedKey false); extended keys are the scan code + 128, F11 and F12
// (and the other scan codes 128..140) + 6; the mouse gives 128 to 133.

constexpr uint8_t kExtendedKeyBase = 128;  // added to a scan code
constexpr uint8_t kHighScanShift = 6;      // added again to scan codes 128..140
constexpr uint8_t kKeyBackspace = 8, kKeyTab = 9, kKeyEnter = 13, kKeyEsc = 27;
constexpr uint8_t kKeyFirstPrintable = 32, kKeyLastAscii = 126;
constexpr uint8_t kKeyMouseUp = 128, kKeyMouseDown = 129, kKeyMouseLeft = 130, kKeyMouseRight = 131,
                  kKeyMouseRightButton = 132, kKeyMouseLeftButton = 133;
// The extended-key code of a scan code from below 128.
constexpr uint8_t ExtendedKey(uint8_t scan) {
  return static_cast<uint8_t>(scan + kExtendedKeyBase);
}
constexpr uint8_t kKeyShiftTab = ExtendedKey(platform::kScanShiftTab),  // 143
    kKeyAltE = ExtendedKey(platform::kScanAltE),                        // 146
    kKeyAltD = ExtendedKey(platform::kScanAltD);                        // 160
constexpr uint8_t kKeyF1 = ExtendedKey(platform::kScanF1),              // 187
    kKeyF10 = ExtendedKey(platform::kScanF10),                          // 196
    kKeyF11 = platform::kScanF11 + kHighScanShift,                      // 139
    kKeyF12 = platform::kScanF12 + kHighScanShift;                      // 140
constexpr uint8_t kKeyHome = ExtendedKey(platform::kScanHome),          // 199
    kKeyUp = ExtendedKey(platform::kScanUp),                            // 200
    kKeyPgUp = ExtendedKey(platform::kScanPgUp),                        // 201
    kKeyLeft = ExtendedKey(platform::kScanLeft),                        // 203
    kKeyRight = ExtendedKey(platform::kScanRight),                      // 205
    kKeyEnd = ExtendedKey(platform::kScanEnd),                          // 207
    kKeyDown = ExtendedKey(platform::kScanDown),                        // 208
    kKeyPgDn = ExtendedKey(platform::kScanPgDn),                        // 209
    kKeyIns = ExtendedKey(platform::kScanIns),                          // 210
    kKeyDel = ExtendedKey(platform::kScanDel),                          // 211
    kKeyCtrlLeft = ExtendedKey(platform::kScanCtrlLeft),                // 243
    kKeyCtrlRight = ExtendedKey(platform::kScanCtrlRight);              // 244

// ---------------------------------------------------------------------------
// Character sets. The set holding only code 0 means "no set given".

using CharSet = std::bitset<256>;
CharSet NoChars();
CharSet Chars(std::string_view members);
bool SetGiven(const CharSet& set);

// Options word bits of Set_Field_Options, or-ed together.
constexpr uint16_t kOptEmptyAllowed = 1, kOptZeroBlank = 2, kOptRightJustify = 4,
                   kOptClearOnFirstKey = 8, kOptAutoAdvance = 16;

struct FieldOptions {
  bool RightJustify = false;
  bool EmptyAllowed = true;
  bool ZeroBlank = true;
  bool ClearOnFirstKey = false;
  bool AutoAdvance = false;
  CharSet AllowedChars = NoChars();
  CharSet ForbiddenChars = NoChars();
};

// The variable a field edits, by its kind: a string, the four whole-number
// kinds, a real, or a date (a day number, which a word field is not).
struct DateVariable {
  uint16_t* day = nullptr;
};
using BoundVariable = std::variant<std::monostate, std::string*, uint8_t*, uint16_t*, int16_t*,
                                   int32_t*, double*, DateVariable>;

constexpr uint8_t kFreeFormat = 255;  // Decimals of a real field

// Hooks of a table, and the actions they ask for.
constexpr uint8_t kActionNone = 0, kActionReload = 1, kActionShow = 2, kActionShowAndEnd = 99;
using FieldHook = void (*)(uint8_t& target, uint8_t& action);
using KeyHookProc = void (*)(uint8_t& key, uint8_t& target, uint8_t& action);
using InsertHookProc = void (*)(bool insert_on);
using IdleHookProc = void (*)();
using KeyTranslateProc = void (*)(uint8_t& key);

struct FieldRec {
  uint8_t UpLink = 0, DownLink = 0, LeftLink = 0, RightLink = 0;
  uint8_t X = 0, Y = 0;
  std::string MessageText;
  uint8_t MessageX = 81, MessageY = 0;  // MessageX 81: no message; 0: centred
  uint8_t CursorX = 0;
  uint8_t CursorPos = 0;
  uint8_t MaxLen = 0;
  std::string Value;
  std::string Picture;
  bool RightJustify = false;
  uint8_t Decimals = kFreeFormat;
  bool EmptyAllowed = true, ZeroBlank = true, ClearOnFirstKey = false, AutoAdvance = false;
  CharSet AllowedChars = NoChars();
  CharSet ForbiddenChars = NoChars();
  bool Initialised = false;
  BoundVariable Variable;  // std::monostate until a Bind_ call
  // Limits by type: whole numbers, reals, dates (format, then day numbers).
  int64_t IntMax = 0, IntMin = 0;
  double RealMax = 0, RealMin = 0;
  uint8_t DateFormat = 1;
  uint16_t DateMax = 0, DateMin = 0;
};

struct TableRec {
  std::array<std::unique_ptr<FieldRec>, MaxInputFields + 1> Fields;  // slot 0 unused
  uint8_t ActiveFg = 15, ActiveBg = 1;
  uint8_t InactiveFg = 1, InactiveBg = 7;
  uint8_t MessageFg = 14, MessageBg = 4;
  uint8_t FieldCount = MaxInputFields;
  uint8_t CurrentField = 1;
  bool EscapeAllowed = true;
  bool FieldsCreated = false;
  bool FieldsShown = false;
  bool BeepOn = true;
  uint8_t FillChar = 250;
  uint8_t MessageRow = 24;
  bool InsertMode = true;
  FieldHook LeaveFieldHook = nullptr;
  FieldHook EnterFieldHook = nullptr;
  KeyHookProc KeyHook = nullptr;
  InsertHookProc InsertHook = nullptr;
  uint8_t AcceptKey = kKeyF10;
};

// The whole toolkit state: screen and keyboard services, tables, edit.
struct Toolkit {
  // Screen and keyboard services.
  uint16_t VideoBase = platform::kColourVideoSegment;  // segment; both name platform video memory
  bool ColorAdapter = true;
  bool SnowCheck = false;
  uint8_t ScreenRows = 25;
  bool ExtendedKey = false;
  bool MousePresent = false;
  uint16_t MouseSensV = 0, MouseSensH = 0;
  IdleHookProc IdleHook = nullptr;
  KeyTranslateProc KeyTranslateHook = nullptr;
  // Tables.
  std::array<std::unique_ptr<TableRec>, MaxTables + 1> Tables;  // slot 0 unused
  uint8_t CurrentTable = 1;
  bool TablesCreated = false;
  uint8_t TableCount = 0;
  FieldOptions DefaultOptions;
  // Edit.
  bool FieldJustEntered = false;
  bool EditEnded = false;
  std::vector<uint8_t> MessageSave;  // the cells under a field's message
  bool MessageShown = false;         // a message is on the screen at:
  int MessageShownX = 0, MessageShownY = 0, MessageShownLen = 0;
};

extern Toolkit toolkit;

// Back to the start state: no tables, current table 1, default hooks.
void ResetToolkit();

// ---------------------------------------------------------------------------
// Screen and keyboard services. Columns and rows count from 1.

uint8_t MakeAttr(uint8_t fg, uint8_t bg);
void VideoSetup();
void ScreenSetup();
void MouseSetup();
void PutText(int x, int y, uint8_t fg, uint8_t bg, std::string_view text);
// Copies rows y1..y2, columns x1..x2 into buffer (resized to fit) or back.
void SaveCells(int x1, int y1, int x2, int y2, std::vector<uint8_t>& buffer);
void RestoreCells(int x1, int y1, int x2, int y2, const std::vector<uint8_t>& buffer);
void PlaceCursor(int x, int y);
void SetCursorShape(uint8_t start, uint8_t end);
void NormalCursor();
void BlockCursor();
void HideCursor();
uint8_t PromptLine(int x, int y, uint8_t fg, uint8_t bg, std::string_view text);
uint8_t GetKey();
// The default hooks of the key wait.
void DefaultIdle();
void DefaultKeyTranslate(uint8_t& key);

// ---------------------------------------------------------------------------
// Tables and fields.

void Create_Tables(int count);
void Activate_Table(int table);
void Create_Fields(int count);
void Add_Field(int field, int up, int down, int left, int right, int x, int y);
// x 0 centres the message on its row; the message and one free cell after it
// must fit on the row.
void Add_Message(int field, int x, int y, std::string_view text);
void Bind_String(int field, std::string& variable, std::string_view picture);
void Bind_Byte(int field, uint8_t& variable, std::string_view picture, uint8_t min, uint8_t max);
void Bind_Word(int field, uint16_t& variable, std::string_view picture, uint16_t min, uint16_t max);
void Bind_Integer(int field, int16_t& variable, std::string_view picture, int16_t min, int16_t max);
void Bind_Longint(int field, int32_t& variable, std::string_view picture, int32_t min, int32_t max);
void Bind_Real(int field, double& variable, std::string_view picture, double min, double max,
               uint8_t decimals);
void Bind_Date(int field, uint16_t& variable, std::string_view picture, uint8_t format,
               uint16_t min, uint16_t max);
void Set_Field_Options(int field, uint16_t options, const CharSet& allowed,
                       const CharSet& forbidden);
void Set_Colors(uint8_t active_fg, uint8_t active_bg, uint8_t inactive_fg, uint8_t inactive_bg,
                uint8_t message_fg, uint8_t message_bg);
void Allow_Escape(bool allowed);
void Show_Fields();
void Edit_Fields(int start);
void Dispose_fields();

// Shows the numbered error text at row 12, waits for a key (left unread) and
// ends the program with exit code 10.
// Error 2 has two numbers: the bytes available and the bytes required.
[[noreturn]] void Field_Error(int number, int64_t argument, int64_t second = 0);
std::string Field_Error_Text(int number, int64_t argument, int64_t second = 0);

// The current table.
TableRec& Current_Table();

// ---------------------------------------------------------------------------
// Date values: day 0 is no date, day numbers count from 1 January 1900.

constexpr int kDateFormats = 6;
std::string Date_Format_Name(uint8_t format);
std::string DateToText(uint16_t day_number, uint8_t format);
uint16_t TextToDate(std::string_view text, uint8_t format);
bool DateValid(std::string_view text, uint8_t format);
int DayOf(std::string_view text, uint8_t format);
int MonthOf(std::string_view text, uint8_t format);
int YearOf(std::string_view text, uint8_t format);

}  // namespace formkit
