// Running a program in the background of a call: its output collected and
// capped, its exit status, a program that is not there, and one that does
// not end in time killed with everything it started; what a program leaves
// running in another session or process group ended with it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace {

struct Case {
  std::vector<std::string> words;
  size_t cap;
  int status;
  std::string output;
};

TEST(RunCaptured, StatusAndOutput) {
  const int64_t second = 1'000'000'000;
  Case cases[] = {
      {{"/bin/sh", "-c", "echo out; echo err >&2; exit 4"}, 100, 4, "out\nerr\n"},
      {{"/bin/sh", "-c", "printf 0123456789"}, 4, 0, "0123"},
      // Standard input is empty, not the door's terminal or line.
      {{"cat"}, 100, 0, ""},
      {{"/bin/sh", "-c", "kill -9 $$"}, 100, 128 + 9, ""},
      // The program ends while a child it left keeps the output open.
      {{"/bin/sh", "-c", "echo bye; sleep 30 &"}, 100, 0, "bye\n"},
  };
  for (const Case& c : cases) {
    std::string output = "junk";
    int error = -1;
    std::vector<std::string> params(c.words.begin() + 1, c.words.end());
    int64_t started = platform::SystemClockNow();
    EXPECT_EQ(platform::RunCaptured(c.words[0], params, 20 * second, c.cap, &output, &error),
              c.status)
        << c.words.back();
    EXPECT_LT(platform::SystemClockNow() - started, 15 * second) << c.words.back();
    EXPECT_EQ(error, platform::kOk);
    EXPECT_EQ(output, c.output) << c.words.back();
  }
}

TEST(RunCaptured, NotThereAndTooLong) {
  std::string output;
  int error = 0;
  EXPECT_EQ(platform::RunCaptured("/nonexistent/program", {}, 1'000'000'000, 100, &output, &error),
            -1);
  EXPECT_EQ(error, platform::kFileNotFound);
  EXPECT_EQ(
      platform::RunCaptured("no-such-program-anywhere", {}, 1'000'000'000, 100, &output, &error),
      -1);
  EXPECT_EQ(error, platform::kFileNotFound);

  // A program that hangs is killed at the timeout, with the child it
  // started in the background.
  error = -1;
  EXPECT_EQ(platform::RunCaptured("/bin/sh", {"-c", "sleep 600 & echo $!; sleep 600"}, 300'000'000,
                                  100, &output, &error),
            -2);
  EXPECT_EQ(error, platform::kOk);
  ASSERT_FALSE(output.empty());
  int child = std::stoi(output);
  // Killed (the signal takes a moment): gone, or a zombie that nobody has
  // reaped yet.
  std::string text;
  for (int i = 0; i < 500; ++i) {
    std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
    text.assign(std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>());
    if (text.empty() || text.substr(text.rfind(')') + 2, 1) == "Z") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(text.empty() || text.substr(text.rfind(')') + 2, 1) == "Z") << text;
}

// A program whose end cannot be watched (SIGCHLD ignored, as a door may
// inherit it: the system reaps the program itself) is no success: it is
// an error, and what it left running in its session is killed.
TEST(RunCaptured, AnEndThatCannotBeWatchedIsAnErrorAndKillsTheRest) {
  char tmpl[] = "/tmp/run-captured-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string pid_file = std::string(tmpl) + "/pid";
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ASSERT_EQ(sigaction(SIGCHLD, &ignore, &old), 0);
  std::string output;
  int error = 0;
  const int status = platform::RunCaptured(
      "/bin/sh", {"-c", "sleep 60 >/dev/null 2>&1 & echo $! > " + pid_file + "; exit 3"},
      30'000'000'000, 100, &output, &error);
  sigaction(SIGCHLD, &old, nullptr);
  EXPECT_EQ(status, -1);
  EXPECT_NE(error, platform::kOk);
  pid_t left = 0;
  std::ifstream(pid_file) >> left;
  ASSERT_GT(left, 0);
  // Killed: gone, or a zombie until whoever adopted it reaps it (a generous
  // bound for a loaded machine, not a measurement).
  auto running = [left] {
    std::ifstream stat("/proc/" + std::to_string(left) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
  };
  for (int i = 0; i < 200 && running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(running()) << "the program's child was left running";
  if (running()) kill(left, SIGKILL);
  std::filesystem::remove_all(tmpl);
}

// A process that is there and has not ended (a zombie has).
bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// Whatever the program left, wherever it went, is gone when the run
// returns: no wait for a signal to land is needed, the run reaped it.
TEST(RunCaptured, WhatTheProgramLeftEndsWithIt) {
  struct Left {
    const char* what;
    std::string script;
    int64_t timeout_ns;
    int status;
  } cases[] = {
      {"a session of its own", "setsid sleep 600 & echo $!", 20'000'000'000, 0},
      {"a process group of its own",
       "python3 -c 'import os, time; os.setpgid(0, 0); time.sleep(600)' & echo $!", 20'000'000'000,
       0},
      {"an orphan of a child that ended", "( sleep 600 & echo $! ) ; exit 5", 20'000'000'000, 5},
      {"a session of its own, at the timeout", "setsid sleep 600 & echo $!; sleep 600", 500'000'000,
       -2},
  };
  for (const Left& c : cases) {
    std::string output;
    int error = -1;
    EXPECT_EQ(
        platform::RunCaptured("/bin/sh", {"-c", c.script}, c.timeout_ns, 100, &output, &error),
        c.status)
        << c.what;
    ASSERT_FALSE(output.empty()) << c.what;
    pid_t left = std::stoi(output);
    EXPECT_FALSE(alive(left)) << c.what;
    if (alive(left)) kill(left, SIGKILL);
  }
}

}  // namespace
