// Running a program in the background of a call: its output collected and
// capped, its exit status, a program that is not there, and one that does
// not end in time killed with everything it started.
#include <gtest/gtest.h>

#include <chrono>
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

}  // namespace
