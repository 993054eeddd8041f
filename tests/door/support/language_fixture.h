// The fixture of the language and display-file tests: a call whose
// LANGUAGE.RA and .RAL files the test writes, with a display file shown and
// what the caller received.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "door/call/call_internal.h"
#include "door/call/ra_records.h"
#include "door/door.h"
#include "door/support/door_fixture.h"
#include "door/support/files.h"
#include "textutil/textutil.h"

namespace doortest {

inline void Put16(std::string& s, size_t at, uint16_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}

// An index word v that places a text at pos (v - v div 256 = pos).
inline uint16_t IndexWord(uint32_t pos) {
  for (uint32_t v = pos; v <= 0xFFFF; ++v)
    if (v - v / 256 == pos) return static_cast<uint16_t>(v);
  ADD_FAILURE() << "no index word for " << pos;
  return 0;
}

// A .RAL file: text k (from 1) is texts[k - 1], a colour and its bytes.
inline std::string Ral(const std::vector<std::pair<uint8_t, std::string>>& texts) {
  size_t n = texts.size();
  std::string file(2 + 2 * n, '\0');
  Put16(file, 0, static_cast<uint16_t>(n));
  for (size_t k = 1; k <= n; ++k) {
    Put16(file, 2 * k, IndexWord(static_cast<uint32_t>(file.size())));
    file.push_back(static_cast<char>(texts[k - 1].first));
    file += texts[k - 1].second;
  }
  return file;
}

inline std::string LanguageRecord(const std::string& name, const std::string& ral,
                                  const std::string& menu = "") {
  std::vector<uint8_t> rec(door::languagera::kSize, 0);
  textutil::SetText(rec, door::languagera::kName, door::languagera::kNameMax, name);
  textutil::SetText(rec, door::languagera::kDefName, door::languagera::kPathMax, ral);
  textutil::SetText(rec, door::languagera::kMenuPath, door::languagera::kPathMax, menu);
  return std::string(rec.begin(), rec.end());
}

class Language : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    start_dir_ = here;
  }
  void TearDown() override {
    door::CloseLanguage();
    if (chdir(start_dir_.c_str()) != 0) ADD_FAILURE() << "chdir back";
    DoorFixture::TearDown();
  }

  // A language list whose language 1 uses the given texts.
  void UseTexts(const std::vector<std::pair<uint8_t, std::string>>& texts) {
    WriteFile(Dir() + "TEST.RAL", Ral(texts));
    WriteFile(Dir() + "LANGUAGE.RA", LanguageRecord("Testish", Dir() + "TEST.RAL"));
    door::state.ExitInfo[door::exitinfo::kLanguage] = 1;
    door::LoadLanguage();
    ASSERT_EQ(door::RalCount(), texts.size());
  }

  // Shows a display file; got is what the caller received.
  door::DisplayResult Show(std::string_view name, std::string_view stop_keys, bool more,
                           std::string* got) {
    door::DisplayResult result = door::ShowDisplayFile(name, stop_keys, more);
    *got = LineBytes();
    return result;
  }

  std::string start_dir_;
};

}  // namespace doortest
