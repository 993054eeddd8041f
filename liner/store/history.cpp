// The archive for people and programs: `liner --history` as text, one line
// per line, and as one JSON array. Pure functions over the lines a query
// gave; nothing here reads the store.
//
// Whatever a caller or another board wrote stays inert: control bytes are
// dropped from every text, code page 437 becomes UTF-8 (whose glyphs hold
// no control characters), and JSON escapes <, >, & and ' as well as what it
// must, so a page can put the array into a script unchanged.
#include <algorithm>
#include <string>
#include <vector>

#include "liner/store/store.h"
#include "platform/platform.h"
#include "textutil/textutil.h"

namespace store {
namespace {

// The last second a time may name: 9999-12-31 23:59:59 UTC.
constexpr int64_t kLatestTime = 253402300799;

bool shown_time(const std::optional<int64_t>& t) { return t && *t >= 0 && *t <= kLatestTime; }

std::string chars_of(const std::vector<Cell>& cells) {
  std::string chars;
  for (const Cell& c : cells) chars.push_back(static_cast<char>(c.ch));
  return chars;
}

// Characters a text shows on a terminal: one per byte past the controls.
size_t shown_width(std::string_view cp437) {
  return static_cast<size_t>(std::count_if(cp437.begin(), cp437.end(),
                                           [](char c) { return static_cast<uint8_t>(c) >= 0x20; }));
}

std::string padded(std::string text, size_t shown, size_t width) {
  if (shown < width) text.append(width - shown, ' ');
  return text;
}

// A JSON string of code page 437 text, as UTF-8, without its control bytes.
std::string json_of(std::string_view cp437) {
  std::string shown;
  for (char c : cp437)
    if (static_cast<uint8_t>(c) >= 0x20) shown.push_back(c);
  return textutil::JsonStringOfCp437(shown);
}

std::string json_or_null(const std::optional<std::string>& cp437) {
  return cp437 ? json_of(*cp437) : "null";
}

}  // namespace

std::vector<Cell> ShownCells(const std::vector<Cell>& cells) {
  std::vector<Cell> shown;
  shown.reserve(cells.size());
  for (const Cell& c : cells)
    if (c.ch >= 0x20) shown.push_back(c);
  return shown;
}

std::string Utf8Of(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (char c : cp437)
    if (static_cast<uint8_t>(c) >= 0x20)
      platform::AppendUtf8(out, platform::Cp437Glyph(static_cast<uint8_t>(c)));
  return out;
}

std::string UtcIso(int64_t seconds) {
  if (seconds < 0 || seconds > kLatestTime) return "";
  return textutil::UtcIsoText(seconds);
}

std::string HistoryText(const std::vector<Line>& lines) {
  size_t id_width = 0, author_width = 0, board_width = 1;
  for (const Line& l : lines) {
    id_width = std::max(id_width, std::to_string(l.id).size());
    author_width = std::max(author_width, shown_width(l.author));
    if (l.board) board_width = std::max(board_width, shown_width(*l.board));
  }
  std::string out;
  for (const Line& l : lines) {
    std::string id = std::to_string(l.id);
    out.append(id_width - id.size(), ' ');
    out += id + "  ";
    out += shown_time(l.time) ? textutil::LocalMinuteText(*l.time) : "unknown         ";
    out += "  " + padded(Utf8Of(l.author), shown_width(l.author), author_width);
    out += "  " + (l.board ? padded(Utf8Of(*l.board), shown_width(*l.board), board_width)
                           : padded("-", 1, board_width));
    out += "  " + Utf8Of(chars_of(l.cells));
    if (l.state == State::kRemoved) out += "  [removed]";
    out += "\n";
  }
  return out;
}

std::string HistoryJson(const std::vector<Line>& lines) {
  std::string out = "[";
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    std::vector<Cell> shown = ShownCells(l.cells);
    if (i) out += ",";
    out += "\n{\"id\":" + std::to_string(l.id);
    out += ",\"time\":" + (shown_time(l.time) ? "\"" + UtcIso(*l.time) + "\"" : "null");
    out += ",\"author\":" + json_of(l.author);
    out += R"(,"kind":")" + std::string(KindName(l.kind)) + "\"";
    out += ",\"board\":" + json_or_null(l.board);
    out += ",\"msgid\":" + json_or_null(l.msgid);
    out += ",\"text\":" + json_of(chars_of(shown));
    out += ",\"colors\":[";
    for (size_t j = 0; j < shown.size(); ++j)
      out += (j ? "," : "") + std::to_string(shown[j].colour & 0x0F);
    out += R"(],"state":")";
    out += l.state == State::kRemoved ? "removed" : "shown";
    out += "\"}";
  }
  return out + (lines.empty() ? "]\n" : "\n]\n");
}

}  // namespace store
