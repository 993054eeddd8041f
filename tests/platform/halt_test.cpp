// Ending the program: the exit procedure runs once, a Halt inside it ends at
// once, the run-time error report and the exit code, the termination signals
// through Halt(0), a file-size limit as a write error.
#include "platform/platform.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace platform;

int exit_runs = 0;
int halt_in_exit_proc = -1;  // code for the exit procedure to halt with
bool clear_error_in_exit_proc = false;
int exit_code_seen = -1;
uint32_t error_addr_seen = 0;

void counting_exit_proc() {
  ++exit_runs;
  exit_code_seen = ExitCode;
  error_addr_seen = ErrorAddr;
  if (clear_error_in_exit_proc) ErrorAddr = 0;
  if (halt_in_exit_proc >= 0) Halt(halt_in_exit_proc);
}

struct Outcome {
  int code;
  std::string err;
};

Outcome run(void (*body)()) {
  char arg0[] = "halt_test";
  char* argv[] = {arg0, nullptr};
  ExitProc = counting_exit_proc;
  testing::internal::CaptureStderr();
  int code = RunMain(1, argv, body);
  return {code, testing::internal::GetCapturedStderr()};
}

class HaltTest : public ::testing::Test {
 protected:
  void SetUp() override {
    exit_runs = 0;
    halt_in_exit_proc = -1;
    clear_error_in_exit_proc = false;
    ExitCode = 0;
    ErrorAddr = 0;
    ResetConsole();
  }
};

int body_runs = 0;

TEST_F(HaltTest, EveryWayOutRunsTheExitProcedureOnce) {
  struct Case {
    const char* name;
    void (*body)();
    int code;
  } cases[] = {
      {"normal end", [] { ++body_runs; }, 0},
      {"halt", [] { Halt(9); }, 9},
      {"halt deep down", [] { [] { [] { Halt(8); }(); }(); }, 8},
      {"exit code set, then end", [] { ExitCode = 4; }, 4},
  };
  for (const Case& c : cases) {
    SetUp();
    Outcome r = run(c.body);
    EXPECT_EQ(r.code, c.code) << c.name;
    EXPECT_EQ(exit_runs, 1) << c.name;
    EXPECT_EQ(exit_code_seen, c.code) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(ExitProc, nullptr) << c.name;
  }
}

TEST_F(HaltTest, HaltInsideTheExitProcedureEndsAtOnceWithItsCode) {
  halt_in_exit_proc = 42;
  Outcome r = run([] { Halt(3); });
  EXPECT_EQ(r.code, 42);
  EXPECT_EQ(exit_runs, 1);
}

TEST_F(HaltTest, ExitProcedureMayRegisterOneMore) {
  static int second_runs = 0;
  second_runs = 0;
  char arg0[] = "halt_test";
  char* argv[] = {arg0, nullptr};
  ExitProc = [] { ExitProc = [] { ++second_runs; }; };
  EXPECT_EQ(RunMain(1, argv, [] {}), 0);
  EXPECT_EQ(second_runs, 1);
}

TEST_F(HaltTest, RunErrorReportsNumberAndLocation) {
  Outcome r = run([] { RunError(2, 0x00A1B2C3); });
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(exit_runs, 1);
  EXPECT_EQ(error_addr_seen, 0x00A1B2C3u);  // the exit procedure sees where
  EXPECT_EQ(r.err, "Runtime error 2 at 00A1:B2C3.\n");

  SetUp();
  r = run([] { RunError(101, 0xFFFF0001); });
  EXPECT_EQ(r.err, "Runtime error 101 at FFFF:0001.\n");
  EXPECT_EQ(r.code, 101);
}

TEST_F(HaltTest, ExitProcedureCanSuppressTheReport) {
  clear_error_in_exit_proc = true;
  Outcome r = run([] { RunError(103, PLATFORM_SITE); });
  EXPECT_EQ(r.code, 103);
  EXPECT_EQ(r.err, "");
}

TEST_F(HaltTest, SiteNumbersAreStablePerFileAndLine) {
  EXPECT_EQ(SiteOf("/a/b/dos.cpp", 77), SiteOf("/elsewhere/dos.cpp", 77));
  EXPECT_NE(SiteOf("dos.cpp", 77), SiteOf("console.cpp", 77));
  EXPECT_EQ(SiteOf("dos.cpp", 77) & 0xFFFF, 77u);
}

TEST_F(HaltTest, TerminationSignalEndsThroughHaltAtTheNextPoll) {
  static bool after_poll = false;
  static bool exit_proc_polls_fine = false;
  after_poll = false;
  exit_proc_polls_fine = false;
  char arg0[] = "halt_test";
  char* argv[] = {arg0, nullptr};
  ExitProc = [] {
    ++exit_runs;
    // The exit procedure's own waits carry on; the signal did its work.
    EXPECT_FALSE(TerminateRequested());
    KeyPressed();
    exit_proc_polls_fine = true;
  };
  int code = RunMain(1, argv, [] {
    std::raise(SIGTERM);
    EXPECT_TRUE(TerminateRequested());
    KeyPressed();
    after_poll = true;
  });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(after_poll);
  EXPECT_EQ(exit_runs, 1);
  EXPECT_TRUE(exit_proc_polls_fine);
}

TEST_F(HaltTest, QuitAndUserSignalsEndLikeTermination) {
  static bool after_poll = false;
  static int sig = 0;
  for (int s : {SIGINT, SIGQUIT, SIGUSR1, SIGUSR2}) {
    SetUp();
    sig = s;
    after_poll = false;
    Outcome r = run([] {
      std::raise(sig);  // each of them would end the process if not caught
      KeyPressed();
      after_poll = true;
    });
    EXPECT_EQ(r.code, 0) << s;
    EXPECT_FALSE(after_poll) << s;
    EXPECT_EQ(exit_runs, 1) << s;
  }
}

std::vector<std::string> DirEntries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..")
        names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

// Runs body under RunMain in a child process with a file-size limit of
// 1000 bytes; returns the child's exit code, or 1000 + the signal that
// killed it.
int UnderFileSizeLimit(void (*body)()) {
  pid_t pid = fork();
  if (pid == 0) {
    rlimit limit{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    char arg0[] = "halt_test";
    char* argv[] = {arg0, nullptr};
    ExitProc = nullptr;
    _exit(RunMain(1, argv, body));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

TEST_F(HaltTest, AFileSizeLimitIsADiskWriteError) {
  static std::string dir;
  char tmpl[] = "/tmp/halt_test.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  dir = tmpl;
  { std::ofstream(dir + "/DATA.BIN") << "old contents"; }

  // Replacing a whole file: the error comes back, the old file stays and the
  // new one is gone.
  EXPECT_EQ(UnderFileSizeLimit([] {
              std::vector<uint8_t> big(5000, 'x');
              ExitCode = ReplaceFile(dir + "/DATA.BIN", big);
            }),
            kDiskWriteError);
  std::ifstream in(dir + "/DATA.BIN");
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "old contents");
  EXPECT_EQ(DirEntries(dir), std::vector<std::string>{"DATA.BIN"});

  // A write through an open file.
  EXPECT_EQ(UnderFileSizeLimit([] {
              DosFile file;
              if (DosOpen(file, dir + "/LOG.TXT", OpenMode::kCreate) != kOk) Halt(1);
              std::vector<uint8_t> big(5000, 'x');
              ExitCode = DosWrite(file, big.data(), big.size());
              DosClose(file);
            }),
            kDiskWriteError);

  // A program the door runs gets the signal as every program does: the
  // limit ends it.
  EXPECT_EQ(UnderFileSizeLimit([] {
              std::string command = "exec head -c 5000 /dev/zero > " + dir + "/OUT";
              ExitCode = RunProgram("/bin/sh", {"-c", command}, -1, nullptr);
            }),
            128 + SIGXFSZ);
  std::system(("rm -rf " + dir).c_str());
}

TEST_F(HaltTest, HangupIsRecordedAndPipeIsIgnored) {
  char arg0[] = "halt_test";
  char* argv[] = {arg0, nullptr};
  ExitProc = nullptr;
  EXPECT_EQ(RunMain(1, argv,
                    [] {
                      std::raise(SIGPIPE);  // would kill the process if not ignored
                      std::raise(SIGHUP);
                    }),
            0);
  EXPECT_TRUE(HangupReceived());
}

}  // namespace
