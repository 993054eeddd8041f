// Test tool: one node saving a line again and again through the door's own
// Quit merge, for the tests of exports taken while nodes save.
//
//   liner_save_loop DIR NODE ROUNDS [FIRST]
//
// Each round loads TESKORN.CFG, the wall and the writer list of DIR as the
// door's start-up does, adds the line "node NN round RRRR" signed "Node NN"
// the way the line entry adds it (scrolling a full wall), counts it, and
// runs the merge. While a round runs the clock reads
// (NODE * 1000 + ROUND) * 100000 seconds plus the time since the round
// began, so the second at which a line was saved tells which line it is.
// The rounds are numbered from FIRST (default 0), so that runs one after
// the other (a run killed midway, and the next) write lines of their own.
// Exits with 0, or with the code the merge ended the program with.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "door/door.h"
#include "liner/liner.h"
#include "platform/platform.h"

namespace {

constexpr int64_t kSecondsPerLine = 100000;
constexpr int64_t kNanos = 1'000'000'000;

int64_t clock_offset = 0;
int64_t shifted_clock() { return platform::SystemClockNow() + clock_offset; }

std::string dir;
int node = 0;
int rounds = 0;
int first_round = 0;

std::string two_digits(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", n);
  return text;
}

void save_round(int round) {
  int64_t id = node * 1000 + round;
  clock_offset = id * kSecondsPerLine * kNanos - platform::SystemClockNow();
  platform::ClockNow = shifted_clock;

  liner::ResetLinerState();
  door::state.ProgramDir = dir;
  if (!liner::LoadConfig()) platform::Halt(10);
  liner::LoadWall();
  if (!liner::LoadWriterList()) platform::Halt(9);

  char text[32];
  std::snprintf(text, sizeof text, "node %02d round %04d", node, round);
  std::string name = "Node " + two_digits(node);
  int max = liner::WallMaxLines();
  liner::Wall wall = liner::ShownWall();
  int at = liner::LinesInUse(wall, max) + 1;
  if (at > max) {
    liner::ScrollWallUp(wall, max);
    at = max;
  }
  liner::Line& line = wall.lines[static_cast<size_t>(at - 1)];
  for (int j = 0; text[j]; ++j)
    line.cells[static_cast<size_t>(j)] = {static_cast<uint8_t>(text[j]),
                                          static_cast<uint8_t>(node % 15 + 1)};
  liner::Sign(line, name);
  liner::KeepSavedLine(line);
  liner::ShowWall(wall);
  liner::CountLineFor(name);
  liner::SaveWallAndWriters();
}

void body() {
  for (int round = first_round; round < first_round + rounds; ++round) save_round(round);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: liner_save_loop DIR NODE ROUNDS [FIRST]\n");
    return 2;
  }
  dir = std::string(argv[1]) + "/";
  node = std::atoi(argv[2]);
  rounds = std::atoi(argv[3]);
  if (argc == 5) first_round = std::atoi(argv[4]);
  return platform::RunMain(argc, argv, body);
}
