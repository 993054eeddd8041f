// One section of LINER.INI as its owner reads it: inih's pass over the
// text, the section's keys in file order (names lowercased, values as
// written), the check of each key against the keys the section may hold,
// and the texts of the one line that names a bad setting.
#pragma once

#include <span>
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

// A key a section may hold, and whether it must be there.
struct IniKey {
  std::string_view name;
  bool required;
};

// One key of the section, in file order, checked against the keys it may
// hold: empty when it is one of them given for the first time (marked in
// given, one flag a key); otherwise the message, "unknown key 'k' (value
// 'v')" or "key 'k' value 'v': given twice".
std::string CheckIniKey(std::span<const IniKey> keys, std::vector<bool>& given,
                        const std::string& key, const std::string& value);

// After the last key: "key 'k' missing (value '')" for the first required
// key not given; empty when every one was.
std::string MissingIniKey(std::span<const IniKey> keys, const std::vector<bool>& given);

// "key 'k' value 'v': why", the value as IniShown shows it.
std::string IniBadValue(std::string_view key, std::string_view value, std::string_view why);

// A key or value as the message shows it: control characters as '?', and
// "..." after the first 80 characters.
std::string IniShown(std::string_view text);

}  // namespace textutil
