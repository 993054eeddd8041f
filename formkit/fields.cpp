// Tables and fields of the toolkit: creating tables and their fields,
// placing fields with their navigation links and messages, binding them to
// the calling program's variables, their options and colours, drawing a
// field from its picture and value, disposal, and the numbered error report
// that every misuse ends in.
//
// Up to ten tables live in toolkit.Tables (slot 0 unused); each holds up to
// 40 field records (slot 0 allocated with the others and never a field).
// Table records are kept until ResetToolkit. A link that Add_Field never
// stored is 0 (leave the form), since new field records start zeroed.
#include <new>
#include <string>

#include "formkit/formkit.h"
#include "formkit/formkit_internal.h"
#include "platform/platform.h"
#include "textutil/textutil.h"

namespace formkit {

namespace {

constexpr int kErrorRow = 12;
constexpr uint8_t kErrorFg = 0, kErrorBg = 7;  // attribute 112
constexpr int kToolkitExitCode = 10;
constexpr double kRealLimit = 1.7e38;  // the range of the 6-byte real

uint8_t placeholders(std::string_view picture) {
  int n = 0;
  for (char c : picture) n += is_placeholder(c);
  return static_cast<uint8_t>(n);
}

std::string cut(std::string_view s, size_t n = kMaxValue) { return textutil::Fit(s, n); }

// The current table when one exists; error 14 otherwise.
TableRec& checked_table() {
  if (!toolkit.TablesCreated || !toolkit.Tables[toolkit.CurrentTable]) Field_Error(14, 0);
  return *toolkit.Tables[toolkit.CurrentTable];
}

// The check every operation naming a field makes first.
FieldRec& checked_field(int field) {
  TableRec& table = checked_table();
  if (!table.FieldsCreated) Field_Error(3, 0);
  if (field < 1 || field > table.FieldCount || !table.Fields[slot(field)]) Field_Error(4, field);
  return *table.Fields[slot(field)];
}

std::unique_ptr<TableRec> new_table() {
  std::unique_ptr<TableRec> table(new (std::nothrow) TableRec);
  if (!table) Field_Error(2, 0, static_cast<int64_t>(sizeof(TableRec)));
  return table;
}

void apply_defaults(FieldRec& f) {
  const FieldOptions& d = toolkit.DefaultOptions;
  f.RightJustify = d.RightJustify;
  f.EmptyAllowed = d.EmptyAllowed;
  f.ZeroBlank = d.ZeroBlank;
  f.ClearOnFirstKey = d.ClearOnFirstKey;
  f.AutoAdvance = d.AutoAdvance;
  f.AllowedChars = d.AllowedChars;
  f.ForbiddenChars = d.ForbiddenChars;
  Cursor_To_End(f);
  f.Initialised = true;
}

// A real field with fixed decimals is entered from the right with the point
// supplied by its picture.
bool fixed_decimals(const FieldRec& f) {
  return std::holds_alternative<double*>(f.Variable) && f.Decimals >= 1 && f.Decimals <= 254;
}

// The steps every numeric binder shares.
void bind_number(int field, BoundVariable variable, std::string_view picture,
                 std::string_view default_picture) {
  FieldRec& f = checked_field(field);
  f.Variable = variable;
  if (f.Initialised)
    Cursor_To_End(f);
  else
    apply_defaults(f);
  f.Picture = cut(picture.empty() ? default_picture : picture);
}

void finish_number(FieldRec& f) {
  Load_Value(f);
  f.MaxLen = placeholders(f.Picture);
  Cursor_To_End(f);
}

}  // namespace

TableRec& Current_Table() { return checked_table(); }

FieldRec* Field_At(int field) {
  if (!toolkit.TablesCreated || !toolkit.Tables[toolkit.CurrentTable]) return nullptr;
  TableRec& table = *toolkit.Tables[toolkit.CurrentTable];
  if (field < 1 || field > table.FieldCount || field > MaxInputFields) return nullptr;
  return table.Fields[slot(field)].get();
}

std::string Field_Error_Text(int number, int64_t argument, int64_t second) {
  std::string a = std::to_string(argument);
  switch (number) {
    case 1:
      return "Error 1: Invalid value of " + a + " in Create_Fields with a MaxInputFields of " +
             std::to_string(MaxInputFields);
    case 2:
      return "Error 2 : Insufficient Memory on Heap. Available " + a + ". Required " +
             std::to_string(second);
    case 3: return "Error 3 : Field operation not allowed before before Create_Fields";
    case 4: return "Error 4 : Field ID: " + a + " out of range";
    case 5: return "Error 5 : cannot change fields, invalid target field ID: " + a;
    case 6: return "Error 6 : Invalid X or Y value defined in Add_Field ID: " + a;
    case 7: return "Error 7 : Cannot Add_message before calling Add_Field";
    case 8: return "Error 8 : Cannot Add_Message, invalid Field ID: " + a;
    case 9: return "Error 9 : Invalid X or Y coordinate defined in Add_Message ID: " + a;
    case 10: return "Error 10 : Cannot Dispose_fields, no fields exist";
    case 11:
      return "Error 11 : Cannot Create_Fields - fields already created, reset with Dispose_fields";
    case 12: return "Error 12 : Use Create_Tables before Activate_Table";
    case 13: return "Error 13 : Cannot Activate_Table - Table outside range";
    case 14: return "Error 14 : call Create_Tables or Create_Fields first";
    default: return "Aborting";
  }
}

void Field_Error(int number, int64_t argument, int64_t second) {
  PutText(1, kErrorRow, kErrorFg, kErrorBg, Field_Error_Text(number, argument, second));
  // The key that ends the report stays in the keyboard queue.
  while (!platform::KeyPressed()) platform::ReleaseTimeSlice();
  platform::Halt(kToolkitExitCode);
}

void Create_Tables(int count) {
  if (count >= 1 && count <= MaxTables) {
    for (int i = 1; i <= count; ++i) toolkit.Tables[slot(i)] = new_table();
    toolkit.TableCount = static_cast<uint8_t>(count);
  }
  toolkit.TablesCreated = true;
}

void Activate_Table(int table) {
  if (!toolkit.TablesCreated) Field_Error(12, 0);
  if (table < 1 || table > toolkit.TableCount || !toolkit.Tables[slot(table)])
    Field_Error(13, table);
  toolkit.CurrentTable = static_cast<uint8_t>(table);
}

void Create_Fields(int count) {
  if (!toolkit.TablesCreated) Create_Tables(1);
  // A current table that Create_Tables did not make (a count outside 1..10)
  // is made here, so that fields always have a table to live in.
  if (!toolkit.Tables[toolkit.CurrentTable]) {
    toolkit.Tables[toolkit.CurrentTable] = new_table();
    if (toolkit.TableCount < toolkit.CurrentTable) toolkit.TableCount = toolkit.CurrentTable;
  }
  TableRec& table = *toolkit.Tables[toolkit.CurrentTable];
  if (count < 1 || count > MaxInputFields) Field_Error(1, count);
  for (int i = 0; i <= MaxInputFields; ++i) {
    if (i > count) {
      table.Fields[slot(i)].reset();
      continue;
    }
    std::unique_ptr<FieldRec> f(new (std::nothrow) FieldRec);
    if (!f) Field_Error(2, 0, static_cast<int64_t>(sizeof(FieldRec)));
    table.Fields[slot(i)] = std::move(f);
  }
  table.FieldCount = static_cast<uint8_t>(count);
  table.FieldsCreated = true;
}

void Add_Field(int field, int up, int down, int left, int right, int x, int y) {
  FieldRec& f = checked_field(field);
  if (y > toolkit.ScreenRows || y == 0 || x == 0 || x > 80 || x < 0 || y < 0) Field_Error(6, field);
  int count = Current_Table().FieldCount;
  auto link = [count](uint8_t& slot, int value) {
    if (value >= 0 && value <= count) slot = static_cast<uint8_t>(value);
  };
  link(f.UpLink, up);
  link(f.DownLink, down);
  link(f.LeftLink, left);
  link(f.RightLink, right);
  f.X = static_cast<uint8_t>(x);
  f.Y = static_cast<uint8_t>(y);
}

void Add_Message(int field, int x, int y, std::string_view text) {
  TableRec& table = checked_table();
  if (!table.FieldsCreated) Field_Error(7, 0);
  if (field < 1 || field > table.FieldCount || !table.Fields[slot(field)]) Field_Error(8, field);
  FieldRec& f = *table.Fields[slot(field)];
  if (f.X == 0) Field_Error(7, 0);
  std::string message = cut(text);
  int len = static_cast<int>(message.size());
  // The edit saves the message and the cell after it, all on one row.
  bool fits = x == 0 ? len <= 78 : (x >= 1 && x + len <= 80);
  if (!fits || y < 1 || y > toolkit.ScreenRows) Field_Error(9, field);
  f.MessageText = message;
  f.MessageX = static_cast<uint8_t>(x);
  f.MessageY = static_cast<uint8_t>(y);
}

void Bind_String(int field, std::string& variable, std::string_view picture) {
  FieldRec& f = checked_field(field);
  f.Variable = &variable;
  f.Value = cut(variable);
  f.Picture = cut(picture);
  f.MaxLen = placeholders(f.Picture);
  if (f.Initialised)
    Cursor_To_End(f);
  else
    apply_defaults(f);
}

void Bind_Byte(int field, uint8_t& variable, std::string_view picture, uint8_t min, uint8_t max) {
  bind_number(field, &variable, picture, "###");
  FieldRec& f = *Field_At(field);
  f.IntMax = (max < min || max == 0) ? 255 : max;
  f.IntMin = min > f.IntMax ? 0 : min;
  finish_number(f);
}

void Bind_Word(int field, uint16_t& variable, std::string_view picture, uint16_t min,
               uint16_t max) {
  bind_number(field, &variable, picture, "#####");
  FieldRec& f = *Field_At(field);
  f.IntMax = (max < min || max == 0) ? 65535 : max;
  f.IntMin = min > f.IntMax ? 0 : min;
  finish_number(f);
}

void Bind_Integer(int field, int16_t& variable, std::string_view picture, int16_t min,
                  int16_t max) {
  bind_number(field, &variable, picture, "######");
  FieldRec& f = *Field_At(field);
  bool whole_range = max < min || (max == 0 && min == 0);
  f.IntMax = whole_range ? 32767 : max;
  f.IntMin = whole_range ? -32768 : min;
  finish_number(f);
}

void Bind_Longint(int field, int32_t& variable, std::string_view picture, int32_t min,
                  int32_t max) {
  bind_number(field, &variable, picture, "###########");
  FieldRec& f = *Field_At(field);
  bool whole_range = max < min || (max == 0 && min == 0);
  f.IntMax = whole_range ? 2147483647 : max;
  f.IntMin = whole_range ? -2147483647 - 1 : min;
  finish_number(f);
}

void Bind_Real(int field, double& variable, std::string_view picture, double min, double max,
               uint8_t decimals) {
  int shown = decimals == kFreeFormat ? 0 : (decimals > 11 ? 11 : decimals);
  std::string default_picture = decimals == kFreeFormat || decimals == 0
                                    ? std::string(12, '#')
                                    : std::string(8, '#') + "." + std::string(slot(shown), '#');
  FieldRec& f = checked_field(field);
  f.Decimals = decimals;
  bool was_initialised = f.Initialised;
  bind_number(field, &variable, picture, default_picture);
  if (!was_initialised && fixed_decimals(f)) {
    f.RightJustify = true;
    if (!SetGiven(f.ForbiddenChars)) f.ForbiddenChars = Chars(".");
  }
  bool whole_range = max < min || (max == 0 && min == 0);
  f.RealMax = whole_range ? kRealLimit : max;
  f.RealMin = whole_range ? -kRealLimit : min;
  finish_number(f);
}

void Bind_Date(int field, uint16_t& variable, std::string_view picture, uint8_t format,
               uint16_t min, uint16_t max) {
  if (format < 1 || format > kDateFormats) format = 1;
  static const char* const kPictures[kDateFormats + 1] = {
      "", "##/##/##", "##/##/####", "##/##", "##/####", "##/##/##", "##/##/####"};
  FieldRec& f = checked_field(field);
  f.DateFormat = format;
  bind_number(field, DateVariable{&variable}, picture, kPictures[format]);
  f.DateMax = (max < min || max == 0) ? 65535 : max;
  f.DateMin = min > f.DateMax ? 0 : min;
  finish_number(f);
}

void Set_Field_Options(int field, uint16_t options, const CharSet& allowed,
                       const CharSet& forbidden) {
  FieldRec& f = checked_field(field);
  f.EmptyAllowed = options & kOptEmptyAllowed;
  f.ZeroBlank = options & kOptZeroBlank;
  f.RightJustify = fixed_decimals(f) ? true : (options & kOptRightJustify) != 0;
  f.ClearOnFirstKey = options & kOptClearOnFirstKey;
  f.AutoAdvance = options & kOptAutoAdvance;
  f.AllowedChars = allowed;
  bool fixed_point = std::holds_alternative<double*>(f.Variable) && f.Decimals != kFreeFormat;
  f.ForbiddenChars = (!SetGiven(forbidden) && fixed_point) ? Chars(".") : forbidden;
  Load_Value(f);
  f.Initialised = true;
}

void Set_Colors(uint8_t active_fg, uint8_t active_bg, uint8_t inactive_fg, uint8_t inactive_bg,
                uint8_t message_fg, uint8_t message_bg) {
  TableRec& table = checked_table();
  table.ActiveFg = active_fg;
  table.ActiveBg = active_bg;
  table.InactiveFg = inactive_fg;
  table.InactiveBg = inactive_bg;
  table.MessageFg = message_fg;
  table.MessageBg = message_bg;
}

void Allow_Escape(bool allowed) { checked_table().EscapeAllowed = allowed; }

void Show_Fields() {
  TableRec& table = checked_table();
  // A table whose fields were never created has nothing to show.
  if (table.FieldsCreated) {
    for (int i = 1; i <= table.FieldCount; ++i) {
      FieldRec* f = table.Fields[slot(i)].get();
      if (!f) continue;
      Load_Value(*f);
      Cursor_To_End(*f);
      Draw_Field(*f, false);
    }
  }
  table.FieldsShown = true;
}

void Dispose_fields() {
  TableRec& table = checked_table();
  if (!table.FieldsCreated) Field_Error(10, 0);
  table = TableRec{};
}

std::string Display_Text(const FieldRec& f, uint8_t fill) {
  const std::string& pic = f.Picture;
  std::string out(pic.size(), ' ');
  if (!f.RightJustify) {
    size_t literals = 0;
    for (size_t p = 0; p < pic.size(); ++p) {
      if (!is_placeholder(pic[p])) {
        out[p] = pic[p];
        ++literals;
        continue;
      }
      size_t index = p - literals;  // from 0
      out[p] = index < f.Value.size() ? f.Value[index] : static_cast<char>(fill);
    }
  } else {
    size_t left = f.Value.size();  // characters of Value not yet placed
    for (size_t p = pic.size(); p-- > 0;) {
      if (!is_placeholder(pic[p])) {
        out[p] = pic[p];
      } else if (left > 0) {
        out[p] = f.Value[--left];
      } else {
        out[p] = static_cast<char>(fill);
      }
    }
  }
  return out;
}

void Draw_Field(const FieldRec& f, bool active) {
  const TableRec& table = Current_Table();
  uint8_t fg = active ? table.ActiveFg : table.InactiveFg;
  uint8_t bg = active ? table.ActiveBg : table.InactiveBg;
  PutText(f.X, f.Y, fg, bg, Display_Text(f, table.FillChar));
}

void Cursor_To_End(FieldRec& f) {
  const std::string& pic = f.Picture;
  int len = static_cast<int>(f.Value.size());
  int pos = 0;  // picture position, from 1
  if (f.RightJustify) {
    for (int p = 1; p <= static_cast<int>(pic.size()); ++p)
      if (is_placeholder(pic[slot(p - 1)])) pos = p;
    f.CursorPos = static_cast<uint8_t>(len);
  } else {
    int at = len == 0 ? 1 : len + 1;
    f.CursorPos = static_cast<uint8_t>(at > f.MaxLen ? f.MaxLen : at);
    int seen = 0;
    pos = static_cast<int>(pic.size());
    for (int p = 1; p <= static_cast<int>(pic.size()); ++p)
      if (is_placeholder(pic[slot(p - 1)]) && ++seen == len + 1) {
        pos = p;
        break;
      }
    while (pos >= 1 && !is_placeholder(pic[slot(pos - 1)])) --pos;
  }
  f.CursorX = static_cast<uint8_t>(f.X - 1 + pos);
}

}  // namespace formkit
