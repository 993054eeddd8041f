// LINER.INI: the sysop's network configuration, read with inih. Only the
// [ibol] section is the door's; other sections are left to whoever else
// keeps their settings in the file.
//
//   [ibol]
//   jam      = /bbs/msgs/fsx_dat       the echo's JAM base, no extension
//   packets  = /bbs/inbound            where the door drops its packets
//   address  = 21:1/210.1              the door's own address
//   uplink   = 21:1/210                the address its packets go to
//   password = SECRET                  packet password (optional, 8 at most)
//   area     = FSX_DAT                 echo tag (optional)
//   board    = |11My |03Board           Source: and the Origin line
//   toss     = /usr/bin/crashmail toss  run after a packet (optional)
//   lines_per_post = 3                 wall lines one post may take (1..10,
//                                      optional)
//
// Comments are whole lines starting with ';' or '#', and the rest of a
// line after a blank and ';' (inih's inline comments): a value cannot hold
// " ;". A line is at most 199 bytes.
//
// A key that is missing, unknown, given twice or holding a bad value turns
// the network off with one line that names the file, the key and the value;
// the door itself goes on as it would without the file.
#include <algorithm>

#include "liner/net/ibol/ibol.h"
#include "platform/platform.h"
#include "textutil/ini_section.h"
#include "textutil/textutil.h"

namespace liner::ibol {
namespace {

using textutil::IniShown;

// A relative path is the door directory's.
std::string in_dir(std::string_view dir, const std::string& path) {
  if (path.starts_with('/')) return path;
  return std::string(dir) + path;
}

bool has_control(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// inih reads a line of at most this many bytes (its line end not counted);
// a longer one it cuts and reports under a later line's number.
constexpr size_t kLineMax = 199;

// The first line too long for inih, as "key 'k' (line n)" or "line n";
// empty when there is none.
std::string too_long_line(std::string_view text) {
  size_t number = 0;
  while (!text.empty()) {
    ++number;
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.size() <= kLineMax) continue;
    std::string where = "line " + std::to_string(number);
    size_t start = line.find_first_not_of(" \t");
    size_t equals = line.find_first_of("=:");
    if (start != std::string_view::npos && equals != std::string_view::npos && start < equals &&
        line[start] != ';' && line[start] != '#' && line[start] != '[') {
      std::string_view key = line.substr(start, equals - start);
      while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
      if (!key.empty()) {
        std::string named = "key '" + IniShown(textutil::LowerAscii(key));
        named += "' (";
        named += where;
        named += ")";
        where = std::move(named);
      }
    }
    return where;
  }
  return {};
}

constexpr textutil::IniKey kKeys[] = {
    {"jam", true},
    {"packets", true},
    {"address", true},
    {"uplink", true},
    {"password", false},
    {"area", false},
    {"board", true},
    {"toss", false},
    {"lines_per_post", false},
    {"review", false},
    {"per_board_daily", false},
};

}  // namespace

IbolConfigRead ParseIbolConfig(std::string_view text, std::string_view file, std::string_view dir) {
  IbolConfigRead read;
  auto bad = [&](const std::string& what) {
    read.status = IbolConfigRead::kBad;
    read.message = std::string(file) + ": " + what + "; the network is off";
    return read;
  };
  if (std::string where = too_long_line(text); !where.empty()) {
    if (textutil::LowerAscii(text).find("[ibol]") == std::string::npos) return read;
    return bad(where + ": the line is too long (" + std::to_string(kLineMax) +
               " characters at most)");
  }
  textutil::IniSection section = textutil::ReadIniSection(text, "ibol");
  if (section.error_line != 0) {
    // The section may be what failed to parse: a damaged file is not taken
    // for a missing one.
    if (!section.found && textutil::LowerAscii(text).find("[ibol]") == std::string::npos)
      return read;
    return bad("line " + std::to_string(section.error_line) + " cannot be read");
  }
  if (!section.found) return read;

  IbolConfig& c = read.config;
  std::vector<bool> given;
  for (const auto& entry : section.keys) {
    const std::string& key = entry.first;
    const std::string& value = entry.second;
    auto value_bad = [&](const char* why) { return bad(textutil::IniBadValue(key, value, why)); };
    if (std::string fault = textutil::CheckIniKey(kKeys, given, key, value); !fault.empty())
      return bad(fault);
    if (has_control(value)) return value_bad("holds control characters");
    if (key == "jam") {
      if (value.empty()) return value_bad("no base named");
      c.jam = in_dir(dir, value);
    } else if (key == "packets") {
      if (value.empty()) return value_bad("no directory named");
      c.packets = in_dir(dir, value);
      if (!c.packets.ends_with('/')) c.packets += '/';
      platform::FileKind kind = platform::FileKind::kMissing;
      if (platform::DosFileKind(c.packets.substr(0, c.packets.size() - 1), kind) != platform::kOk ||
          kind != platform::FileKind::kDirectory)
        return value_bad("no such directory");
    } else if (key == "address" || key == "uplink") {
      auto address = ftn::ParseAddress(value);
      if (!address) return value_bad("not an FTN address (zone:net/node or zone:net/node.point)");
      (key == "address" ? c.address : c.uplink) = *address;
    } else if (key == "password") {
      if (value.size() > 8) return value_bad("longer than 8 characters");
      if (value.find(' ') != std::string::npos) return value_bad("holds a blank");
      c.password = value;
    } else if (key == "area") {
      if (value.empty() || value.size() > 60 || value.find(' ') != std::string::npos)
        return value_bad("not an echo tag");
      c.area = value;
    } else if (key == "board") {
      if (WithoutPipeCodes(value).empty()) return value_bad("no board name");
      if (value.size() > 60) return value_bad("longer than 60 characters");
      c.board = value;
    } else if (key == "toss") {
      std::vector<std::string> words = SplitCommand(value);
      if (std::count(value.begin(), value.end(), '"') % 2 != 0)
        return value_bad("a quote is not closed");
      if (words.empty() || words.front().empty()) return value_bad("no command");
      c.toss = value;
    } else if (key == "lines_per_post") {
      int64_t n = 0;
      if (!textutil::ParseWholeNumber(value, 1, kLinesPerPostMax, &n, nullptr))
        return value_bad("not a number from 1 to 10");
      c.lines_per_post = static_cast<int>(n);
    } else if (key == "review") {
      std::string v = textutil::LowerAscii(value);
      if (v == "on" || v == "yes")
        c.review = true;
      else if (v != "off" && v != "no")
        return value_bad("not on or off");
    } else if (key == "per_board_daily") {
      int64_t n = 0;
      if (!textutil::ParseWholeNumber(value, 0, 1'000'000, &n, nullptr))
        return value_bad("not a number");
      c.per_board_daily = static_cast<int>(n);
    }
  }
  if (std::string fault = textutil::MissingIniKey(kKeys, given); !fault.empty()) return bad(fault);
  read.status = IbolConfigRead::kOn;
  return read;
}

IbolConfigRead ReadIbolConfig(std::string_view dir) {
  std::string path = std::string(dir) + std::string(kIniName);
  std::string text;
  int error = platform::kOk;
  if (!textutil::ReadIniFile(path, text, error)) return IbolConfigRead{};
  if (error != platform::kOk) {
    IbolConfigRead read;
    read.status = IbolConfigRead::kBad;
    read.message =
        path + ": cannot be read (error " + std::to_string(error) + "); the network is off";
    return read;
  }
  return ParseIbolConfig(text, path, dir);
}

}  // namespace liner::ibol
