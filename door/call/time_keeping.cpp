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

}  // namespace

void CountTicks() {
  uint32_t t = platform::BiosTicks();
  if (t > state.LastTickCount && state.LastTickCount != 0) {
    uint32_t passed = t - state.LastTickCount;
    if (state.IdleCounting) state.IdleTicks = static_cast<uint16_t>(state.IdleTicks + passed);
    if (!state.TimeFrozen) state.MinuteTicks = static_cast<uint16_t>(state.MinuteTicks + passed);
  }
  state.LastTickCount = t;
}

void DoorTick() {
  CountTicks();
  if (!state.LocalMode && !CarrierDetected()) {
    WriteLog("Carrier lost.");
    platform::Halt(0);
  }

  std::span<uint8_t> rec = state.ExitInfo;
  while (state.MinuteTicks >= kTicksPerMinute) {
    state.MinuteTicks = static_cast<uint16_t>(state.MinuteTicks - kTicksPerMinute);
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
  uint32_t last = state.LastTickCount;
  // Ticks after the last counted one until each thing is due.
  uint32_t due = UINT32_MAX;
  if (!state.TimeFrozen)
    due = std::min<uint32_t>(
        due, state.MinuteTicks >= kTicksPerMinute ? 0 : kTicksPerMinute - state.MinuteTicks);
  if (state.IdleCounting) {
    uint16_t idle = static_cast<uint16_t>(state.IdleTicks - IdleMark());
    due = std::min<uint32_t>(due, idle > kTicksPerMinute ? 0 : kTicksPerMinute + 1 - idle);
  }
  if (state.ExitInfo[ei::kStatusPage] == 4) {
    uint32_t shown = state.ClockShownAt + kTicksPerMinute + 1;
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
