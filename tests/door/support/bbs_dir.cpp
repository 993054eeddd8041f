// The scratch BBS for in-process tests: see bbs_dir.h.
#include "bbs_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "door/door.h"
#include "platform/platform.h"

namespace doortest {

void BbsDir::SetUp() {
  setenv("DOOR_CONSOLE", "none", 1);
  unsetenv("FOSSIL_COM1");
  unsetenv("RA");
  door::ResetDoorState();
  platform::ResetConsole();
  platform::FossilReset();
  platform::UseTestClock(0);
  platform::ExitCode = 0;
  platform::ErrorAddr = 0;
  char tmpl[] = "/tmp/bbs-dir-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  dir_ = std::string(tmpl) + "/";
  chmod(tmpl, 0755);
  old_cwd_ = platform::GetCurrentDir();
  ASSERT_EQ(chdir(tmpl), 0);
}

void BbsDir::TearDown() {
  if (chdir(old_cwd_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << old_cwd_;
  door::RestoreConsoleText();
  platform::FossilReset();
  platform::UseSystemClock();
  platform::ExitProc = nullptr;
  platform::LockWaitHook = nullptr;
  platform::ExitCode = 0;
  platform::ErrorAddr = 0;
  door::ResetDoorState();
  platform::ResetConsole();
  unsetenv("RA");
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string BbsDir::MakeDir(std::string_view name) const {
  std::string path = Path(name);
  std::filesystem::create_directories(path);
  if (path.back() != '/') path += '/';
  return path;
}

void BbsDir::Put(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void BbsDir::Put(const std::string& path, const std::vector<uint8_t>& bytes) {
  Put(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string BbsDir::Get(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool BbsDir::Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::string BbsDir::ConsoleRow(int y) {
  std::string row;
  for (int x = 0; x < platform::kScreenCols; ++x)
    row.push_back(static_cast<char>(platform::CellAt(x, y - 1).ch));
  while (!row.empty() && (row.back() == ' ' || row.back() == '\0')) row.pop_back();
  return row;
}

std::string BbsDir::ConsoleText() {
  std::string text;
  for (int y = 1; y <= platform::kScreenRows; ++y) {
    std::string row = ConsoleRow(y);
    if (!row.empty()) text += row + "\n";
  }
  return text;
}

std::vector<uint8_t> FilledExitInfo() {
  std::vector<uint8_t> rec(door::kExitInfoSize);
  for (size_t i = 0; i < rec.size(); ++i)
    rec[i] = static_cast<uint8_t>(1 + (i * 7 + i / 251) % 255);
  return rec;
}

}  // namespace doortest
