// The sysop's status line and the caller's time.
//
// The status line is rows 24 and 25 of the local screen, written straight
// into video memory (never to the caller): ten pages of facts about the call
// chosen with F1..F10, page 10 meaning no status line. While it is shown the
// console's text window stops at row 23.
//
// Time keeping runs by polling: every key poll calls DoorTick, which counts
// BIOS timer ticks (1092 make a minute) into MinuteTicks and IdleTicks,
// watches carrier, takes whole minutes off the time left (ending the call at
// 0) and refreshes the two status fields that change by themselves: the time
// left and chat wish of page 1 and the clock of page 4.
//
// Also here: the security level with its LIMITS.RA time and download limits,
// the sysop's paging switch (PAGESTAT.RA) and paging hours, the delay that
// keeps the door alive, and the small texts of the status pages.
#include <algorithm>
#include <string>

#include "door/call/call_internal.h"
#include "door/call/ra_records.h"
#include "door/door.h"
#include "platform/platform.h"
#include "textutil/textutil.h"

namespace door {

namespace {

namespace ei = exitinfo;
namespace cr = configra;
using textutil::Fit;
using textutil::GetByte;
using textutil::GetInt;
using textutil::GetLong;
using textutil::GetText;
using textutil::GetWord;
using textutil::IntToText;
using textutil::PadLeft;
using textutil::PadRight;

constexpr int kRowA = 23;  // row 24, counted from 0
constexpr int kRowB = 24;  // row 25
constexpr int kTimeColumn = 22;   // page 1: the time left, column 23
constexpr int kChatColumn = 56;   // page 1: [WANTS CHAT], column 57
constexpr int kClockColumn = 67;  // page 4: [Time:HH:MM], column 68
constexpr uint8_t kBlink = 0x80;
constexpr uint16_t kTimeGoneNegative = 60000;
constexpr char kPageStatName[] = "PAGESTAT.RA";
constexpr char kLimitsName[] = "LIMITS.RA";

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

      b = cut("Security: " + PadRight(str(GetWord(rec, ei::kSecurity)), 5) + " Time: " +
              str(GetWord(rec, ei::kTimeLeft)) + " mins ");
      if (GetByte(rec, ei::kSysopNext)) pad_add(b, 38, "[SN]");
      if (GetByte(rec, ei::kRipMode)) {
        pad_add(b, 43, "[RIP]");
      } else {
        if (state.AnsiMode) pad_add(b, 43, "[ANSI]");
        if (state.AvatarMode) pad_add(b, 50, "[AVT]");
        if (state.Charset == LineCharset::kUtf8) pad_add(b, 50, "[UTF-8]");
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
      a = cut("Last Caller: " + exit_text(ei::kLastCaller, ei::kLastCallerMax) +
              "    Total System Calls : " + str(static_cast<int32_t>(GetLong(rec, ei::kTotalCalls))));
      pad_add(a, 67, "[Time:" + textutil::TimeText(false, false) + "]");
      if (GetByte(rec, ei::kEventStatus) == 1)
        b = cut("Next Event: " + exit_text(ei::kEventStart, ei::kTimeMax) + ", " + "errlvl: " +
                str(GetByte(rec, ei::kEventErrorlevel)));
      else
        b = "Next Event: none, errlvl: 0";
      Text comment = textutil::Trim(exit_text(ei::kComment, ei::kCommentMax));
      if (!comment.empty()) b = cut(b + ", Com: " + comment);
      return;
    }
    case 5: {
      a = cut(PadRight("Msgs posted    : " + str(GetWord(rec, ei::kMsgsPosted)), 29) +
              "Highread : " + str(static_cast<int32_t>(GetLong(rec, ei::kLastRead))));
      Text language = GetText(state.LanguageRec, languagera::kName, languagera::kNameMax);
      pad_add(a, 65 - static_cast<int>(language.size()), language);
      pad_add(a, 67, "Group : " + str(GetWord(rec, ei::kGroup)));
      b = cut(PadRight("Netmail credit : " + str(static_cast<int32_t>(GetLong(rec, ei::kCredit))), 29) +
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

// The first line of PAGESTAT.RA, or nothing when the file does not read.
bool page_stat_line(Text& line) {
  std::vector<uint8_t> data;
  if (TextDropMode() ||
      platform::DosReadFile(state.RaDir + kPageStatName, data, platform::OpenMode::kRead) != 0)
    return false;
  std::vector<Text> lines = TextFileLines(data, 1, textutil::kMaxText);
  line = lines.empty() ? Text() : lines.front();
  return true;
}

uint16_t limit_for_speed(std::span<const uint8_t> best, uint16_t speed) {
  namespace lr = limitsra;
  switch (speed) {
    case 0: return GetWord(best, lr::kLLocal);
    case 300: return GetWord(best, lr::kL300);
    case 1200: return GetWord(best, lr::kL1200);
    case 2400: return GetWord(best, lr::kL2400);
    case 4800: return GetWord(best, lr::kL4800);
    case 7200: return GetWord(best, lr::kL7200);
    case 9600: return GetWord(best, lr::kL9600);
    case 12000: return GetWord(best, lr::kL12000);
    case 14400: return GetWord(best, lr::kL14400);
    case 16800: return GetWord(best, lr::kL16800);
    case 19200: return GetWord(best, lr::kL19200);
    default: return GetWord(best, lr::kLOther);
  }
}

}  // namespace

uint8_t StatusAttr() {
  return static_cast<uint8_t>(config_byte(cr::kStatusFore) + 16 * config_byte(cr::kStatusBack));
}

void WriteStatusRow(int row, std::string_view text) {
  put(0, row - 1, PadRight(cut(text), 80), StatusAttr());
}

void ShowStatusPage(int n) {
  uint8_t& page = state.ExitInfo[ei::kStatusPage];
  if (n == page) return;
  if (n > 10) n -= 10;
  if (n <= 0 || n > 10) return;

  Text a, b;
  page_lines(n, a, b);
  uint8_t attr = n == 10 ? 0x07 : StatusAttr();
  if (!(n == 10 && page == 10)) {
    put(0, kRowA, PadRight(a, 80), attr);
    put(0, kRowB, PadRight(b, 80), attr);
  }
  if (n == 1 && wants_chat()) put(kChatColumn, kRowB, "[WANTS CHAT]", chat_attr());

  // The text window leaves the status rows alone while they are shown; the
  // cursor stays where it was unless that is now outside the window.
  int x = platform::console.cursor_x;
  int y = platform::console.cursor_y;
  if (n == 10) {
    platform::Window(1, 1, 80, 25);
  } else {
    platform::Window(1, 1, 80, 23);
    if (y > 22) y = 22;
  }
  platform::GotoXY(x + 1, y + 1);
  page = static_cast<uint8_t>(n);
}

void CountTicks() {
  uint32_t t = platform::BiosTicks();
  if (t > state.LastTickCount && state.LastTickCount != 0) {
    uint32_t passed = t - state.LastTickCount;
    if (state.IdleCounting) state.IdleTicks = static_cast<uint16_t>(state.IdleTicks + passed);
    if (!state.TimeFrozen) state.MinuteTicks = static_cast<uint16_t>(state.MinuteTicks + passed);
  }
  state.LastTickCount = t;
}

void DoorTick() {
  CountTicks();
  if (!state.LocalMode && !CarrierDetected()) {
    WriteLog("Carrier lost.");
    platform::Halt(0);
  }

  std::span<uint8_t> rec = state.ExitInfo;
  while (state.MinuteTicks >= kTicksPerMinute) {
    state.MinuteTicks = static_cast<uint16_t>(state.MinuteTicks - kTicksPerMinute);
    uint16_t left = static_cast<uint16_t>(GetWord(rec, ei::kTimeLeft) - 1);
    textutil::SetWord(rec, ei::kTimeLeft, left);
    textutil::SetWord(rec, ei::kTodayMinutes, static_cast<uint16_t>(GetWord(rec, ei::kTodayMinutes) + 1));
    if (state.TimeWarningHook) state.TimeWarningHook(left);
    ShowStatusPage(rec[ei::kStatusPage] + 10);
    if (left == 0 || left > kTimeGoneNegative) platform::Halt(0);
  }

  uint8_t page = rec[ei::kStatusPage];
  uint16_t left = GetWord(rec, ei::kTimeLeft);
  bool chat = wants_chat();
  if (page == 1 && (left != state.ShownTimeLeft || chat != state.ShownWantChat)) {
    put(kTimeColumn, kRowB, PadRight(str(left) + " mins ", 10), StatusAttr());
    if (chat) put(kChatColumn, kRowB, "[WANTS CHAT]", chat_attr());
    state.ShownTimeLeft = left;
    state.ShownWantChat = chat;
  } else if (page == 4) {
    uint32_t t = state.LastTickCount;  // read by CountTicks on this tick
    if (t > state.ClockShownAt + kTicksPerMinute || t < state.ClockShownAt) {
      state.ClockShownAt = t;
      put(kClockColumn, kRowA, "[Time:" + textutil::TimeText(false, false) + "]", StatusAttr());
    }
  }
}

void AdjustTime(int minutes) {
  std::span<uint8_t> rec = state.ExitInfo;
  int steps = minutes < 0 ? -minutes : minutes;
  int16_t way = minutes < 0 ? -1 : 1;
  for (int i = 0; i < steps; ++i) {
    textutil::SetWord(rec, ei::kTimeLeft, static_cast<uint16_t>(GetWord(rec, ei::kTimeLeft) + way));
    textutil::SetWord(rec, ei::kTodayMinutes, static_cast<uint16_t>(GetWord(rec, ei::kTodayMinutes) - way));
    DoorTick();
  }
}

void SetSecurity(uint16_t level) {
  namespace lr = limitsra;
  std::span<uint8_t> rec = state.ExitInfo;
  platform::DosFile file;
  if (!OpenBbsFile(file, kLimitsName)) {
    textutil::SetWord(rec, ei::kSecurity, level);
    return;
  }
  std::array<uint8_t, lr::kSize> best{};
  std::array<uint8_t, lr::kSize> one{};
  for (;;) {
    size_t got = 0;
    int err = platform::DosRead(file, one.data(), one.size(), &got);
    if (err == 0 && got == 0) break;
    if (err != 0 || got != one.size()) {
      // A short last record is a read error, as a record file's read is.
      platform::DosClose(file);
      platform::RunError(err != 0 ? err : platform::kDiskReadError, PLATFORM_SITE);
    }
    uint16_t at = GetWord(one, lr::kSecurity);
    if (at > GetWord(best, lr::kSecurity) && at <= level) best = one;
  }
  platform::DosClose(file);

  int16_t per_day = GetInt(best, lr::kTimeLimit);
  int16_t used = GetInt(rec, ei::kTodayMinutes);
  uint16_t left = per_day > used ? static_cast<uint16_t>(per_day - used) : 1;
  textutil::SetWord(rec, ei::kTimeLeft, left);
  textutil::SetWord(rec, ei::kDownloadLimit, limit_for_speed(best, GetWord(rec, ei::kLineSpeed)));
  textutil::SetWord(rec, ei::kSecurity, level);
}

int64_t TimeMattersAt() {
  uint32_t now = platform::BiosTicks();
  uint32_t last = state.LastTickCount;
  // Ticks after the last counted one until each thing is due.
  uint32_t due = UINT32_MAX;
  if (!state.TimeFrozen)
    due = std::min<uint32_t>(due, state.MinuteTicks >= kTicksPerMinute ? 0 : kTicksPerMinute - state.MinuteTicks);
  if (state.IdleCounting) {
    uint16_t idle = static_cast<uint16_t>(state.IdleTicks - state.IdleMark);
    due = std::min<uint32_t>(due, idle > kTicksPerMinute ? 0 : kTicksPerMinute + 1 - idle);
  }
  if (state.ExitInfo[ei::kStatusPage] == 4) {
    uint32_t shown = state.ClockShownAt + kTicksPerMinute + 1;
    due = std::min(due, shown > last ? shown - last : 0);
  }
  if (last < platform::kTicksPerDay - 1) due = std::min(due, platform::kTicksPerDay - 1 - last);
  // Not counted yet, or the day began again since: the next tick.
  uint32_t ahead = 1;
  if (last != 0 && now >= last && due > now - last) ahead = due - (now - last);
  return platform::TicksAhead(ahead);
}

void DoorDelay(unsigned ms) {
  if (!state.DoorActive) {
    platform::Delay(ms);
    return;
  }
  // Counted as ticks passed rather than against a target tick count, so a
  // delay across midnight (when the count starts again from 0) still ends.
  uint32_t wanted = (ms + 27) / 55;
  uint32_t start = platform::BiosTicks();
  int64_t end = platform::TicksAhead(wanted);
  for (;;) {
    uint32_t now = platform::BiosTicks();
    uint32_t passed = (now + platform::kTicksPerDay - start) % platform::kTicksPerDay;
    if (passed >= wanted) break;
    DoorKeyPressed();
    DoorIdle(end);
  }
}

bool PagingAllowed() {
  switch (GetPageState()) {
    case 2: return false;
    case 3: return true;
    default: break;  // 1, and any other number: the paging hours decide
  }
  platform::DateTime now = platform::LocalNow();
  size_t day = static_cast<size_t>(now.day_of_week);
  Text start = GetText(state.ConfigRa, cr::kPageStart + cr::kPageStride * day, ei::kTimeMax);
  Text end = GetText(state.ConfigRa, cr::kPageEnd + cr::kPageStride * day, ei::kTimeMax);
  Text time = textutil::TimeText(false, false);
  if (start < end) return start < time && time < end;
  return time > start || time < end;
}

uint8_t GetPageState() {
  Text line;
  if (!page_stat_line(line)) return 1;
  Text t = textutil::Trim(line);
  if (t.empty()) return 1;
  for (char c : t)
    if (c < '0' || c > '9') return 1;
  int32_t v = textutil::TextToInt(t);
  if (v < 0 || v > 255) return 1;
  return static_cast<uint8_t>(v);
}

void SetPageState(uint8_t page_state) {
  // Without Remote Access there is no PAGESTAT.RA to keep the switch in.
  if (TextDropMode()) return;
  Text text = IntToText(page_state) + "\r\n";
  bool in_place = false;
  int err = platform::ReplaceFile(state.RaDir + kPageStatName,
                                  std::span<const uint8_t>(
                                      reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                                  &in_place);
  if (err != 0) platform::RunError(err, PLATFORM_SITE);
  if (in_place) NoteInPlaceSave(state.RaDir + kPageStatName);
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
