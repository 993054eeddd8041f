// The wall outside the door: `liner --export FORMAT [--dir DIR]` writes the
// wall, when each line was saved and the top ten to standard output, for a
// web page, a finger or gopher answer or a bulletin at logon.
//
//   text  UTF-8: per line its time (local, or "unknown"), the line and its
//         author; then a blank line, "Top ten" and the writers with counts
//   ansi  code page 437 with ANSI colours: the lines as the door draws them
//         (centred when the configuration says so), a blank line and the top
//         ten as "name [count]" in the door's colours; CR LF line ends
//   html  a fragment: a <div class="liner"> with its own <style>, a class per
//         PC colour, every character of callers' text as text (the five HTML
//         specials and everything past ASCII as character references), the
//         times as <time> elements, the top ten as an <ol>
//   json  {"lines":[{"text","colours","author","signature"?,"written"}],
//         "top":[{"name","lines"}]}; times in UTC ISO-8601 or null
//
// With --history (and the archive's filters) the archive follows the top
// ten: text gets "History" and the lines as `liner --history` writes them,
// ansi the lines in their colours, html an <ol class="liner-history"> of
// lines like the wall's, json a "history" key holding the array `liner
// --history --format json` writes.
//
// The wall's files are read as one snapshot of the wall's room (under the
// shared locks the door's start-up takes), so an export sees one save or
// the next, never a mix; the command's frame has read TESKORN.CFG.
//
// What is shown is what the door shows: the lines in use among the first
// MaxLines, each cut to LineLength characters (without TESKORN.CFG: all 21
// lines of 60). Control characters (below 20h) are dropped from callers'
// text in every format, as the door's editor never takes them.
#include <algorithm>
#include <array>
#include <cstdio>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "liner/liner.h"
#include "platform/platform.h"

namespace liner {
namespace {

// One wall line as the export shows it.
struct ShownLine {
  std::vector<uint8_t> chars;  // CP437, no control characters
  std::vector<uint8_t> colours;
  std::string author;  // CP437, no control characters
  bool anonymous = false;
  int64_t written = 0;  // seconds since 1970, 0 unknown
};

struct Writer {
  std::string name;
  uint16_t lines = 0;
};

struct Exported {
  std::vector<ShownLine> lines;
  std::vector<Writer> top;
  bool with_history = false;
  std::vector<store::Line> history;
  bool centred = false;
  int line_length = kCellsPerLine;
};

// What the export shows of a snapshot, by the door's own rules for MaxLines
// and LineLength (the configuration the command's set-up read).
Exported exported_of(WallSnapshot& snap) {
  Exported out;
  out.centred = Cfg(kCenterText) != 0;
  out.line_length = WallLineLength();

  auto list = std::span<uint8_t, kWriterListSize>(snap.writers.data(), kWriterListSize);
  SortWriterList(list);
  // The anonymous signature is known only while nobody writes under it as
  // a name or handle: anonymous lines are never counted, so a count under
  // that text means someone's name or handle.
  bool anonymous_is_a_writer = false;
  for (int i = 0; i < kWriterEntries; ++i) {
    Text name =
        textutil::GetText(list, static_cast<size_t>(i) * kEntrySize + kEntryName, kEntryNameMax);
    if (name == kAnonymousName) anonymous_is_a_writer = true;
    if (i < 10 && !name.empty())
      out.top.push_back(
          {door::WithoutControls(name),
           textutil::GetWord(list, static_cast<size_t>(i) * kEntrySize + kEntryLines)});
  }

  int k = LinesInUse(snap.wall, WallMaxLines());
  for (int i = 1; i <= k; ++i) {
    const Line& line = snap.wall.lines[static_cast<size_t>(i - 1)];
    int n = 0;
    for (const Cell& cell : line.cells)
      if (cell.ch != kEmptyCell) ++n;
    n = std::min(n, out.line_length);
    ShownLine shown;
    for (int j = 0; j < n; ++j) {
      const Cell& cell = line.cells[static_cast<size_t>(j)];
      if (cell.ch < 0x20 || cell.ch == kEmptyCell) continue;
      shown.chars.push_back(cell.ch);
      shown.colours.push_back(cell.colour & 0x0F);
    }
    Text author = Signature(line);
    shown.author = door::WithoutControls(author);
    shown.anonymous = author == kAnonymousName && !anonymous_is_a_writer;
    shown.written = line.time;
    out.lines.push_back(std::move(shown));
  }
  return out;
}

// An archive line as the export shows it.
ShownLine shown_of(const store::Line& h) {
  ShownLine l;
  for (const store::Cell& c : store::ShownCells(h.cells)) {
    l.chars.push_back(c.ch);
    l.colours.push_back(c.colour & 0x0F);
  }
  l.author = door::WithoutControls(h.author);
  l.anonymous = h.kind == store::Kind::kAnonymous;
  l.written = h.time && *h.time > 0 && *h.time <= kLatestTime ? *h.time : 0;
  return l;
}

std::string line_html(const ShownLine& l);

// ---------------------------------------------------------------------------
// Characters and times.

std::string utf8_of(std::string_view cp437) {
  std::string out;
  for (char c : cp437) platform::AppendUtf8(out, platform::Cp437Glyph(static_cast<uint8_t>(c)));
  return out;
}

std::string two(int v) {
  return std::string{static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10)};
}

std::string four(int v) {
  std::string s = std::to_string(v);
  return std::string(s.size() < 4 ? 4 - s.size() : 0, '0') + s;
}

// "YYYY-MM-DD HH:MM" in the machine's local time.
std::string local_text(int64_t seconds) {
  platform::DateTime d = platform::LocalTimeAt(seconds);
  return four(d.year) + "-" + two(d.month) + "-" + two(d.day) + " " + two(d.hour) + ":" +
         two(d.minute);
}

// "YYYY-MM-DDTHH:MM:SSZ": the day count turned into a date of the proleptic
// Gregorian calendar, counted in 400-year eras from 0000-03-01.
std::string utc_iso(int64_t seconds) {
  int64_t days = seconds / 86400;
  int64_t secs = seconds % 86400;
  int64_t z = days + 719468;
  int64_t era = z / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  int year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
  int h = static_cast<int>(secs / 3600), m = static_cast<int>(secs / 60 % 60),
      s = static_cast<int>(secs % 60);
  return four(year) + "-" + two(month) + "-" + two(day) + "T" + two(h) + ":" + two(m) + ":" +
         two(s) + "Z";
}

// ---------------------------------------------------------------------------
// text

std::string padded(std::string text, size_t shown, size_t width) {
  if (shown < width) text.append(width - shown, ' ');
  return text;
}

std::string wall_text(const Exported& wall) {
  std::string out;
  size_t width = 0;
  for (const ShownLine& l : wall.lines) width = std::max(width, l.chars.size());
  for (const ShownLine& l : wall.lines) {
    out += padded(l.written ? local_text(l.written) : "unknown", l.written ? 16 : 7, 16) + "  ";
    std::string text = utf8_of(std::string(l.chars.begin(), l.chars.end()));
    if (l.author.empty()) {
      out += text;
    } else {
      out += padded(text, l.chars.size(), width) + "  " + utf8_of(l.author);
    }
    out += "\n";
  }
  if (wall.top.empty()) return out;
  if (!wall.lines.empty()) out += "\n";
  out += "Top ten\n";
  size_t name_width = 0;
  for (const Writer& w : wall.top) name_width = std::max(name_width, w.name.size());
  for (size_t i = 0; i < wall.top.size(); ++i) {
    std::string rank = std::to_string(i + 1) + ".";
    out += padded("", 0, 3 - rank.size()) + rank + " " +
           padded(utf8_of(wall.top[i].name), wall.top[i].name.size(), name_width) + "  " +
           std::to_string(wall.top[i].lines) + "\n";
  }
  return out;
}

std::string as_text(const Exported& wall) {
  std::string out = wall_text(wall);
  if (!wall.with_history) return out;
  if (!out.empty()) out += "\n";
  return out + "History\n" + store::HistoryText(wall.history);
}

// ---------------------------------------------------------------------------
// ansi

// The shortest SGR from one attribute to the next (background black, no
// blink): a change to a dark colour from a bright one has to reset.
std::string sgr(uint8_t from, uint8_t to) {
  if (from == to) return "";
  bool bright = (to & 0x08) != 0;
  std::string s;
  if ((from & 0x08) && !bright) {
    s = "0";
    if ((to & 0x07) != 7) s += ";3" + std::to_string(door::kAnsiColourSwap[to & 0x07]);
  } else {
    if (bright && !(from & 0x08)) s = "1";
    if ((to & 0x07) != (from & 0x07))
      s += std::string(s.empty() ? "" : ";") + "3" +
           std::to_string(door::kAnsiColourSwap[to & 0x07]);
  }
  return "\x1B[" + s + "m";
}

std::string as_ansi(const Exported& wall) {
  if (wall.lines.empty() && wall.top.empty() && wall.history.empty()) return "";
  std::string out = "\x1B[0m";
  uint8_t attr = 0x07;
  auto colour = [&](uint8_t c) {
    out += sgr(attr, c);
    attr = c;
  };
  for (const ShownLine& l : wall.lines) {
    if (wall.centred) {
      int n = static_cast<int>(l.chars.size());
      colour(0x07);
      out.append(static_cast<size_t>(std::max(wall.line_length / 2 - n / 2, 0)), ' ');
    }
    for (size_t j = 0; j < l.chars.size(); ++j) {
      colour(l.colours[j]);
      out.push_back(static_cast<char>(l.chars[j]));
    }
    out += "\r\n";
  }
  if (!wall.top.empty() && !wall.lines.empty()) out += "\r\n";
  for (const Writer& w : wall.top) {
    colour(15);
    out += w.name + " ";
    colour(7);
    out += "[";
    colour(8);
    out += std::to_string(w.lines);
    colour(7);
    out += "]\r\n";
  }
  if (!wall.history.empty() && (!wall.top.empty() || !wall.lines.empty())) out += "\r\n";
  for (const store::Line& h : wall.history) {
    ShownLine l = shown_of(h);
    for (size_t j = 0; j < l.chars.size(); ++j) {
      colour(l.colours[j]);
      out.push_back(static_cast<char>(l.chars[j]));
    }
    colour(8);
    out += "  " + l.author + "\r\n";
  }
  if (attr != 0x07) out += "\x1B[0m";
  return out;
}

// ---------------------------------------------------------------------------
// html

constexpr const char* kPcColours[16] = {
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff",
};

// Callers' text as HTML text: the five characters that mean markup as
// entities, everything past ASCII as a numeric reference, so the fragment
// is plain ASCII and reads the same in a page of any character set.
std::string html_of(std::string_view cp437) {
  std::string out;
  for (char c : cp437) {
    char32_t g = platform::Cp437Glyph(static_cast<uint8_t>(c));
    switch (g) {
      case U'&': out += "&amp;"; break;
      case U'<': out += "&lt;"; break;
      case U'>': out += "&gt;"; break;
      case U'"': out += "&quot;"; break;
      case U'\'': out += "&#39;"; break;
      default:
        if (g < 0x80) {
          out.push_back(static_cast<char>(g));
        } else {
          char ref[16];
          std::snprintf(ref, sizeof ref, "&#x%X;", static_cast<unsigned>(g));
          out += ref;
        }
    }
  }
  return out;
}

std::string colour_class(uint8_t c) { return "liner-c" + std::to_string(c); }

std::string as_html(const Exported& wall) {
  std::string out =
      "<div class=\"liner\">\n"
      "<style>\n"
      ".liner{background:#000;color:#aaa;font-family:monospace;padding:1em}\n"
      ".liner .liner-wall{margin-bottom:1em}\n"
      ".liner .liner-line{white-space:nowrap}\n"
      ".liner .liner-text{white-space:pre}\n"
      ".liner .liner-author,.liner .liner-written{color:#555;margin-left:.5em}\n"
      ".liner .liner-top{margin:0;color:#fff}\n"
      ".liner .liner-lines{color:#555}\n";
  for (int c = 0; c < 16; ++c)
    out += ".liner ." + colour_class(static_cast<uint8_t>(c)) + "{color:" + kPcColours[c] + "}\n";
  out += "</style>\n<div class=\"liner-wall\">\n";
  for (const ShownLine& l : wall.lines)
    out += "<div class=\"liner-line\">" + line_html(l) + "</div>\n";
  out += "</div>\n<ol class=\"liner-top\">\n";
  for (const Writer& w : wall.top)
    out += "<li><span class=\"liner-name\">" + html_of(w.name) +
           "</span> <span class=\"liner-lines\">" + std::to_string(w.lines) + "</span></li>\n";
  out += "</ol>\n";
  if (wall.with_history) {
    out += "<ol class=\"liner-history\">\n";
    for (const store::Line& h : wall.history)
      out += "<li class=\"liner-line\" data-id=\"" + std::to_string(h.id) + "\">" +
             line_html(shown_of(h)) + "</li>\n";
    out += "</ol>\n";
  }
  out += "</div>\n";
  return out;
}

// One line's text, author and time as HTML.
std::string line_html(const ShownLine& l) {
  std::string out = R"(<span class="liner-text">)";
  size_t j = 0;
  while (j < l.chars.size()) {
    size_t end = j;
    while (end < l.chars.size() && l.colours[end] == l.colours[j]) ++end;
    out += "<span class=\"" + colour_class(l.colours[j]) + "\">" +
           html_of(std::string(l.chars.begin() + static_cast<long>(j),
                               l.chars.begin() + static_cast<long>(end))) +
           "</span>";
    j = end;
  }
  out += "</span> ";
  out += std::string("<span class=\"liner-author") + (l.anonymous ? " liner-anonymous" : "") +
         "\">" + html_of(l.author) + "</span>";
  if (l.written)
    out += R"( <time class="liner-written" datetime=")" + utc_iso(l.written) + "\">" +
           local_text(l.written) + "</time>";
  return out;
}

// ---------------------------------------------------------------------------
// json

// Callers' text as a JSON string: UTF-8, with <, >, & and ' escaped as well,
// so the text can go into a page's script or attribute unchanged.
std::string json_of(std::string_view cp437) {
  std::string out = "\"";
  for (char c : cp437) {
    char32_t g = platform::Cp437Glyph(static_cast<uint8_t>(c));
    switch (g) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'<': out += "\\u003c"; break;
      case U'>': out += "\\u003e"; break;
      case U'&': out += "\\u0026"; break;
      case U'\'': out += "\\u0027"; break;
      default:
        if (g < 0x20) {
          char esc[8];
          std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(g));
          out += esc;
        } else {
          platform::AppendUtf8(out, g);
        }
    }
  }
  return out + "\"";
}

std::string as_json(const Exported& wall) {
  std::string out = "{\"lines\":[";
  for (size_t i = 0; i < wall.lines.size(); ++i) {
    const ShownLine& l = wall.lines[i];
    if (i) out += ",";
    out += "{\"text\":" + json_of(std::string(l.chars.begin(), l.chars.end())) + ",\"colours\":[";
    for (size_t j = 0; j < l.colours.size(); ++j)
      out += (j ? "," : "") + std::to_string(l.colours[j]);
    out += "],\"author\":" + json_of(l.author);
    if (l.anonymous) out += R"(,"signature":"anonymous")";
    out += ",\"written\":" + (l.written ? "\"" + utc_iso(l.written) + "\"" : std::string("null")) +
           "}";
  }
  out += "],\"top\":[";
  for (size_t i = 0; i < wall.top.size(); ++i) {
    out += std::string(i ? "," : "") + "{\"name\":" + json_of(wall.top[i].name) +
           ",\"lines\":" + std::to_string(wall.top[i].lines) + "}";
  }
  out += "]";
  if (wall.with_history) {
    std::string history = store::HistoryJson(wall.history);
    while (!history.empty() && history.back() == '\n') history.pop_back();
    out += ",\"history\":" + history;
  }
  return out + "}\n";
}

}  // namespace

bool ExportFormatNamed(std::string_view name, ExportFormat* format) {
  static constexpr std::pair<std::string_view, ExportFormat> kNames[] = {
      {"text", ExportFormat::kText},
      {"ansi", ExportFormat::kAnsi},
      {"html", ExportFormat::kHtml},
      {"json", ExportFormat::kJson},
  };
  std::string lower;
  for (char c : name) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  const auto* named = std::find_if(std::begin(kNames), std::end(kNames),
                                   [&](const auto& entry) { return entry.first == lower; });
  if (named == std::end(kNames)) return false;
  *format = named->second;
  return true;
}

std::string CheckExportFormat(std::string_view value) {
  ExportFormat format;
  if (ExportFormatNamed(value, &format)) return "";
  return "unknown export format '" + textutil::PrintableText(value, 80) +
         "' (text, ansi, html, json)";
}

int ExportCommand(const OfflineRun& r) {
  ExportFormat format = ExportFormat::kText;
  ExportFormatNamed(r.value, &format);
  WallSnapshot snap;
  std::string message;
  store::HistoryFilter filter;
  bool with_history = false;
  for (const auto& [word, value] : r.options) with_history = with_history || word == "history";
  for (const auto& [word, value] : r.options)
    if (!with_history && word != "dir" && word != "history")
      return OfflineFailure("option '--" + word + "' goes with --history");
  if (with_history && !HistoryFilterOf(r, &filter, &message)) return OfflineFailure(message);
  if (!ReadWallSnapshot(r.dir, snap, &message)) return OfflineFailure(message);
  Exported wall = exported_of(snap);
  wall.with_history = with_history;
  if (with_history && !ReadHistory(r.dir, filter, wall.history, &message))
    return OfflineFailure(message);
  std::string out;
  switch (format) {
    case ExportFormat::kText: out = as_text(wall); break;
    case ExportFormat::kAnsi: out = as_ansi(wall); break;
    case ExportFormat::kHtml: out = as_html(wall); break;
    case ExportFormat::kJson: out = as_json(wall); break;
  }
  bool written = std::fwrite(out.data(), 1, out.size(), stdout) == out.size();
  if (std::fflush(stdout) != 0 || !written) {
    std::fprintf(stderr, "liner: cannot write the export to standard output\n");
    return 1;
  }
  return 0;
}

}  // namespace liner
