// The hub's records and the wall's lines, both ways.
//
//   {"time":<seconds since 1970>,"client":...,"alias":...,"systemName":...,
//    "systemHost":...,"qwkid":...,"oneliner":<text with Ctrl-A codes>}
//
// A record from the hub is hostile text: its colours come only from the
// Ctrl-A colour codes, everything else that is not printable ASCII is
// dropped (the module's readers drop bytes above 127 too, so the line reads
// here as on every other board), and the signature is plain text. A record
// carries no id: a digest of the fields that make it is its MSGID.
//
// The caller's line goes out in ASCII with its colours as Ctrl-A codes;
// client holds the board's host name, never the caller's address.
#include <algorithm>
#include <cstdio>

#include "liner/net/hub/hub.h"
#include "textutil/textutil.h"

namespace liner::hub {
namespace {

using net::Cell;

constexpr char kCtrlA = '\x01';
constexpr uint8_t kNormal = 7;
constexpr uint8_t kBlackShownAs = 8;  // black on the wall's black: dark grey

// The Ctrl-A colour letters in PC colour order: k b g c r m y w.
constexpr char kColourLetters[] = "kbgcrmyw";

int colour_of_letter(char c) {
  char l = c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c;
  for (int i = 0; i < 8; ++i)
    if (kColourLetters[i] == l) return i;
  return -1;
}

// A JSON string's code points (it is UTF-8): those below 128 kept, every
// other one dropped.
std::string ascii_of_utf8(std::string_view text) {
  std::string out;
  out.reserve(std::min(text.size(), kTextMax));
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x80) out.push_back(c);
    if (out.size() >= kTextMax) break;
  }
  return out;
}

// Plain text for a signature: the Ctrl-A codes taken out, only printable
// ASCII kept, no blanks at either end.
std::string plain(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == kCtrlA) {
      ++i;
      continue;
    }
    auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b < 0x7F) out.push_back(text[i]);
  }
  size_t start = out.find_first_not_of(' ');
  if (start == std::string::npos) return {};
  out.erase(0, start);
  out.erase(out.find_last_not_of(' ') + 1);
  return out;
}

const std::string* string_member(const nlohmann::json& record, const char* key) {
  auto it = record.find(key);
  if (it == record.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

// 64-bit FNV-1a over the fields, each ended by a NUL.
uint64_t fnv(uint64_t h, std::string_view text) {
  for (char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001B3ULL;
  }
  h *= 0x100000001B3ULL;
  return h;
}

// CP437 0x80..0xA5: the letters as plain ones; "" where there is none.
constexpr const char* kPlainLetters[] = {
    "C", "u", "e", "a", "a", "a", "a", "c", "e", "e", "e", "i", "i", "i", "A", "A", "E", "ae", "AE",
    "o", "o", "o", "u", "u", "y", "O", "U", "c", "L", "Y", "",  "f", "a", "i", "o", "u", "n",  "N"};
constexpr uint8_t kSharpS = 0xE1;

}  // namespace

std::vector<Cell> CellsOfCtrlA(std::string_view text) {
  std::vector<Cell> cells;
  int fg = kNormal;
  bool high = false;
  for (size_t i = 0; i < text.size(); ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b == static_cast<unsigned char>(kCtrlA)) {
      if (i + 1 >= text.size()) break;
      char code = text[++i];
      int letter = colour_of_letter(code);
      if (letter >= 0) {
        fg = letter;
      } else if (code == 'h' || code == 'H') {
        high = true;
      } else if (code == 'n' || code == 'N') {
        fg = kNormal;
        high = false;
      }
      continue;
    }
    if (b < 0x20 || b >= 0x7F) continue;
    int colour = fg | (high ? 8 : 0);
    cells.push_back({b, static_cast<uint8_t>(colour == 0 ? kBlackShownAs : colour)});
  }
  auto first = std::find_if(cells.begin(), cells.end(), [](const Cell& c) { return c.ch != ' '; });
  cells.erase(cells.begin(), first);
  while (!cells.empty() && cells.back().ch == ' ') cells.pop_back();
  return cells;
}

std::string AsciiOf(std::string_view cp437) {
  std::string out;
  for (char c : cp437) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F) {
      out.push_back(c);
    } else if (b >= 0x80 && b <= 0xA5 && *kPlainLetters[b - 0x80]) {
      out += kPlainLetters[b - 0x80];
    } else if (b == kSharpS) {
      out += "ss";
    } else {
      out.push_back('?');
    }
  }
  return out;
}

std::string CtrlAText(std::span<const Cell> cells) {
  size_t n = cells.size();
  while (n > 0 && cells[n - 1].ch == ' ') --n;
  std::string out;
  int colour = -1;
  for (size_t j = 0; j < n; ++j) {
    int c = cells[j].colour & 0x0F;
    if (c != colour) {
      // Normal first: a high colour after it is said again, a low one stays low.
      out += "\x01n";
      if (c & 8) out += "\x01h";
      out += kCtrlA;
      out += kColourLetters[c & 7];
      colour = c;
    }
    out += AsciiOf(std::string_view(reinterpret_cast<const char*>(&cells[j].ch), 1));
  }
  return out;
}

std::string RecordDigest(int64_t time, std::string_view alias, std::string_view system,
                         std::string_view text) {
  uint64_t h = 0xCBF29CE484222325ULL;
  h = fnv(h, std::to_string(time));
  h = fnv(h, alias);
  h = fnv(h, system);
  h = fnv(h, text);
  char id[24];
  std::snprintf(id, sizeof id, "hub:%016llx", static_cast<unsigned long long>(h));
  return id;
}

RecordKind PostOfRecord(const nlohmann::json& record, const HubConfig& config, net::InLine& out) {
  out = net::InLine{};
  if (!record.is_object()) return RecordKind::kMalformed;
  const std::string* alias = string_member(record, "alias");
  const std::string* system = string_member(record, "systemName");
  const std::string* text = string_member(record, "oneliner");
  if (!alias || !system || !text) return RecordKind::kMalformed;
  int64_t time = 0;
  if (auto it = record.find("time"); it != record.end() && it->is_number()) {
    double t = it->get<double>();
    if (t >= 1 && t < 4102444800.0) time = static_cast<int64_t>(t);
  }
  const std::string* qwkid = string_member(record, "qwkid");
  std::string their_id = qwkid ? textutil::LowerAscii(*qwkid) : std::string();
  if (*system == config.board && their_id == config.qwkid) return RecordKind::kOwn;

  out.author = plain(ascii_of_utf8(alias->substr(0, kTextMax)));
  out.board = plain(ascii_of_utf8(system->substr(0, kTextMax)));
  out.text = CellsOfCtrlA(ascii_of_utf8(std::string_view(*text).substr(0, kTextMax * 4)));
  out.time = time;
  out.msgid = RecordDigest(time, *alias, *system, *text);
  out.network = kNetworkName;
  if (out.author.empty() || out.board.empty() || out.text.empty()) return RecordKind::kMalformed;
  return RecordKind::kLine;
}

nlohmann::ordered_json RecordOfLine(const HubConfig& config, const net::OutLine& line) {
  nlohmann::ordered_json record;
  record["time"] = line.time;
  record["client"] = config.host_name;
  record["alias"] = plain(AsciiOf(line.author));
  record["systemName"] = config.board;
  record["systemHost"] = config.host_name;
  record["qwkid"] = config.qwkid;
  record["oneliner"] = CtrlAText(line.text);
  return record;
}

}  // namespace liner::hub
