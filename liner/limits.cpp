// The limits on the callers' lines, each off unless LINER.INI's [wall]
// section sets it:
//
//   min_interval = N   minutes at least between two lines of one writer
//   daily = N          lines of one writer in any 24 hours at most
//   no_repeat = on     no line while the wall's newest line is the writer's
//   words = FILE       words or phrases, one a line, that no line may hold
//                      (matched ignoring case; relative: the door directory)
//
// The writer is the caller's name from the drop file, whatever the line is
// signed with, so a handle or the anonymous signature counts the same. What
// the limits know of a writer (the times of the last day's lines and the
// last line itself) is kept in the wall's store, one meta value a writer,
// written in the Quit's store unit: the check there, where no other node's
// save runs, is the one that decides. The line entry asks the same
// question of the store read-only first, so the caller is told at once.
// Without a store the limits cannot be kept and take nothing away.

#include <algorithm>
#include <cstdint>

#include "door/call/ra_records.h"
#include "door/door.h"
#include "liner/liner.h"
#include "platform/platform.h"
#include "textutil/ini_section.h"
#include "textutil/textutil.h"

namespace liner {
namespace {

namespace ei = door::exitinfo;

constexpr int64_t kDay = 24 * 60 * 60;
constexpr std::string_view kWriterKey = "limits.writer.";

struct LimitRoom {
  bool read = false;
  Limits limits;
};
LimitRoom room;

bool number(std::string_view text, int* value) {
  int64_t v = 0;
  if (!textutil::ParseWholeNumber(text, 0, 1'000'000, &v, nullptr)) return false;
  *value = static_cast<int>(v);
  return true;
}

// The words file: one word or phrase a line, blanks at either end dropped,
// ";" lines and empty ones skipped; in upper case.
bool read_words(const std::string& path, std::vector<std::string>& words) {
  std::vector<uint8_t> data;
  if (platform::DosReadFile(path, data, platform::OpenMode::kReadShared, platform::kTextReadCap) !=
      platform::kOk)
    return false;
  std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line.front() == ';') continue;
    words.push_back(textutil::UpperAscii(line));
  }
  return true;
}

// What the store keeps of a writer: "T1 T2 ...|SIGNATURE\0CELLS", the
// times of the lines of the last day (the newest always kept) and the
// writer's last line as signed and typed.
struct WriterKept {
  std::vector<int64_t> times;
  std::string last;
};

std::string line_key(const store::Line& line) {
  std::string key = line.author;
  key.push_back('\0');
  for (const store::Cell& c : line.cells) {
    key.push_back(static_cast<char>(c.ch));
    key.push_back(static_cast<char>(c.colour));
  }
  return key;
}

WriterKept parse_record(const std::string& value) {
  WriterKept r;
  size_t bar = value.find('|');
  std::string_view times = std::string_view(value).substr(0, bar);
  if (bar != std::string::npos) r.last = value.substr(bar + 1);
  while (!times.empty()) {
    size_t end = times.find(' ');
    std::string_view word = times.substr(0, end);
    times = end == std::string_view::npos ? std::string_view{} : times.substr(end + 1);
    int64_t t = 0;
    if (textutil::ParseWholeNumber(word, INT64_MIN, INT64_MAX, &t, nullptr)) r.times.push_back(t);
  }
  return r;
}

bool read_record(store::Store& db, std::string_view writer, WriterKept* record) {
  std::optional<std::string> value;
  if (!store::GetMeta(db, std::string(kWriterKey) + textutil::UpperAscii(writer), &value).ok())
    return false;
  *record = value ? parse_record(*value) : WriterKept{};
  return true;
}

std::string caller() {
  return textutil::GetText(door::state.ExitInfo, ei::kUserName, ei::kUserNameMax);
}

bool check_at_save(store::Store& db, const store::Line& line, std::string* why) {
  int64_t now = line.time.value_or(platform::ClockNow() / 1'000'000'000);
  std::string writer = caller();
  std::string refusal = LimitRefusal(db, WallLimits(), writer, line, now);
  if (!refusal.empty()) {
    *why = refusal;
    return false;
  }
  WriterKept record;
  if (!read_record(db, writer, &record)) return true;
  std::string value;
  for (int64_t t : record.times)
    if (t > now - kDay) value += std::to_string(t) + " ";
  value += std::to_string(now) + "|" + line_key(line);
  store::SetMeta(db, std::string(kWriterKey) + textutil::UpperAscii(writer), value);
  return true;
}

}  // namespace

const Limits& WallLimits() {
  if (room.read) return room.limits;
  room.read = true;
  Limits& l = room.limits;
  std::vector<uint8_t> data;
  std::string ini = door::state.ProgramDir + linerconfig::kIniFileName;
  if (platform::DosReadFile(ini, data, platform::OpenMode::kReadShared, 1 << 20) != platform::kOk)
    return l;
  std::string text(data.begin(), data.end());
  textutil::IniSection keys = textutil::ReadIniSection(text, "wall");
  if (keys.error_line != 0) return l;
  auto bad = [&](const std::string& key, const std::string& value) {
    door::WriteLog("LINER: LINER.INI: key '" + key + "' value '" +
                   textutil::PrintableText(value, 80) + "': not used, the limit is off");
  };
  for (const auto& [key, value] : keys.keys) {
    if (key == "min_interval" || key == "daily" || key == "moderator") {
      int v = 0;
      if (!number(value, &v)) {
        bad(key, value);
        continue;
      }
      if (key == "min_interval") l.min_interval = v;
      if (key == "daily") l.daily = v;
      if (key == "moderator") l.moderator = v;
    } else if (key == "no_repeat") {
      std::string v = textutil::LowerAscii(value);
      if (v == "on" || v == "yes" || v == "true" || v == "1")
        l.no_repeat = true;
      else if (!(v == "off" || v == "no" || v == "false" || v == "0"))
        bad(key, value);
    } else if (key == "words") {
      std::string path = !value.empty() && value.front() == '/'
                             ? value
                             : door::state.ProgramDir + std::string(value);
      if (value.empty() || !read_words(path, l.words)) bad(key, value);
    }
  }
  l.any = l.min_interval > 0 || l.daily > 0 || l.no_repeat || !l.words.empty();
  if (l.any) CheckSavedLine = check_at_save;
  return l;
}

void ResetLimits() {
  room = LimitRoom{};
  CheckSavedLine = nullptr;
}

std::string LimitRefusal(store::Store& db, const Limits& limits, std::string_view writer,
                         const store::Line& line, int64_t now) {
  if (!limits.words.empty()) {
    std::string text;
    for (const store::Cell& c : line.cells) text.push_back(static_cast<char>(c.ch));
    text = textutil::UpperAscii(text);
    for (const std::string& w : limits.words)
      if (text.find(w) != std::string::npos) return "a word this wall does not take";
  }
  if (limits.min_interval == 0 && limits.daily == 0 && !limits.no_repeat) return "";
  WriterKept record;
  if (!read_record(db, writer, &record)) return "";
  if (limits.min_interval > 0 && !record.times.empty() &&
      now - record.times.back() < int64_t{limits.min_interval} * 60)
    return "one line per " + std::to_string(limits.min_interval) + " minute" +
           (limits.min_interval == 1 ? "" : "s");
  if (limits.daily > 0) {
    auto n = std::count_if(record.times.begin(), record.times.end(),
                           [&](int64_t t) { return t > now - kDay; });
    if (n >= limits.daily)
      return std::to_string(limits.daily) + " line" + (limits.daily == 1 ? "" : "s") +
             " a day at most";
  }
  if (limits.no_repeat && !record.last.empty()) {
    std::vector<store::Line> newest;
    if (store::NewestShown(db, 1, newest).ok() && !newest.empty() &&
        line_key(newest.front()) == record.last)
      return "the newest line is yours";
  }
  return "";
}

std::string RefusalAtEntry(const Line& line, store::Kind kind) {
  const Limits& limits = WallLimits();
  if (!limits.any) return "";
  const StorePlace& place = WallStorePlace(door::state.ProgramDir);
  if (place.path.empty()) return "";
  store::Line l = StoreLineOf(line, kind, 0);
  int64_t now = platform::ClockNow() / 1'000'000'000;
  platform::FileKind file = platform::FileKind::kMissing;
  if (platform::DosFileKind(place.path, file) != platform::kOk ||
      file == platform::FileKind::kMissing) {
    // No store yet: only the words can be looked at.
    Limits words;
    words.words = limits.words;
    store::Store none;
    return words.words.empty() ? "" : LimitRefusal(none, words, caller(), l, now);
  }
  store::Store db;
  if (!store::OpenStoreReadOnly(db, place.path).ok()) return "";
  return LimitRefusal(db, limits, caller(), l, now);
}

}  // namespace liner
