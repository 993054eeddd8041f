// LINER.INI's [hub] section, read with inih; the other sections are left
// to their owners.
//
//   [hub]
//   host      = hub.example.org   the hub's JSON service
//   port      = 10088             (optional)
//   board     = My Board          systemName: the board's name on the hub
//   qwkid     = myboard           the board's QWK id, 8 letters or digits
//   host_name = bbs.example.org   systemHost (optional)
//   newest    = 20                the hub's newest lines looked at (1-100)
//   timeout   = 2                 seconds a caller waits for the hub (1-10)
//
// A key that is missing, unknown, given twice or holding a bad value turns
// the hub off with one line that names the file, the key and the value;
// the door itself goes on as it would without the section.
#include <algorithm>

#include "liner/net/hub/hub.h"
#include "platform/platform.h"
#include "textutil/ini_section.h"
#include "textutil/textutil.h"

namespace liner::hub {
namespace {

using textutil::LowerAscii;

// Printable ASCII only: what every board on the hub can show.
bool plain_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return b >= 0x20 && b < 0x7F;
  });
}

// A whole number in [lo, hi], or -1.
long number_in(std::string_view text, long lo, long hi) {
  int64_t v = 0;
  if (text.size() > 6 || !textutil::ParseWholeNumber(text, lo, hi, &v, nullptr)) return -1;
  return static_cast<long>(v);
}

// inih's longest line; a longer one it would cut.
constexpr size_t kLineMax = 199;

constexpr textutil::IniKey kKeys[] = {
    {"host", true},       {"port", false},   {"board", true},    {"qwkid", true},
    {"host_name", false}, {"newest", false}, {"timeout", false},
};

}  // namespace

HubConfigRead ParseHubConfig(std::string_view text, std::string_view file) {
  HubConfigRead read;
  bool named = LowerAscii(text).find("[hub]") != std::string::npos;
  auto bad = [&](const std::string& what) {
    read.status = HubConfigRead::kBad;
    read.message = std::string(file) + ": " + what + "; the hub is off";
    return read;
  };
  size_t number = 0;
  for (std::string_view rest = text; !rest.empty();) {
    ++number;
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.size() > kLineMax && named)
      return bad("line " + std::to_string(number) + ": the line is too long (" +
                 std::to_string(kLineMax) + " characters at most)");
  }
  textutil::IniSection section = textutil::ReadIniSection(text, "hub");
  if (section.error_line != 0) {
    if (!section.found && !named) return read;
    return bad("line " + std::to_string(section.error_line) + " cannot be read");
  }
  if (!section.found) return read;

  HubConfig& c = read.config;
  std::vector<bool> given;
  for (const auto& [key, value] : section.keys) {
    auto value_bad = [&](const char* why) { return bad(textutil::IniBadValue(key, value, why)); };
    if (std::string fault = textutil::CheckIniKey(kKeys, given, key, value); !fault.empty())
      return bad(fault);
    if (!plain_ascii(value)) return value_bad("holds other characters than printable ASCII");
    if (key == "host") {
      if (value.empty() || value.size() > 253 || value.find(' ') != std::string::npos)
        return value_bad("not a host name or address");
      c.host = value;
    } else if (key == "port") {
      long port = number_in(value, 1, 65535);
      if (port < 0) return value_bad("not a port (1-65535)");
      c.port = static_cast<int>(port);
    } else if (key == "board") {
      if (value.empty()) return value_bad("no board name");
      if (value.size() > 40) return value_bad("longer than 40 characters");
      c.board = value;
    } else if (key == "qwkid") {
      if (value.empty() || value.size() > 8) return value_bad("not 1 to 8 characters");
      if (!std::all_of(value.begin(), value.end(), [](char ch) {
            return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
          }))
        return value_bad("not letters and digits");
      c.qwkid = LowerAscii(value);
    } else if (key == "host_name") {
      if (value.size() > 100) return value_bad("longer than 100 characters");
      c.host_name = value;
    } else if (key == "newest") {
      long n = number_in(value, 1, 100);
      if (n < 0) return value_bad("not a number of lines (1-100)");
      c.newest = static_cast<size_t>(n);
    } else if (key == "timeout") {
      long n = number_in(value, 1, 10);
      if (n < 0) return value_bad("not a number of seconds (1-10)");
      c.timeout_ms = static_cast<int>(n) * 1000;
    }
  }
  if (std::string fault = textutil::MissingIniKey(kKeys, given); !fault.empty()) return bad(fault);
  read.status = HubConfigRead::kOn;
  return read;
}

HubConfigRead ReadHubConfig(std::string_view dir) {
  std::string path = std::string(dir) + std::string(kIniName);
  std::string text;
  int error = platform::kOk;
  if (!textutil::ReadIniFile(path, text, error)) return HubConfigRead{};
  if (error != platform::kOk) {
    HubConfigRead read;
    read.status = HubConfigRead::kBad;
    read.message = path + ": cannot be read (error " + std::to_string(error) + "); the hub is off";
    return read;
  }
  return ParseHubConfig(text, path);
}

}  // namespace liner::hub
