// Reading one section of LINER.INI with inih, for every owner of a section
// alike (the wall's store, the networks), and the networks' read of the
// file itself.
#include "textutil/ini_section.h"

#include <ini.h>

#include "platform/platform.h"
#include "textutil/textutil.h"

namespace textutil {
namespace {

struct Pass {
  std::string_view name;
  IniSection* section;
};

int on_key(void* user, const char* section, const char* name, const char* value) {
  auto* pass = static_cast<Pass*>(user);
  if (LowerAscii(section) != pass->name) return 1;
  pass->section->found = true;
  pass->section->keys.emplace_back(LowerAscii(name), value);
  return 1;
}

}  // namespace

IniSection ReadIniSection(std::string_view text, std::string_view name) {
  IniSection section;
  Pass pass{name, &section};
  std::string copy(text);
  section.error_line = ini_parse_string(copy.c_str(), on_key, &pass);
  return section;
}

bool ReadIniFile(const std::string& path, std::string& text, int& error) {
  platform::FileKind kind = platform::FileKind::kMissing;
  if (platform::DosFileKind(path, kind) != platform::kOk) return false;
  std::vector<uint8_t> data;
  error = kind == platform::FileKind::kRegular
              ? platform::DosReadFile(path, data, platform::OpenMode::kReadShared, 1 << 16)
              : int{platform::kAccessDenied};
  text.assign(data.begin(), data.end());
  return true;
}

std::string CheckIniKey(std::span<const IniKey> keys, std::vector<bool>& given,
                        const std::string& key, const std::string& value) {
  size_t k = 0;
  while (k < keys.size() && key != keys[k].name) ++k;
  if (k == keys.size())
    return "unknown key '" + IniShown(key) + "' (value '" + IniShown(value) + "')";
  if (given.size() < keys.size()) given.resize(keys.size());
  if (given[k]) return IniBadValue(key, value, "given twice");
  given[k] = true;
  return {};
}

std::string MissingIniKey(std::span<const IniKey> keys, const std::vector<bool>& given) {
  for (size_t k = 0; k < keys.size(); ++k)
    if (keys[k].required && (k >= given.size() || !given[k]))
      return "key '" + std::string(keys[k].name) + "' missing (value '')";
  return {};
}

std::string IniBadValue(std::string_view key, std::string_view value, std::string_view why) {
  return "key '" + std::string(key) + "' value '" + IniShown(value) + "': " + std::string(why);
}

std::string IniShown(std::string_view text) {
  std::string out;
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    out.push_back(b < 0x20 || b == 0x7F ? '?' : c);
    if (out.size() >= 80) {
      out += "...";
      break;
    }
  }
  return out;
}

}  // namespace textutil
