// Text drop files: the kind from the name, and DOOR32.SYS, DOOR.SYS and
// DORINFO1.DEF as different boards write them (case, line ends, trailing
// blanks, short tails) and as they arrive broken.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/door.h"

namespace {

using door::DropCall;
using door::DropKind;

std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Lines joined with the given line end.
std::string lines(std::initializer_list<std::string> ls, const std::string& end = "\r\n") {
  std::string out;
  for (const auto& l : ls) out += l + end;
  return out;
}

// A DOOR.SYS of 52 lines: the given lines over a plain 52-line file.
std::string door_sys(std::vector<std::pair<int, std::string>> set, size_t count = 52,
                     const std::string& end = "\r\n") {
  std::vector<std::string> l(count, "");
  std::vector<std::pair<int, std::string>> base = {
      {1, "COM1:"}, {2, "38400"},   {3, "8"},   {4, "3"},          {5, "38400"},     {6, "Y"},
      {7, "N"},     {8, "Y"},       {9, "Y"},   {10, "Ann Smith"}, {11, "Leeds"},    {12, "555"},
      {13, "555"},  {14, "SECRET"}, {15, "30"}, {16, "12"},        {17, "01/02/26"}, {18, "3600"},
      {19, "60"},   {20, "GR"},     {21, "24"}, {22, "Y"},         {36, "annie"}};
  for (auto& [n, v] : base)
    if (static_cast<size_t>(n) <= count) l[static_cast<size_t>(n - 1)] = v;
  for (auto& [n, v] : set)
    if (static_cast<size_t>(n) <= count) l[static_cast<size_t>(n - 1)] = v;
  std::string out;
  for (const auto& x : l) out += x + end;
  return out;
}

TEST(DropKindOf, FromTheNameInAnyCase) {
  struct Case {
    const char* path;
    DropKind kind;
  } cases[] = {
      {"/bbs/node1/door32.sys", DropKind::kDoor32}, {"DOOR32.SYS", DropKind::kDoor32},
      {"/x/Door.Sys", DropKind::kDoorSys},          {"dorinfo1.def", DropKind::kDorInfo},
      {"/n/DORINFO3.DEF", DropKind::kDorInfo},      {"/ra/exitinfo.bbs", DropKind::kExitInfo},
      {"/x/door32.sys.bak", DropKind::kNone},       {"/x/dorinfo.def", DropKind::kNone},
      {"/door32.sys/file", DropKind::kNone},        {"", DropKind::kNone},
  };
  for (const auto& c : cases) EXPECT_EQ(door::DropKindOf(c.path), c.kind) << c.path;
}

struct Good {
  const char* what;
  DropKind kind;
  std::string text;
  // Expected.
  std::string name, handle;
  uint16_t security, minutes;
  bool ansi, avatar, local;
  int node, com_port, comm_type, line_fd, screen_lines;
  uint32_t speed;
};

TEST(ParseDropFile, CallsAsBoardsWriteThem) {
  const Good cases[] = {
      {"door32 telnet socket, CR LF", DropKind::kDoor32,
       lines({"2", "4", "38400", "Magicka 0.9", "1", "Probe Caller", "probeuser", "10", "240", "1",
              "1"}),
       "Probe Caller", "probeuser", 10, 240, true, false, false, 1, 0, 2, 4, 25, 38400},
      {"door32 LF ends, trailing blanks, node 7, AVATAR", DropKind::kDoor32,
       lines({"2 ", "5  ", "0", "Some BBS", "3", "  Jo Bloggs ", "jo", "255", "15", "2", "7"},
             "\n"),
       "Jo Bloggs", "jo", 255, 15, true, true, false, 7, 0, 2, 5, 25, 0},
      {"door32 short tail: no emulation and no node", DropKind::kDoor32,
       lines({"0", "0", "0", "X", "1", "Local Sysop", "", "100", "30"}), "Local Sysop",
       "Local Sysop", 100, 30, true, false, true, 1, 0, 0, 0, 25, 0},
      {"door32 ASCII caller, no line end at the end", DropKind::kDoor32,
       "1\r\n3\r\n2400\r\nB\r\n1\r\nPlain Pat\r\npat\r\n5\r\n9\r\n0\r\n2", "Plain Pat", "pat", 5, 9,
       false, false, false, 2, 0, 1, 3, 25, 2400},
      {"door32 ENiGMA writes -1 as its handle", DropKind::kDoor32,
       lines({"2", "-1", "0", "ENiGMA", "1", "Eni Caller", "eni", "20", "60", "1", "1"}),
       "Eni Caller", "eni", 20, 60, true, false, false, 1, 0, 2, -1, 25, 0},
      {"door.sys 52 lines", DropKind::kDoorSys, door_sys({}), "Ann Smith", "annie", 30, 60, true,
       false, false, 3, 1, -1, -1, 24, 38400},
      {"door.sys 31 lines (old format): no alias", DropKind::kDoorSys, door_sys({}, 31),
       "Ann Smith", "Ann Smith", 30, 60, true, false, false, 3, 1, -1, -1, 24, 38400},
      {"door.sys local COM0:, lower case, NG", DropKind::kDoorSys,
       door_sys({{1, "com0:"}, {2, "0"}, {20, "ng"}}), "Ann Smith", "annie", 30, 60, false, false,
       true, 3, 0, -1, -1, 24, 0},
      {"door.sys LF ends, COM2, speed 0 is local", DropKind::kDoorSys,
       door_sys({{1, "COM2"}, {2, "0"}}, 52, "\n"), "Ann Smith", "annie", 30, 60, true, false, true,
       3, 2, -1, -1, 24, 0},
      {"door.sys minutes past a word are the most a word holds", DropKind::kDoorSys,
       door_sys({{19, "999999"}}), "Ann Smith", "annie", 30, 65535, true, false, false, 3, 1, -1,
       -1, 24, 38400},
      {"dorinfo1.def as Magicka writes it", DropKind::kDorInfo,
       lines({"Magicka BBS", "Sys", "", "COM1", "38400 BAUD,N,8,1", "0", "Probe", "Caller",
              "Nowhere", "1", "10", "240", "-1"}),
       "Probe Caller", "Probe Caller", 10, 240, true, false, false, 1, 1, -1, -1, 25, 38400},
      {"dorinfo1.def local, one name, graphics 2 is ANSI, no 13th line", DropKind::kDorInfo,
       lines({"B", "S", "O", "COM0", "0 BAUD,N,8,1", "0", "Sysop", "", "Here", "2", "255", "999"}),
       "Sysop", "Sysop", 255, 999, true, false, true, 1, 0, -1, -1, 25, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DropCall call;
    std::string error;
    ASSERT_TRUE(door::ParseDropFile(c.kind, bytes(c.text), call, &error)) << error;
    EXPECT_EQ(call.real_name, c.name);
    EXPECT_EQ(call.handle, c.handle);
    EXPECT_EQ(call.security, c.security);
    EXPECT_EQ(call.minutes, c.minutes);
    EXPECT_EQ(call.ansi, c.ansi);
    EXPECT_EQ(call.avatar, c.avatar);
    EXPECT_EQ(call.local, c.local);
    EXPECT_EQ(call.node, c.node);
    EXPECT_EQ(call.com_port, c.com_port);
    EXPECT_EQ(call.comm_type, c.comm_type);
    EXPECT_EQ(call.line_fd, c.line_fd);
    EXPECT_EQ(call.screen_lines, c.screen_lines);
    EXPECT_EQ(call.speed, c.speed);
  }
}

TEST(ParseDropFile, BadFilesNameTheLine) {
  const std::string door32_ok[] = {"2",      "4",  "38400", "BBS", "1", "Real Name",
                                   "handle", "10", "60",    "1",   "1"};
  auto door32_with = [&](int line, const std::string& v) {
    std::string out;
    for (int i = 0; i < 11; ++i) out += (i + 1 == line ? v : door32_ok[i]) + "\r\n";
    return out;
  };
  struct Bad {
    const char* what;
    DropKind kind;
    std::string text;
    const char* error;
  } cases[] = {
      {"empty file", DropKind::kDoor32, "", "line 1: missing"},
      {"door32 cut after line 5", DropKind::kDoor32, lines({"2", "4", "38400", "BBS", "1"}),
       "line 6: missing"},
      {"door32 comm type garbage", DropKind::kDoor32, door32_with(1, "telnet"),
       "line 1: the comm type is not a number"},
      {"door32 comm type 3", DropKind::kDoor32, door32_with(1, "3"),
       "line 1: the comm type is out of range"},
      {"door32 minutes garbage", DropKind::kDoor32, door32_with(9, "12x"),
       "line 9: the minutes left is not a number"},
      {"door32 negative minutes", DropKind::kDoor32, door32_with(9, "-5"),
       "line 9: the minutes left is out of range"},
      {"door32 security empty", DropKind::kDoor32, door32_with(8, ""),
       "line 8: the security level is not a number"},
      {"door32 name of 10 000 characters", DropKind::kDoor32,
       door32_with(6, std::string(10000, 'A')), "line 6: longer than 255 characters"},
      {"door32 binary bytes in the name", DropKind::kDoor32,
       door32_with(6, std::string("Eve\x01\x1b[2J", 8)), "line 6: holds control characters"},
      {"door32 no name", DropKind::kDoor32, door32_with(6, "   "), "line 6: no caller's name"},
      {"door32 node garbage", DropKind::kDoor32, door32_with(11, "one"),
       "line 11: the node number is not a number"},
      {"door.sys not a COM port", DropKind::kDoorSys, door_sys({{1, "LPT1:"}}),
       "line 1: is not a COM port"},
      {"door.sys cut at line 12", DropKind::kDoorSys, door_sys({}, 12), "line 13: missing"},
      {"door.sys security garbage", DropKind::kDoorSys, door_sys({{15, "high"}}),
       "line 15: the security level is not a number"},
      {"dorinfo speed garbage", DropKind::kDorInfo,
       lines({"B", "S", "O", "COM1", "fast", "0", "A", "B", "C", "1", "10", "60"}),
       "line 5: the line speed is not a number"},
      {"dorinfo graphics 7", DropKind::kDorInfo,
       lines({"B", "S", "O", "COM1", "2400 BAUD", "0", "A", "B", "C", "7", "10", "60"}),
       "line 10: the graphics mode is out of range"},
      {"binary garbage", DropKind::kDorInfo, std::string("\x00\x01\x02\xff\xfe\r\n\x80", 8),
       "line 3: missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DropCall call;
    std::string error;
    EXPECT_FALSE(door::ParseDropFile(c.kind, bytes(c.text), call, &error));
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
