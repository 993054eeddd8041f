// One section of LINER.INI as its owner reads it: inih's pass over the
// text, the section's keys in file order (names lowercased, values as
// written), and the printable copy of a key or a value that the one line
// naming a bad setting shows.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace textutil {

struct IniSection {
  bool found = false;  // a key of the section was read
  int error_line = 0;  // the first line inih could not read; 0 when none
  std::vector<std::pair<std::string, std::string>> keys;
};

// The keys of section `name` (lowercase, without brackets) in `text`; the
// other sections are left to their owners.
IniSection ReadIniSection(std::string_view text, std::string_view name);

// The text of the INI file at `path`, up to 64 KiB: false when the name
// cannot be looked up (no file there); otherwise true, with `error` the
// platform's kOk and `text` the bytes, or the error that kept them (a
// directory or a device is access denied).
bool ReadIniFile(const std::string& path, std::string& text, int& error);

// A key or value as the message shows it: control characters as '?', and
// "..." after the first 80 characters.
std::string IniShown(std::string_view text);

}  // namespace textutil
