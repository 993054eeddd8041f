// A scratch BBS for in-process tests of the door's start-up and BBS files:
// a temporary directory that is the current directory while the test runs,
// a clean door state, a headless console and the test clock, plus small
// helpers to write and read the files and to read the console's rows.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace doortest {

class BbsDir : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The scratch directory with a trailing "/", and names inside it.
  const std::string& Dir() const { return dir_; }
  std::string Path(std::string_view name) const { return dir_ + std::string(name); }
  // Creates a directory below Dir() (and its parents); returns it with "/".
  std::string MakeDir(std::string_view name) const;

  static void Put(const std::string& path, std::string_view bytes);
  static void Put(const std::string& path, const std::vector<uint8_t>& bytes);
  static std::string Get(const std::string& path);
  static bool Exists(const std::string& path);

  // The console row y (from 1), trailing blanks removed.
  static std::string ConsoleRow(int y);
  // Every non-blank console row, each ending in "\n".
  static std::string ConsoleText();

  std::string dir_;
  std::string old_cwd_;
};

// Runs body, which is expected to end the program (platform::Halt); returns
// the exit code, or -1 when body returned.
template <typename F>
int ExitCodeOf(F&& body) {
  try {
    body();
  } catch (const platform::HaltSignal& h) {
    return h.code;
  }
  return -1;
}

// A 2363-byte EXITINFO.BBS image whose every byte differs from its
// neighbours and none is zero, so a changed or lost byte shows.
std::vector<uint8_t> FilledExitInfo();

}  // namespace doortest
