// EXITINFO.BBS: the tolerant read, the time-left floor, the terminal flags,
// and the write-back that returns every byte the door does not change.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <span>

#include "door/call/ra_records.h"
#include "door/door.h"
#include "door/support/bbs_dir.h"
#include "door/support/local_time.h"
#include "platform/platform.h"

namespace {

namespace ei = door::exitinfo;
using doortest::BbsDir;
using doortest::ExitCodeOf;
using doortest::FilledExitInfo;

std::span<uint8_t> rec() { return door::state.ExitInfo; }

class ExitInfoTest : public BbsDir {
 protected:
  void SetUp() override {
    BbsDir::SetUp();
    door::state.ExitInfoPath = Path("EXITINFO.BBS");
  }
};

// What the running door changes goes back; every other byte of the 2363
// comes back exactly as the BBS wrote it.
TEST_F(ExitInfoTest, WriteBackChangesOnlyTheFieldsTheDoorSets) {
  std::vector<uint8_t> original = FilledExitInfo();
  Put(Path("EXITINFO.BBS"), original);
  platform::UseTestClock(doortest::LocalNs(2024, 12, 21, 14, 3, 27));

  door::ReadExitInfo();
  ASSERT_TRUE(door::state.ExitInfoRead);
  ASSERT_TRUE(std::equal(original.begin(), original.end(), door::state.ExitInfo.begin()));

  struct Change {
    size_t at;
    size_t width;
  };
  const Change changed[] = {
      {ei::kTimeLeft, 2},   {ei::kTodayMinutes, 2}, {ei::kSecurity, 2},  {ei::kDownloadLimit, 2},
      {ei::kStatusPage, 1}, {ei::kWantChat, 1},     {ei::kSysopNext, 1}, {ei::kTimeOfCreation, 6},
  };
  textutil::SetWord(rec(), ei::kTimeLeft, 17);
  textutil::SetWord(rec(), ei::kTodayMinutes, 43);
  textutil::SetWord(rec(), ei::kSecurity, 0);
  textutil::SetWord(rec(), ei::kDownloadLimit, 250);
  textutil::SetByte(rec(), ei::kStatusPage, 4);
  textutil::SetByte(rec(), ei::kWantChat, 0);
  textutil::SetByte(rec(), ei::kSysopNext, 1);
  door::WriteExitInfo();

  std::string back = Get(Path("EXITINFO.BBS"));
  ASSERT_EQ(back.size(), door::kExitInfoSize);
  std::vector<uint8_t> expected = original;
  expected[ei::kTimeLeft] = 17;
  expected[ei::kTimeLeft + 1] = 0;
  expected[ei::kTodayMinutes] = 43;
  expected[ei::kTodayMinutes + 1] = 0;
  expected[ei::kSecurity] = 0;
  expected[ei::kSecurity + 1] = 0;
  expected[ei::kDownloadLimit] = 250;
  expected[ei::kDownloadLimit + 1] = 0;
  expected[ei::kStatusPage] = 4;
  expected[ei::kWantChat] = 0;
  expected[ei::kSysopNext] = 1;
  const std::string stamp =
      "\x05"
      "14:03";
  std::copy(stamp.begin(), stamp.end(), expected.begin() + ei::kTimeOfCreation);
  for (size_t i = 0; i < expected.size(); ++i) {
    bool named = false;
    for (const Change& c : changed) named |= i >= c.at && i < c.at + c.width;
    EXPECT_EQ(static_cast<uint8_t>(back[i]), expected[i])
        << "offset " << i << (named ? " (a changed field)" : " (not a changed field)");
  }
}

// The time of creation is stamped on every write, also on a second one.
TEST_F(ExitInfoTest, EveryWriteStampsTheTime) {
  Put(Path("EXITINFO.BBS"), FilledExitInfo());
  door::ReadExitInfo();
  platform::UseTestClock(doortest::LocalNs(2024, 3, 5, 9, 7, 0));
  door::WriteExitInfo();
  EXPECT_EQ(Get(Path("EXITINFO.BBS")).substr(ei::kTimeOfCreation, 6),
            "\x05"
            "09:07");
  platform::UseTestClock(doortest::LocalNs(2024, 3, 5, 23, 59, 59));
  door::WriteExitInfo();
  EXPECT_EQ(Get(Path("EXITINFO.BBS")).substr(ei::kTimeOfCreation, 6),
            "\x05"
            "23:59");
}

// A short file fills only the front of the record; the rest stays as it was.
// Zero minutes left read as one.
TEST_F(ExitInfoTest, ShortFilesAndTimeLeftZero) {
  struct Case {
    size_t length;
    uint8_t before;
    uint16_t time_left;
  };
  const Case cases[] = {
      {0, 0x00, 1},         // empty file, zero record: time left 0 -> 1
      {100, 0xAA, 0xAAAA},  // the rest, time left included, kept
      {1294, 0x00, 1},      // cut inside the time-left word: low byte 0 read, high 0 kept
      {door::kExitInfoSize, 0xAA, 1},  // whole record with time left 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("length " + std::to_string(c.length));
    std::vector<uint8_t> file(c.length, 0x00);
    Put(Path("EXITINFO.BBS"), file);
    door::state.ExitInfo.fill(c.before);
    door::state.ExitInfoRead = false;
    door::ReadExitInfo();
    EXPECT_TRUE(door::state.ExitInfoRead);
    EXPECT_EQ(textutil::GetWord(rec(), ei::kTimeLeft), c.time_left);
    for (size_t i = c.length; i < door::kExitInfoSize; ++i) {
      if (i == ei::kTimeLeft || i == ei::kTimeLeft + 1) continue;
      ASSERT_EQ(door::state.ExitInfo[i], c.before) << "offset " << i;
    }
  }
}

// A file longer than a record gives its first 2363 bytes; a second read
// (after an external program) takes what the file now holds.
TEST_F(ExitInfoTest, LongFileAndRereadAfterAProgram) {
  std::vector<uint8_t> file = FilledExitInfo();
  file.resize(3000, 0x55);
  Put(Path("EXITINFO.BBS"), file);
  door::ReadExitInfo();
  EXPECT_TRUE(std::equal(door::state.ExitInfo.begin(), door::state.ExitInfo.end(), file.begin()));

  textutil::SetWord(file, ei::kTimeLeft, 5);
  file.resize(door::kExitInfoSize);
  Put(Path("EXITINFO.BBS"), file);
  door::ReadExitInfo();
  EXPECT_EQ(textutil::GetWord(rec(), ei::kTimeLeft), 5);
}

// The terminal type comes from bit 3 of the first attribute byte (ANSI) and
// bit 1 of the second (AVATAR); the other bits mean nothing here.
TEST_F(ExitInfoTest, TerminalFlags) {
  struct Case {
    uint8_t a1, a2;
    bool ansi, avatar;
  };
  const Case cases[] = {
      {0x08, 0x00, true, false},
      {0xF7, 0xFD, false, false},
      {0x00, 0x02, false, true},
      {0xFF, 0xFF, true, true},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> file(door::kExitInfoSize, 0);
    file[ei::kAttribute] = c.a1;
    file[ei::kAttribute2] = c.a2;
    Put(Path("EXITINFO.BBS"), file);
    door::SetAnsiMode(!c.ansi);
    door::SetAvatarMode(!c.avatar);
    door::ReadExitInfo();
    EXPECT_EQ(door::AnsiMode(), c.ansi) << int(c.a1);
    EXPECT_EQ(door::AvatarMode(), c.avatar) << int(c.a2);
  }
}

TEST_F(ExitInfoTest, MissingFileEndsTheProgramWithItsMessage) {
  EXPECT_EQ(ExitCodeOf([] { door::ReadExitInfo(); }), 0);
  EXPECT_EQ(ConsoleText(), "\xFE Error opening EXITINFO.BBS! (READ)\n");
  EXPECT_FALSE(door::state.ExitInfoRead);
}

// Nothing was read in this run: nothing is written, and the program ends.
TEST_F(ExitInfoTest, NoWriteWithoutARead) {
  EXPECT_EQ(ExitCodeOf([] { door::WriteExitInfo(); }), 0);
  EXPECT_FALSE(Exists(Path("EXITINFO.BBS")));
  EXPECT_EQ(ConsoleText(), "");
}

// A path that cannot take the file: the two lines and three bells, exit
// code 0, and the directory standing in the file's place left alone.
TEST_F(ExitInfoTest, UnwritableFileEndsTheProgramWithItsMessage) {
  Put(Path("EXITINFO.BBS"), FilledExitInfo());
  door::ReadExitInfo();
  ASSERT_EQ(std::remove(Path("EXITINFO.BBS").c_str()), 0);
  MakeDir("EXITINFO.BBS");
  int bells = platform::console.bells;
  EXPECT_EQ(ExitCodeOf([] { door::WriteExitInfo(); }), 0);
  EXPECT_EQ(ConsoleText(), "Error while opening: " + Path("EXITINFO.BBS") +
                               " (Write)\nPlease check this out and run again.\n");
  EXPECT_EQ(platform::console.bells - bells, 3);
  EXPECT_TRUE(std::filesystem::is_directory(Path("EXITINFO.BBS")));
}

}  // namespace
