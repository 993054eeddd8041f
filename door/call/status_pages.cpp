// The sysop's status line: rows 24 and 25 of the local screen, written
// straight into video memory (never to the caller). Ten pages of facts about
// the call are chosen with F1..F10, page 10 meaning no status line; while one
// is shown the console's text window stops at row 23.
//
// The time keeping refreshes the two fields that change by themselves
// (RefreshStatusFields): the time left and chat wish of page 1 and the clock
// of page 4. Also here: the small texts of the pages (flags, age).
#include <algorithm>
#include <string>

#include "door/call/call_internal.h"
#include "door/call/ra_records.h"
#include "door/door.h"
#include "platform/platform.h"
#include "textutil/textutil.h"

namespace door {

namespace {

// Whether the status-page keys are locked (the application's own use of
// them), and what the quick refresh last drew: the time left and the chat
// wish of page 1, and the tick count when it drew the clock of page 4.
struct StatusRoom {
  bool status_keys_locked = false;
  uint16_t shown_time_left = 0;
  bool shown_want_chat = false;
  uint32_t clock_shown_at = 0;
};
StatusRoom room;

namespace ei = exitinfo;
namespace cr = configra;
using textutil::Fit;
using textutil::GetByte;
using textutil::GetLong;
using textutil::GetText;
using textutil::GetWord;
using textutil::PadLeft;
using textutil::PadRight;


constexpr int kRowA = 23;         // row 24, counted from 0
constexpr int kRowB = 24;         // row 25
constexpr int kTimeColumn = 22;   // page 1: the time left, column 23
constexpr int kChatColumn = 56;   // page 1: [WANTS CHAT], column 57
constexpr int kClockColumn = 67;  // page 4: [Time:HH:MM], column 68
constexpr uint8_t kBlink = 0x80;
constexpr uint8_t kNoStatusAttr = 0x07;  // the rows of page 10, cleared

// Pages 6 and 7 carry texts of the door's own.
constexpr char kPage6A[] = "liner - the one-liner wall for Remote Access";
constexpr char kPage6B[] = "F1-F7 facts about the caller   F9 sysop keys   F10 status line off";
constexpr char kPage7Plain[] = "No EMSI session: the caller's software did not introduce itself";
constexpr char kPage7Software[] = "EMSI software : ";
constexpr char kPage7Version[] = "EMSI version  : ";

std::span<const uint8_t> exit_info() { return state.ExitInfo; }

uint8_t config_byte(size_t at) { return GetByte(state.ConfigRa, at); }

// Signed decimal, as the status pages print numbers.
Text str(int64_t v) { return Fit(std::to_string(v)); }

Text cut(std::string_view s) { return Fit(s, 80); }

// Appends s to line after padding it to column width (never shortening it),
// and keeps the result to 80 characters.
void pad_add(Text& line, int width, std::string_view s) {
  line = cut(PadRight(line, width) + Text(s));
}

Text exit_text(size_t at, size_t max) { return GetText(exit_info(), at, max); }

Text centred(std::string_view s) {
  return cut(Text(static_cast<size_t>(40 - static_cast<int>(s.size()) / 2), ' ') + Text(s));
}

uint8_t chat_attr() {
  return static_cast<uint8_t>((config_byte(cr::kChatFore) + 16 * config_byte(cr::kChatBack)) |
                              kBlink);
}

bool wants_chat() { return GetByte(exit_info(), ei::kWantChat) != 0; }

// Writes s at column x, row y (from 0) in attr, leaving the console's own
// attribute as it was.
void put(int x, int y, std::string_view s, uint8_t attr) {
  uint8_t keep = platform::console.attr;
  platform::console.attr = attr;
  textutil::DirectWrite(x, y, s);
  platform::console.attr = keep;
}

void page_lines(int n, Text& a, Text& b) {
  auto rec = exit_info();
  switch (n) {
    case 1: {
      a = cut(exit_text(ei::kUserName, ei::kUserNameMax) + " of " +
              exit_text(ei::kLocation, ei::kLocationMax) + " at " +
              str(GetWord(rec, ei::kLineSpeed)));
      if (GetByte(rec, ei::kErrorFree)) {
        Text label = GetText(state.ModemRa, modemra::kErrorFreeString, modemra::kReadMax);
        // An empty label would leave a lone "/" behind the speed.
        if (!label.empty() && label[0] != '/') label = "/" + label;
        a = cut(a + label);
      }
      a = cut(a + " bps");
      if (GetByte(rec, ei::kEmsiSession)) a = cut(PadRight(a.substr(0, 50), 51) + "[EMSI]");
      a = cut(PadRight(a.substr(0, 57), 58) + "[PAGE " + (PagingAllowed() ? "ON" : "OFF") + "]");
      pad_add(a, 69, "[Line:" + PadLeft(str(state.NodeNumber), 2) + "]");

      b = cut("Security: " + PadRight(str(GetWord(rec, ei::kSecurity)), 5) +
              " Time: " + str(GetWord(rec, ei::kTimeLeft)) + " mins ");
      if (GetByte(rec, ei::kSysopNext)) pad_add(b, 38, "[SN]");
      if (GetByte(rec, ei::kRipMode)) {
        pad_add(b, 43, "[RIP]");
      } else {
        if (AnsiMode()) pad_add(b, 43, "[ANSI]");
        if (AvatarMode()) pad_add(b, 50, "[AVT]");
        if (LineCharsetInUse() == LineCharset::kUtf8) pad_add(b, 50, "[UTF-8]");
      }
      pad_add(b, 69, "[F9]=Help");
      return;
    }
    case 2:
      a = cut(PadRight("Voice#: " + exit_text(ei::kVoicePhone, ei::kPhoneMax), 22).substr(0, 29) +
              "Last Call    : " + exit_text(ei::kLastTime, ei::kTimeMax) + " on " +
              FormatDate(exit_text(ei::kLastDate, ei::kDateMax), 4));
      a = cut(a + "  First Call : " + FormatDate(exit_text(ei::kFirstDate, ei::kDateMax), 4));
      b = cut(PadRight("Data #: " + exit_text(ei::kDataPhone, ei::kPhoneMax), 22).substr(0, 29) +
              "Times Called : " + str(static_cast<int32_t>(GetLong(rec, ei::kNoCalls))));
      pad_add(b, 47, "Age : " + str(UserAge()));
      pad_add(b, 58, "Birthdate : " + FormatDate(exit_text(ei::kBirthDate, ei::kDateMax), 4));
      return;
    case 3:
      a = cut("UpLoads: " + str(static_cast<int32_t>(GetLong(rec, ei::kUploadsK))) + "k, " +
              str(static_cast<int32_t>(GetLong(rec, ei::kUploads))) + " files");
      pad_add(a, 32,
              "Downloads: " + str(static_cast<int32_t>(GetLong(rec, ei::kDownloadsK))) + "k, " +
                  str(static_cast<int32_t>(GetLong(rec, ei::kDownloads))) + " files");
      b = cut("Flags: (A):" + FlagString(GetByte(rec, ei::kFlagsA)) +
              "  (B):" + FlagString(GetByte(rec, ei::kFlagsB)) +
              "  (C):" + FlagString(GetByte(rec, ei::kFlagsC)) +
              "  (D):" + FlagString(GetByte(rec, ei::kFlagsD)));
      return;
    case 4: {
      a = cut(
          "Last Caller: " + exit_text(ei::kLastCaller, ei::kLastCallerMax) +
          "    Total System Calls : " + str(static_cast<int32_t>(GetLong(rec, ei::kTotalCalls))));
      pad_add(a, 67, "[Time:" + textutil::TimeText(false, false) + "]");
      if (GetByte(rec, ei::kEventStatus) == 1)
        b = cut("Next Event: " + exit_text(ei::kEventStart, ei::kTimeMax) + ", " +
                "errlvl: " + str(GetByte(rec, ei::kEventErrorlevel)));
      else
        b = "Next Event: none, errlvl: 0";
      Text comment = textutil::Trim(exit_text(ei::kComment, ei::kCommentMax));
      if (!comment.empty()) b = cut(b + ", Com: " + comment);
      return;
    }
    case 5: {
      a = cut(PadRight("Msgs posted    : " + str(GetWord(rec, ei::kMsgsPosted)), 29) +
              "Highread : " + str(static_cast<int32_t>(GetLong(rec, ei::kLastRead))));
      Text language = GetText(LanguageRec(), languagera::kName, languagera::kNameMax);
      pad_add(a, 65 - static_cast<int>(language.size()), language);
      pad_add(a, 67, "Group : " + str(GetWord(rec, ei::kGroup)));
      b = cut(
          PadRight("Netmail credit : " + str(static_cast<int32_t>(GetLong(rec, ei::kCredit))), 29) +
          "Handle   : " + exit_text(ei::kHandle, ei::kHandleMax));
      return;
    }
    case 6:
      a = centred(kPage6A);
      b = centred(kPage6B);
      return;
    case 7: {
      if (!GetByte(rec, ei::kEmsiSession)) {
        a = kPage7Plain;
        b.clear();
        return;
      }
      // The software's last word (its version, as a rule) goes to line B;
      // the space before it stays on line A.
      Text software = exit_text(ei::kEmsiCrtDef, ei::kEmsiMax);
      size_t space = software.rfind(' ');
      Text last;
      if (space != Text::npos) {
        last = software.substr(space + 1);
        software.erase(space + 1);
      }
      a = cut(kPage7Software + software);
      b = cut(kPage7Version + last);
      Text requests = exit_text(ei::kEmsiRequests, ei::kEmsiMax);
      pad_add(b, 79 - static_cast<int>(requests.size()), requests);
      return;
    }
    case 8:
      a = "   ";
      b = "   ";
      return;
    case 9:
      a = "ALT: [C]hat [E]dit [J]Dos shell [H]angup [L]ockOut [N]extOn [Q]uit to BBS";
      b = "     [S]ecurity [O]verride Paging  \x18-Inc Time \x19-Dec Time  [F1]-[F7]=Extra Stats";
      return;
    default:
      a.clear();
      b.clear();
      return;
  }
}

}  // namespace

uint8_t StatusAttr() {
  return static_cast<uint8_t>(config_byte(cr::kStatusFore) + 16 * config_byte(cr::kStatusBack));
}

void WriteStatusRow(int row, std::string_view text) {
  put(0, row - 1, PadRight(cut(text), 80), StatusAttr());
}

namespace {

// Page n (1 to 10) drawn unless it is shown already; n + 10 draws it even
// then. Anything else does nothing.
void show_page(int n) {
  uint8_t& page = state.ExitInfo[ei::kStatusPage];
  if (n == page) return;
  if (n > kStatusPageOff) n -= kStatusPageOff;
  if (n <= 0 || n > kStatusPageOff) return;

  Text a, b;
  page_lines(n, a, b);
  uint8_t attr = n == kStatusPageOff ? kNoStatusAttr : StatusAttr();
  if (!(n == kStatusPageOff && page == kStatusPageOff)) {
    put(0, kRowA, PadRight(a, 80), attr);
    put(0, kRowB, PadRight(b, 80), attr);
  }
  if (n == 1 && wants_chat()) put(kChatColumn, kRowB, "[WANTS CHAT]", chat_attr());

  // The text window leaves the status rows alone while they are shown; the
  // cursor stays where it was unless that is now outside the window.
  int x = platform::console.cursor_x;
  int y = platform::console.cursor_y;
  if (n == kStatusPageOff) {
    platform::Window(1, 1, 80, 25);
  } else {
    platform::Window(1, 1, 80, 23);
    if (y > 22) y = 22;
  }
  platform::GotoXY(x + 1, y + 1);
  page = static_cast<uint8_t>(n);
}

}  // namespace

void ResetStatusPages() { room = StatusRoom{}; }
bool StatusKeysLocked() { return room.status_keys_locked; }
void LockStatusKeys(bool locked) { room.status_keys_locked = locked; }
uint32_t ClockShownAt() { return room.clock_shown_at; }
void SetClockShownAt(uint32_t ticks) { room.clock_shown_at = ticks; }

uint8_t StatusPageShown() { return state.ExitInfo[ei::kStatusPage]; }

void ShowStatusPage(int n) {
  if (n > kStatusPageOff) return;
  show_page(n);
}

void RedrawStatusPage(int n) { show_page(n + kStatusPageOff); }

void RefreshStatusFields() {
  std::span<const uint8_t> rec = state.ExitInfo;
  uint8_t page = rec[ei::kStatusPage];
  uint16_t left = GetWord(rec, ei::kTimeLeft);
  bool chat = wants_chat();
  if (page == 1 && (left != room.shown_time_left || chat != room.shown_want_chat)) {
    put(kTimeColumn, kRowB, PadRight(str(left) + " mins ", 10), StatusAttr());
    if (chat) put(kChatColumn, kRowB, "[WANTS CHAT]", chat_attr());
    room.shown_time_left = left;
    room.shown_want_chat = chat;
  } else if (page == 4) {
    uint32_t t = LastTickCount();  // read by CountTicks on this tick
    if (t > room.clock_shown_at + kTicksPerMinute || t < room.clock_shown_at) {
      room.clock_shown_at = t;
      put(kClockColumn, kRowA, "[Time:" + textutil::TimeText(false, false) + "]", StatusAttr());
    }
  }
}

Text FlagString(uint8_t flags) {
  Text s;
  for (unsigned v = flags; v != 0; v >>= 1) s.push_back(v & 1 ? 'X' : '-');
  return textutil::PadRightWith(s, 8, '-');
}

uint8_t UserAge() {
  Text birth = GetText(exit_info(), ei::kBirthDate, ei::kDateMax);
  auto part = [&](size_t at) {
    return at < birth.size() ? textutil::TextToInt(birth.substr(at, 2)) : 0;
  };
  int month = part(0), day = part(3), year = part(6);
  platform::DateTime now = platform::LocalNow();
  int y = now.year % 100;
  if (year < 0 || year > 99 || month < 1 || month > 12 || day < 1 || day > 31 || y <= year)
    return 0;
  int age = y - year - 1;
  if (now.month > month || (now.month == month && now.day >= day)) ++age;
  return static_cast<uint8_t>(age);
}


}  // namespace door
