// The fixture of the status line's tests (status pages, time keeping,
// security and paging): a call whose CONFIG.RA gives the status colours,
// with helpers for the rows, files and the caller's record.
#pragma once

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "door/call/ra_records.h"
#include "door/door.h"
#include "door/support/door_fixture.h"
#include "door/support/files.h"
#include "textutil/textutil.h"

namespace doortest {

constexpr uint8_t kStatus = 0x1F;  // white on blue
constexpr uint8_t kChat = 0xCE;    // yellow on red, blinking
// Just over 1092 ticks.
constexpr double kMinute = 60.0;

// An 80-column row with the given texts at the given columns (from 1).
inline std::string Layout(std::initializer_list<std::pair<int, std::string>> parts) {
  std::string row(80, ' ');
  for (const auto& [col, text] : parts)
    row.replace(static_cast<size_t>(col - 1), text.size(), text);
  return row;
}

inline std::span<uint8_t> Rec() { return door::state.ExitInfo; }

class StatusLine : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    auto& cfg = door::state.ConfigRa;
    cfg[door::configra::kStatusFore] = 15;
    cfg[door::configra::kStatusBack] = 1;
    cfg[door::configra::kChatFore] = 14;
    cfg[door::configra::kChatBack] = 4;
    textutil::SetWord(Rec(), door::exitinfo::kSecurity, 100);
  }

  // Both status rows, and every cell of them in attr.
  void ExpectRows(const std::string& a, const std::string& b, uint8_t attr = kStatus) {
    EXPECT_EQ(Row(24), a);
    EXPECT_EQ(Row(25), b);
    for (int y = 24; y <= 25; ++y)
      for (int x = 1; x <= 80; ++x)
        if (AttrAt(x, y) != attr) {
          ADD_FAILURE() << "attribute at column " << x << " row " << y << " is "
                        << int(AttrAt(x, y));
          return;
        }
  }

  void Show(int page) { door::RedrawStatusPage(page); }
};

}  // namespace doortest
