// The caller's time, kept by polling: every key poll calls DoorTick, which
// counts BIOS timer ticks (1092 make a minute) into MinuteTicks and
// IdleTicks, watches carrier, takes whole minutes off the time left (ending
// the call at 0) and has the status line refresh what changed. Also here:
// the next tick at which any of that is due, the sysop's time adjustment, and
// the delay that keeps the door alive.
#include <algorithm>

#include "door/call/call_internal.h"
#include "door/call/ra_records.h"
#include "door/door.h"
#include "platform/platform.h"
#include "textutil/textutil.h"

namespace door {

namespace {

namespace ei = exitinfo;
using textutil::GetWord;

constexpr uint16_t kTimeGoneNegative = 60000;

// The ticks counted: of the caller's time towards the next whole minute
// (not while frozen), of idle time since the last key, and the BIOS count
// they were last counted at (0: not yet).
struct TimeRoom {
  uint16_t idle_ticks = 0;
  bool idle_counting = true;
  uint16_t minute_ticks = 0;
  bool time_frozen = false;
  uint32_t last_tick_count = 0;
};
TimeRoom room;

}  // namespace

void ResetTimeKeeping() { room = TimeRoom{}; }
uint16_t IdleTicks() { return room.idle_ticks; }
void SetIdleTicks(uint16_t ticks) { room.idle_ticks = ticks; }
uint16_t MinuteTicks() { return room.minute_ticks; }
void SetMinuteTicks(uint16_t ticks) { room.minute_ticks = ticks; }
bool TimeFrozen() { return room.time_frozen; }
void FreezeTime(bool frozen) { room.time_frozen = frozen; }
uint32_t LastTickCount() { return room.last_tick_count; }
void SetLastTickCount(uint32_t ticks) { room.last_tick_count = ticks; }

void CountTicks() {
  uint32_t t = platform::BiosTicks();
  if (t > room.last_tick_count && room.last_tick_count != 0) {
    uint32_t passed = t - room.last_tick_count;
    if (room.idle_counting) room.idle_ticks = static_cast<uint16_t>(room.idle_ticks + passed);
    if (!room.time_frozen) room.minute_ticks = static_cast<uint16_t>(room.minute_ticks + passed);
  }
  room.last_tick_count = t;
}

void DoorTick() {
  CountTicks();
  if (!state.LocalMode && !CarrierDetected()) {
    WriteLog("Carrier lost.");
    platform::Halt(0);
  }

  std::span<uint8_t> rec = state.ExitInfo;
  while (room.minute_ticks >= kTicksPerMinute) {
    room.minute_ticks = static_cast<uint16_t>(room.minute_ticks - kTicksPerMinute);
    uint16_t left = static_cast<uint16_t>(GetWord(rec, ei::kTimeLeft) - 1);
    textutil::SetWord(rec, ei::kTimeLeft, left);
    textutil::SetWord(rec, ei::kTodayMinutes,
                      static_cast<uint16_t>(GetWord(rec, ei::kTodayMinutes) + 1));
    if (TimeWarningHook()) TimeWarningHook()(left);
    RedrawStatusPage(rec[ei::kStatusPage]);
    if (left == 0 || left > kTimeGoneNegative) platform::Halt(0);
  }

  RefreshStatusFields();
}

void AdjustTime(int minutes) {
  std::span<uint8_t> rec = state.ExitInfo;
  int steps = minutes < 0 ? -minutes : minutes;
  int16_t way = minutes < 0 ? -1 : 1;
  for (int i = 0; i < steps; ++i) {
    textutil::SetWord(rec, ei::kTimeLeft, static_cast<uint16_t>(GetWord(rec, ei::kTimeLeft) + way));
    textutil::SetWord(rec, ei::kTodayMinutes,
                      static_cast<uint16_t>(GetWord(rec, ei::kTodayMinutes) - way));
    DoorTick();
  }
}

int64_t TimeMattersAt() {
  uint32_t now = platform::BiosTicks();
  uint32_t last = room.last_tick_count;
  // Ticks after the last counted one until each thing is due.
  uint32_t due = UINT32_MAX;
  if (!room.time_frozen)
    due = std::min<uint32_t>(
        due, room.minute_ticks >= kTicksPerMinute ? 0 : kTicksPerMinute - room.minute_ticks);
  if (room.idle_counting) {
    uint16_t idle = static_cast<uint16_t>(room.idle_ticks - IdleMark());
    due = std::min<uint32_t>(due, idle > kTicksPerMinute ? 0 : kTicksPerMinute + 1 - idle);
  }
  if (state.ExitInfo[ei::kStatusPage] == 4) {
    uint32_t shown = ClockShownAt() + kTicksPerMinute + 1;
    due = std::min(due, shown > last ? shown - last : 0);
  }
  if (last < platform::kTicksPerDay - 1) due = std::min(due, platform::kTicksPerDay - 1 - last);
  // Not counted yet, or the day began again since: the next tick.
  uint32_t ahead = 1;
  if (last != 0 && now >= last && due > now - last) ahead = due - (now - last);
  return platform::TicksAhead(ahead);
}

void DoorDelay(unsigned ms) {
  if (!state.DoorActive) {
    platform::Delay(ms);
    return;
  }
  // Counted as ticks passed rather than against a target tick count, so a
  // delay across midnight (when the count starts again from 0) still ends.
  uint32_t wanted = (ms + 27) / 55;
  uint32_t start = platform::BiosTicks();
  int64_t end = platform::TicksAhead(wanted);
  for (;;) {
    uint32_t now = platform::BiosTicks();
    uint32_t passed = (now + platform::kTicksPerDay - start) % platform::kTicksPerDay;
    if (passed >= wanted) break;
    DoorKeyPressed();
    DoorIdle(end);
  }
}
}  // namespace door
