// The caller's security level with the time and download limits LIMITS.RA
// gives it, and the sysop's paging: the switch kept in PAGESTAT.RA and the
// paging hours of CONFIG.RA.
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
using textutil::GetInt;
using textutil::GetText;
using textutil::GetWord;
using textutil::IntToText;

constexpr char kPageStatName[] = "PAGESTAT.RA";
constexpr char kLimitsName[] = "LIMITS.RA";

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
  int64_t v = 0;
  if (!textutil::ParseWholeNumber(textutil::Trim(line), 0, 255, &v, nullptr)) return 1;
  return static_cast<uint8_t>(v);
}

void SetPageState(uint8_t page_state) {
  // Without Remote Access there is no PAGESTAT.RA to keep the switch in.
  if (TextDropMode()) return;
  Text text = IntToText(page_state) + "\r\n";
  bool in_place = false;
  int err = platform::ReplaceFile(
      state.RaDir + kPageStatName,
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
      &in_place);
  if (err != 0) platform::RunError(err, PLATFORM_SITE);
  if (in_place) NoteInPlaceSave(state.RaDir + kPageStatName);
}

}  // namespace door
