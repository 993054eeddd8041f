// The wall's archive without a call: `liner --history` (every line the wall
// took, newest first, as text or JSON, with filters), `--store-check`,
// `--store-rebuild`, `--remove` and `--restore`, and the filters that
// `--export --history` shares.
//
// The archive is read with the store opened read-only, so the history
// works where the door directory may not be written.
#include <cstdint>
#include <cstdio>

#include "liner/liner.h"
#include "platform/platform.h"
#include "textutil/textutil.h"

namespace liner {
namespace {

// Gives a pointer to the value held inside r, so it lasts only as long as r does. The first match
// wins, and nullptr means the option was not given, which callers can tell apart from an option
// given with an empty value.
const std::string* option(const OfflineRun& r, std::string_view word) {
  for (const auto& [w, value] : r.options)
    if (w == word) return &value;
  return nullptr;
}

// A run of exactly n digits at text[at], as a number.
bool digits(std::string_view text, size_t at, size_t n, int* value) {
  // Must come before substr, which throws when at lies past the end of the text.
  if (at + n > text.size()) return false;
  int64_t v = 0;
  if (!textutil::ParseWholeNumber(text.substr(at, n), 0, INT32_MAX, &v, nullptr)) return false;
  *value = static_cast<int>(v);
  return true;
}

// The flush runs even after a short write, and its result counts too: buffered output may fail
// only when it is flushed, as on a full disk. The result serves as the exit code.
int write_out(const std::string& out) {
  bool written = std::fwrite(out.data(), 1, out.size(), stdout) == out.size();
  if (std::fflush(stdout) != 0 || !written) {
    std::fprintf(stderr, "liner: cannot write to standard output\n");
    return 1;
  }
  return 0;
}

}  // namespace

// Takes a date alone or a date with a time, in UTC, and leaves *seconds untouched on failure. With
// end_of_day the result is the last second of the span named: "2024-03-05" gives 23:59:59 of that
// day and "2024-03-05T10:30" gives 10:30:59, so an upper bound takes in the whole day or minute.
bool ParseHistoryDate(std::string_view text, bool end_of_day, int64_t* seconds) {
  platform::DateTime t{};
  if (text.ends_with('Z') || text.ends_with('z')) text.remove_suffix(1);
  // The size test stands before text[4] and text[7] are read, so short input fails without an
  // index past the end.
  if (!digits(text, 0, 4, &t.year) || text.size() < 10 || text[4] != '-' ||
      !digits(text, 5, 2, &t.month) || text[7] != '-' || !digits(text, 8, 2, &t.day))
    return false;
  bool with_time = text.size() > 10;
  if (with_time) {
    if ((text[10] != 'T' && text[10] != 't' && text[10] != ' ') || !digits(text, 11, 2, &t.hour) ||
        text.size() < 16 || text[13] != ':' || !digits(text, 14, 2, &t.minute))
      return false;
    // Only two lengths pass here: 19 with seconds and 16 without. Anything between or beyond, such
    // as fractions of a second, is refused.
    if (text.size() == 19 && text[16] == ':') {
      if (!digits(text, 17, 2, &t.second)) return false;
    } else if (text.size() != 16) {
      return false;
    }
  } else if (end_of_day) {
    t.hour = 23;
    t.minute = 59;
    t.second = 59;
  }
  // The day has no upper limit here; the round trip through the calendar below settles it for each
  // month.
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.hour > 23 || t.minute > 59 || t.second > 59)
    return false;
  int64_t s = platform::UtcSecondsOf(t);
  // The date must be one the calendar has (no 31 April).
  platform::DateTime back = platform::UtcTimeAt(s);
  if (back.year != t.year || back.month != t.month || back.day != t.day) return false;
  // The size is taken after a final Z was dropped, so 16 means that no seconds were typed.
  if (with_time && end_of_day && text.size() == 16) s += 59;
  *seconds = s;
  return true;
}

// One check serves both ends of a range, since end_of_day changes the seconds that come out but
// not which texts are accepted.
std::string CheckHistoryDate(std::string_view value) {
  int64_t s = 0;
  if (ParseHistoryDate(value, false, &s)) return "";
  return "bad date '" + textutil::PrintableText(value, 80) +
         "' (YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS], UTC)";
}

// Nine digits at most keep the value within 999999999, so the std::stoll in HistoryFilterOf cannot
// overflow. Zero and leading zeros pass.
std::string CheckHistoryLimit(std::string_view value) {
  bool number = !value.empty() && value.size() <= 9 &&
                value.find_first_not_of("0123456789") == std::string_view::npos;
  if (number) return "";
  return "bad limit '" + textutil::PrintableText(value, 80) + "' (a number of lines)";
}

std::string CheckHistoryFormat(std::string_view value) {
  if (value == "text" || value == "json") return "";
  return "unknown history format '" + textutil::PrintableText(value, 80) + "' (text, json)";
}

// Starts from a fresh filter and stops at the first bad value, with its text in *message; the
// filter may then be partly filled and should not be used.
bool HistoryFilterOf(const OfflineRun& r, store::HistoryFilter* filter, std::string* message) {
  *filter = store::HistoryFilter{};
  if (const std::string* v = option(r, "author")) filter->author = *v;
  if (const std::string* v = option(r, "board")) filter->board = *v;
  if (const std::string* v = option(r, "grep")) filter->grep = *v;
  // Being present is enough; the option's value is not looked at.
  if (option(r, "pending")) filter->pending = true;
  int64_t s = 0;
  if (const std::string* v = option(r, "since")) {
    if (!ParseHistoryDate(*v, false, &s)) return (*message = CheckHistoryDate(*v), false);
    filter->since = s;
  }
  if (const std::string* v = option(r, "until")) {
    if (!ParseHistoryDate(*v, true, &s)) return (*message = CheckHistoryDate(*v), false);
    filter->until = s;
  }
  if (const std::string* v = option(r, "limit")) {
    if (!CheckHistoryLimit(*v).empty()) return (*message = CheckHistoryLimit(*v), false);
    filter->limit = std::stoll(*v);
  }
  return true;
}

int HistoryCommand(const OfflineRun& r) {
  store::HistoryFilter filter;
  std::string message;
  if (!HistoryFilterOf(r, &filter, &message)) return OfflineFailure(message);
  std::vector<store::Line> lines;
  if (!ReadHistory(r.dir, filter, lines, &message)) return OfflineFailure(message);
  const std::string* format = option(r, "format");
  // Any other format, or none, prints text.
  bool json = format && *format == "json";
  return write_out(json ? store::HistoryJson(lines) : store::HistoryText(lines));
}

int StoreCheckCommand(const OfflineRun& r) {
  std::vector<std::string> problems;
  std::string path;
  bool good = CheckWallStore(r.dir, problems, &path);
  for (const std::string& p : problems) std::fprintf(stdout, "%s\n", p.c_str());
  if (good) std::fprintf(stdout, "%s: ok\n", path.c_str());
  std::fflush(stdout);
  return good ? 0 : 1;
}

int StoreRebuildCommand(const OfflineRun& r) {
  std::string aside;
  std::string message;
  if (!RebuildWallStore(r.dir, &aside, &message)) return OfflineFailure(message);
  if (!aside.empty()) std::fprintf(stdout, "the old store is kept as %s\n", aside.c_str());
  std::fprintf(stdout, "%s: rebuilt from the wall's files\n",
               platform::ResolvePath(WallStorePlace(r.dir).path).c_str());
  std::fflush(stdout);
  return 0;
}

// Eighteen digits at most fit in int64_t, whose largest value has nineteen, so std::stoll can take
// whatever passes.
std::string CheckLineId(std::string_view value) {
  bool number = !value.empty() && value.size() <= 18 &&
                value.find_first_not_of("0123456789") == std::string_view::npos;
  if (number) return "";
  return "bad line id '" + textutil::PrintableText(value, 80) + "' (a number --history shows)";
}

// Expects r.value in the form CheckLineId accepts, because std::stoll throws on text that does not
// start with a number.
int RemoveCommand(const OfflineRun& r) {
  const std::string* reason = option(r, "reason");
  std::string message;
  int64_t id = std::stoll(r.value);
  if (!RemoveWallLine(r.dir, id, "sysop", reason ? *reason : "", &message))
    return OfflineFailure(message);
  std::fprintf(stdout, "line %lld removed from the wall\n", static_cast<long long>(id));
  std::fflush(stdout);
  return 0;
}

// Relies on the same form of r.value as RemoveCommand.
int RestoreCommand(const OfflineRun& r) {
  std::string message;
  int64_t id = std::stoll(r.value);
  if (!RestoreWallLine(r.dir, id, &message)) return OfflineFailure(message);
  std::fprintf(stdout, "line %lld restored to the wall\n", static_cast<long long>(id));
  std::fflush(stdout);
  return 0;
}

}  // namespace liner
