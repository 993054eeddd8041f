// The command line of the configuration program: the help and version
// options, and the one optional argument, the directory of TESKORN.CFG,
// checked before anything is shown so that a mistyped directory is told at
// once instead of after the sysop's edits.
#include <cstdio>
#include <string>

#include "linercfg/linercfg.h"
#include "platform/platform.h"
#include "textutil/textutil.h"
#include "textutil/version.h"

namespace linercfg {

namespace {

// Exit code of a wrong command line.
constexpr int kUsageError = 2;

constexpr char kUsage[] = "Usage: linercfg [-h] [-V] [DIRECTORY]\n";
constexpr char kHelp[] =
    "Edits TESKORN.CFG, the liner's configuration, in DIRECTORY (else in the\n"
    "current directory). F10 saves the form and quits; Esc quits and leaves\n"
    "the file as it was.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n";

[[noreturn]] void usage_error(const std::string& message) {
  std::fprintf(stderr, "linercfg: %s\n", message.c_str());
  std::fputs(kUsage, stderr);
  platform::Halt(kUsageError);
}

[[noreturn]] void directory_error(const std::string& fault) {
  std::fprintf(stderr, "linercfg: %s: %s\n", form.directory.c_str(), fault.c_str());
  platform::Halt(kUsageError);
}

// The directory argument must name a directory the program can look into.
void check_directory() {
  if (form.directory.empty()) return;  // blanks only: the current directory
  platform::FileKind kind;
  int error = platform::DosFileKind(form.directory, kind);
  if (error == platform::kFileNotFound || error == platform::kPathNotFound)
    directory_error("no such directory");
  if (error != platform::kOk) directory_error("cannot be looked at (access denied)");
  if (kind != platform::FileKind::kDirectory) directory_error("not a directory");
}

}  // namespace

void ReadCommandLine() {
  bool options_done = false, have_directory = false;
  for (const std::string& arg : platform::ProgramArgs()) {
    if (!options_done && arg.size() > 1 && arg[0] == '-') {
      if (arg == "-h" || arg == "--help") {
        std::fputs(kUsage, stdout);
        std::fputs(kHelp, stdout);
        platform::Halt(0);
      }
      if (arg == "-V" || arg == "--version") {
        std::printf("linercfg %s\n", textutil::kVersion);
        platform::Halt(0);
      }
      if (arg == "--") {
        options_done = true;
        continue;
      }
      usage_error("unknown option '" + arg + "'");
    }
    // The first argument is the directory; further ones are ignored.
    if (!have_directory) form.directory = textutil::Trim(arg);
    have_directory = true;
  }
  check_directory();
}

}  // namespace linercfg
