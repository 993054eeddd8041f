// The line a caller saves is one value: its cells, its signature and the
// moment the Quit merge gave it. TESKORN.TIM and the packet that carries
// the line to the network tell that one moment, however the clock moves
// between their writes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "door/door.h"
#include "liner/liner.h"
#include "liner/networks.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t kT0 = 1893456000;  // 2030-01-01 00:00 UTC
constexpr int64_t kNanos = 1'000'000'000;

// Every reading of this clock is one second after the one before.
int64_t ticks = 0;
int64_t stepping_clock() { return ticks += kNanos; }

std::vector<uint8_t> file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

uint16_t word_at(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

struct SavedLine : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    char tmpl[] = "/tmp/liner-saved-XXXXXX";
    dir = mkdtemp(tmpl);
    fs::create_directory(dir / "out");
    setenv("TZ", "UTC", 1);
    tzset();
    door::ResetDoorState();
    liner::ResetLinerState();
    door::state.ProgramDir = dir.string() + "/";
    door::state.LogFileName = (dir / "LINER.LOG").string();
  }
  void TearDown() override {
    platform::UseSystemClock();
    fs::remove_all(dir);
  }
};

TEST_F(SavedLine, TheWallsTimeAndThePacketsDateAreOneReading) {
  std::vector<uint8_t> config(liner::kConfigSize, 0);
  config[liner::kMaxLines] = 21;
  config[liner::kLineLength] = 60;
  std::ofstream(dir / "TESKORN.CFG", std::ios::binary)
      .write(reinterpret_cast<const char*>(config.data()),
             static_cast<std::streamsize>(config.size()));
  // No base to read from: the import at start-up is a log line, and the
  // packet still goes out.
  std::ofstream(dir / "LINER.INI") << "[ibol]\njam = " << (dir / "msg/fsx_dat").string()
                                   << "\npackets = out\naddress = 21:1/210.1\n"
                                      "uplink = 21:1/210\nboard = Test Board\n";
  ASSERT_TRUE(liner::LoadConfig());
  liner::LoadWall();
  ASSERT_TRUE(liner::LoadWriterList());
  liner::net::NetworkAtStartup();

  liner::Wall wall = liner::ShownWall();
  liner::Line& line = wall.lines[0];
  for (size_t j = 0; j < 5; ++j) line.cells[j] = {static_cast<uint8_t>("hello"[j]), 14};
  liner::Sign(line, "Ann");
  liner::ShowWall(wall);
  liner::KeepSavedLine(line);
  liner::CountLineFor("Ann");

  ticks = kT0 * kNanos;
  platform::ClockNow = stepping_clock;
  liner::SaveWallAndWriters();
  liner::net::NetworkAtQuit();
  platform::UseSystemClock();

  ASSERT_NE(liner::SavedLine(), nullptr);
  int64_t moment = liner::SavedLine()->time;
  EXPECT_GT(moment, kT0);
  EXPECT_EQ(liner::TimesOfRecord(file_bytes(dir / "TESKORN.TIM"))[0], moment);

  std::vector<fs::path> packets;
  for (const auto& entry : fs::directory_iterator(dir / "out"))
    if (entry.path().extension() == ".pkt") packets.push_back(entry.path());
  ASSERT_EQ(packets.size(), 1u);
  // The packet header's date (year, month from 0, day, hour, minute,
  // second at offset 4): the local time of the line's moment, here UTC.
  std::vector<uint8_t> packet = file_bytes(packets[0]);
  ASSERT_GE(packet.size(), 16u);
  time_t seconds = static_cast<time_t>(moment);
  struct tm utc {};
  gmtime_r(&seconds, &utc);
  EXPECT_EQ(word_at(packet, 4), utc.tm_year + 1900);
  EXPECT_EQ(word_at(packet, 6), utc.tm_mon);
  EXPECT_EQ(word_at(packet, 8), utc.tm_mday);
  EXPECT_EQ(word_at(packet, 10), utc.tm_hour);
  EXPECT_EQ(word_at(packet, 12), utc.tm_min);
  EXPECT_EQ(word_at(packet, 14), utc.tm_sec);
}

}  // namespace
