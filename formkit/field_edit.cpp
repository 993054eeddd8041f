// The interactive edit of the current table: one field at a time is active;
// keys edit its Value under the control of its picture, navigation keys and
// links move between fields, each field is validated and stored into its
// variable as it is left, and the hooks of the table run on entering,
// leaving and every key. The edit ends with the accept key, Esc (when
// allowed), a link of 0 or a hook's action 99.
//
// CursorPos counts characters of Value from 1 (0 in a right-justified field
// means before the first); CursorX is the screen column of the cursor.
#include "formkit/formkit.h"
#include "formkit/formkit_internal.h"
#include "platform/platform.h"

namespace formkit {

namespace {

// The letters beyond ASCII that an @ place takes: the German ones in CP437.
constexpr uint8_t kCp437SmallUUmlaut = 0x81, kCp437SmallAUmlaut = 0x84, kCp437CapitalAUmlaut = 0x8E,
                  kCp437SmallOUmlaut = 0x94, kCp437CapitalOUmlaut = 0x99,
                  kCp437CapitalUUmlaut = 0x9A, kCp437SharpS = 0xE1;
constexpr char kEraseQuestion[] = "Erase all entries!  Are you sure? (Y/N)";

TableRec& table() { return Current_Table(); }
FieldRec* current() { return Field_At(table().CurrentField); }

char picture_at(const FieldRec& f, int column) {
  int p = column - f.X + 1;
  if (p < 1 || p > static_cast<int>(f.Picture.size())) return 0;
  return f.Picture[slot(p - 1)];
}

void insert_hook(bool on) {
  TableRec& t = table();
  if (t.InsertHook) {
    t.InsertHook(on);
  } else if (on) {
    NormalCursor();
  } else {
    BlockCursor();
  }
}

void end_edit() { toolkit.EditEnded = true; }

void put_message_back() {
  if (!toolkit.MessageShown) return;
  int x = toolkit.MessageShownX, y = toolkit.MessageShownY;
  RestoreCells(x, y, x + toolkit.MessageShownLen, y, toolkit.MessageSave);
  toolkit.MessageShown = false;
}

void show_message(FieldRec& f) {
  if (f.MessageX > 80) return;
  put_message_back();
  if (f.MessageX == 0) f.MessageX = static_cast<uint8_t>((80 - f.MessageText.size()) / 2);
  int len = static_cast<int>(f.MessageText.size());
  SaveCells(f.MessageX, f.MessageY, f.MessageX + len, f.MessageY, toolkit.MessageSave);
  toolkit.MessageShown = true;
  toolkit.MessageShownX = f.MessageX;
  toolkit.MessageShownY = f.MessageY;
  toolkit.MessageShownLen = len;
  TableRec& t = table();
  PutText(f.MessageX, f.MessageY, t.MessageFg, t.MessageBg, f.MessageText);
}

void activate(FieldRec& f) {
  Draw_Field(f, true);
  show_message(f);
  PlaceCursor(f.CursorX, f.Y);
}

void perform(uint8_t action) {
  switch (action) {
    case kActionReload:
      if (FieldRec* f = current()) {
        Load_Value(*f);
        Cursor_To_End(*f);
        Draw_Field(*f, false);
      }
      break;
    case kActionShow: Show_Fields(); break;
    case kActionShowAndEnd:
      Show_Fields();
      end_edit();
      break;
    default: break;
  }
}

// Enters field t, letting the enter hook send the edit on to other fields.
void enter(uint8_t t) {
  TableRec& tab = table();
  do {
    tab.CurrentField = t;
    uint8_t action = 0;
    if (tab.EnterFieldHook) tab.EnterFieldHook(t, action);
    perform(action);
    if (toolkit.EditEnded) return;
  } while (t != tab.CurrentField);
}

void go_to(uint8_t target) {
  TableRec& tab = table();
  FieldRec* f = current();
  if (!f) {
    end_edit();
    return;
  }
  if (Validate_Field(*f, tab) != kValid) return;
  Store_Value(*f, tab.FillChar);
  Draw_Field(*f, false);
  put_message_back();
  uint8_t t = tab.CurrentField, action = 0;
  if (tab.LeaveFieldHook) tab.LeaveFieldHook(t, action);
  if (t == 0)
    target = tab.CurrentField;
  else if (t != tab.CurrentField)
    target = t;
  perform(action);
  if (toolkit.EditEnded) return;
  if (target == 0) {
    end_edit();
    return;
  }
  enter(target);
  if (toolkit.EditEnded) return;
  FieldRec* next = current();
  // A hook may send the edit outside the table; nothing is left to edit.
  if (!next) {
    end_edit();
    return;
  }
  activate(*next);
}

bool cursor_right(FieldRec& f) {
  int len = static_cast<int>(f.Value.size());
  bool allowed =
      f.CursorPos < f.MaxLen && (f.RightJustify ? f.CursorPos < len : f.CursorPos <= len);
  if (!allowed) return false;
  ++f.CursorPos;
  int x = f.CursorX + 1;
  while (x < f.X + static_cast<int>(f.Picture.size()) && !is_placeholder(picture_at(f, x))) ++x;
  if (is_placeholder(picture_at(f, x))) f.CursorX = static_cast<uint8_t>(x);
  return true;
}

bool cursor_left(FieldRec& f) {
  bool full = f.Value.size() >= f.MaxLen;
  bool allowed = f.CursorPos > 1 || (f.RightJustify && f.CursorPos > 0 && !full);
  if (!allowed) return false;
  --f.CursorPos;
  int x = f.CursorX - 1;
  while (x >= f.X && !is_placeholder(picture_at(f, x))) --x;
  if (is_placeholder(picture_at(f, x))) f.CursorX = static_cast<uint8_t>(x);
  return true;
}

void cursor_home(FieldRec& f) {
  for (;;) {
    uint8_t before = f.CursorX;
    if (!cursor_left(f) || f.CursorX == before) return;
  }
}

void delete_at(std::string& s, int pos) {  // pos from 1; beyond the end: nothing
  if (pos >= 1 && pos <= static_cast<int>(s.size())) s.erase(slot(pos - 1), 1);
}

void insert_at(std::string& s, int pos, char c) {  // Pascal Insert: appends past the end
  size_t at = pos < 1 ? 0 : static_cast<size_t>(pos - 1);
  if (at > s.size()) at = s.size();
  s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), c);
}

void clear_field(FieldRec& f) {
  f.Value.clear();
  Store_Value(f, table().FillChar);
  Cursor_To_End(f);
}

void insert_char(FieldRec& f, char k) {
  if (f.Value.size() < f.MaxLen) {
    if (f.RightJustify) {
      ++f.CursorPos;
      insert_at(f.Value, f.CursorPos, k);
    } else {
      insert_at(f.Value, f.CursorPos, k);
      cursor_right(f);
    }
  } else if (f.MaxLen == 1) {
    f.Value = std::string(1, k);
  } else {
    Beep(table());
  }
}

void overwrite_char(FieldRec& f, char k) {
  if (f.RightJustify && f.CursorPos == 0) {
    insert_at(f.Value, 1, k);
    f.CursorPos = 1;
    return;
  }
  delete_at(f.Value, f.CursorPos);
  insert_at(f.Value, f.CursorPos, k);
  cursor_right(f);
}

bool accepted_by(char p, uint8_t k) {
  switch (p) {
    case '@':
      return (k >= 'A' && k <= 'Z') || (k >= 'a' && k <= 'z') || k == ' ' || k == ',' || k == '.' ||
             k == ':' || k == ';' || k == kCp437SmallUUmlaut || k == kCp437SmallAUmlaut ||
             k == kCp437CapitalAUmlaut || k == kCp437SmallOUmlaut || k == kCp437CapitalOUmlaut ||
             k == kCp437CapitalUUmlaut || k == kCp437SharpS;
    case '#': return (k >= '0' && k <= '9') || k == '-' || k == '.' || k == 'E' || k == 'e';
    case '*':
    case '!': return true;
    default: return false;
  }
}

void character_entry(FieldRec& f, uint8_t& k) {
  char p = picture_at(f, f.CursorX);
  if (p == '!' && k >= 'a' && k <= 'z') k = static_cast<uint8_t>(k - 'a' + 'A');
  if ((SetGiven(f.AllowedChars) && !f.AllowedChars.test(k)) ||
      (SetGiven(f.ForbiddenChars) && f.ForbiddenChars.test(k)))
    return;
  if (!accepted_by(p, k)) {
    Beep(table());
    return;
  }
  if (toolkit.FieldJustEntered) {
    if (f.ClearOnFirstKey) clear_field(f);
    toolkit.FieldJustEntered = false;
  }
  if (table().InsertMode)
    insert_char(f, static_cast<char>(k));
  else
    overwrite_char(f, static_cast<char>(k));
}

void delete_before(FieldRec& f) {
  if (f.CursorPos <= 1) return;
  if (f.RightJustify) {
    delete_at(f.Value, f.CursorPos - 1);
    --f.CursorPos;
  } else {
    cursor_left(f);
    delete_at(f.Value, f.CursorPos);
  }
}

void delete_here(FieldRec& f) {
  if (f.CursorPos == 0) return;
  delete_at(f.Value, f.CursorPos);
  if (f.RightJustify) --f.CursorPos;
}

void erase_all() {
  TableRec& tab = table();
  Beep(tab);
  uint8_t answer = Prompt(tab, kEraseQuestion);
  if (answer != 'Y' && answer != 'y') return;
  for (int i = 1; i <= tab.FieldCount; ++i)
    if (FieldRec* f = Field_At(i)) clear_field(*f);
  Show_Fields();
  tab.CurrentField = 1;
}

void end_or_beep() {
  if (table().EscapeAllowed)
    end_edit();
  else
    Beep(table());
}

void dispatch_extended(FieldRec& f, uint8_t key) {
  TableRec& tab = table();
  switch (key) {
    case kKeyMouseUp:
    case kKeyUp: go_to(f.UpLink); break;
    case kKeyMouseDown:
    case kKeyDown: go_to(f.DownLink); break;
    case kKeyMouseLeft:
    case kKeyShiftTab:
    case kKeyCtrlLeft: go_to(f.LeftLink); break;
    case kKeyMouseRight:
    case kKeyMouseLeftButton:
    case kKeyCtrlRight: go_to(f.RightLink); break;
    case kKeyMouseRightButton: end_or_beep(); break;
    case kKeyAltE: erase_all(); break;
    case kKeyAltD: clear_field(f); break;
    case kKeyHome: cursor_home(f); break;
    case kKeyLeft: cursor_left(f); break;
    case kKeyRight: cursor_right(f); break;
    case kKeyEnd: Cursor_To_End(f); break;
    case kKeyIns:
      tab.InsertMode = !tab.InsertMode;
      insert_hook(tab.InsertMode);
      break;
    case kKeyDel: delete_here(f); break;
    default: Beep(tab); break;
  }
}

void dispatch_ordinary(FieldRec& f, uint8_t& key) {
  switch (key) {
    case kKeyEsc: end_or_beep(); break;
    case kKeyBackspace: delete_before(f); break;
    case kKeyTab:
    case kKeyEnter: go_to(f.RightLink); break;
    default:
      if (key >= kKeyFirstPrintable) character_entry(f, key);
      break;
  }
}

bool edit_key(uint8_t key) {
  switch (key) {
    case kKeyBackspace:
    case kKeyTab:
    case kKeyEnter:
    case kKeyEsc:
    case kKeyShiftTab:
    case kKeyAltE:
    case kKeyAltD:
    case kKeyUp:
    case kKeyLeft:
    case kKeyRight:
    case kKeyDown:
    case kKeyIns:
    case kKeyDel:
    case kKeyCtrlLeft:
    case kKeyCtrlRight: return true;
    default: return false;
  }
}

void handle_key() {
  TableRec& tab = table();
  uint8_t before = tab.CurrentField;
  uint8_t key = GetKey();
  uint8_t t = tab.CurrentField, action = 0;
  if (tab.KeyHook) tab.KeyHook(key, t, action);
  // The key is dispatched by its own kind: a validation prompt on the way
  // (leaving for the hook's target, a failed accept) reads a key of its own
  // and sets ExtendedKey for that one.
  bool extended = toolkit.ExtendedKey;
  perform(action);
  if (!toolkit.EditEnded && t != tab.CurrentField) go_to(t);
  FieldRec* f = current();
  if (!f) {
    end_edit();
    return;
  }
  if (!toolkit.EditEnded && key == tab.AcceptKey) {
    if (Validate_Field(*f, tab) == kValid) {
      Store_Value(*f, tab.FillChar);
      end_edit();
    }
  } else if (!toolkit.EditEnded && !edit_key(key) && SetGiven(f->AllowedChars) &&
             !f->AllowedChars.test(key)) {
    if (key != 0) Beep(tab);
    return;
  }
  if (!toolkit.EditEnded && key != 0) {
    if (extended)
      dispatch_extended(*f, key);
    else
      dispatch_ordinary(*f, key);
  }
  f = current();
  if (!f) {
    end_edit();
    return;
  }
  Draw_Field(*f, true);
  PlaceCursor(f->CursorX, f->Y);
  if (!toolkit.FieldJustEntered && f->AutoAdvance && f->CursorPos == f->MaxLen &&
      f->Value.size() == f->MaxLen && tab.InsertMode && key >= kKeyFirstPrintable &&
      key <= kKeyLastAscii)
    go_to(f->RightLink);
  toolkit.FieldJustEntered = tab.CurrentField != before;
}

}  // namespace

void Edit_Fields(int start) {
  TableRec& tab = Current_Table();
  if (!tab.FieldsCreated) Field_Error(3, 0);
  if (!tab.FieldsShown) Show_Fields();
  if (start >= 1 && start <= tab.FieldCount)
    tab.CurrentField = static_cast<uint8_t>(start);
  else
    start = 1;
  toolkit.EditEnded = false;
  toolkit.MessageShown = false;
  enter(static_cast<uint8_t>(start));
  if (toolkit.EditEnded) return;
  FieldRec* f = current();
  if (!f) return;
  activate(*f);
  toolkit.FieldJustEntered = true;
  insert_hook(tab.InsertMode);
  while (!toolkit.EditEnded) handle_key();
  put_message_back();
}

}  // namespace formkit
