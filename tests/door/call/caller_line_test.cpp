// The caller's line of each way into the door with the command line's
// descriptor: the port the call is on, and whether the line speaks telnet,
// seen in what the caller receives for the byte FFh (a telnet line doubles
// it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "door/call/call_internal.h"
#include "door/door.h"
#include "door/support/door_fixture.h"
#include "door/support/files.h"
#include "platform/platform.h"

namespace {

using doortest::DoorFixture;
using doortest::Visible;
using doortest::WriteFile;

class CallerLine : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    // The fixture's own line goes: each test names it the way a call does.
    forget_line();
    unsetenv("FOSSIL_COM1");
  }

  static void forget_line() {
    door::FossilDeinit();
    platform::FossilReset();
    door::SetComPort(255);
  }

  // The command line: the fixture's socket as --socket, and a drop file.
  void UseSocketOption(const std::string& drop_file = "") {
    door::CallOptions options;
    options.socket_fd = line_fd_;
    options.drop_file = drop_file;
    door::SetCallOptions(options);
  }

  // FFh sent on the open line, as the caller receives it.
  std::string SentFF() {
    door::FossilSendChar(0xFF);
    door::FossilWaitDrained();
    return LineBytes();
  }
};

// The lines of a drop file, CR LF after each.
std::string lines(const std::vector<std::string>& ls) {
  std::string out;
  for (const std::string& l : ls) out += l + "\r\n";
  return out;
}

// A DOOR.SYS whose first line names the port.
std::string door_sys(const std::string& port) {
  std::vector<std::string> l(20, "Y");
  l[0] = port;
  l[1] = "38400";
  l[3] = "1";
  l[9] = "Test Caller";
  l[10] = "Here";
  l[14] = "100";
  l[18] = "60";
  l[19] = "GR";
  return lines(l);
}

// A DOOR32.SYS of the comm type.
std::string door32(int comm_type) {
  return lines({std::to_string(comm_type), "0", "38400", "BBS", "1", "Test Caller", "Tester", "100",
                "60", "1", "1"});
}

TEST_F(CallerLine, RemoteAccessTakesTheSocketAsTheLineOfDorInfosPort) {
  UseSocketOption();
  for (uint8_t port : {uint8_t{1}, uint8_t{3}}) {
    SCOPED_TRACE(port);
    door::SetDorInfoPort(port);
    door::OpenComPort();
    EXPECT_EQ(door::ComPort(), port - 1);
    EXPECT_EQ(Visible(SentFF()), Visible("\xFF\xFF"));  // a socket speaks telnet
    forget_line();
  }
}

TEST_F(CallerLine, TextDropFilesTakeTheSocketAsTheLineOfTheirPort) {
  struct Case {
    const char* name;
    std::string text;
    uint16_t port;
    std::string received;
  };
  const Case cases[] = {
      {"DOOR.SYS", door_sys("COM1:"), 0, "\xFF\xFF"},
      {"DOOR.SYS", door_sys("COM2:"), 1, "\xFF\xFF"},
      {"DOOR32.SYS", door32(2), 0, "\xFF\xFF"},
      // Comm type 1 is a plain descriptor, socket or not.
      {"DOOR32.SYS", door32(1), 0, "\xFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WriteFile(Dir() + c.name, c.text);
    UseSocketOption(Dir() + c.name);
    door::PrepareCall();
    ASSERT_TRUE(door::TextDropMode());
    door::OpenComPort();
    EXPECT_EQ(door::ComPort(), c.port);
    EXPECT_EQ(Visible(SentFF()), Visible(c.received));
    forget_line();
  }
}

TEST_F(CallerLine, ALocalCallOpensNoPort) {
  UseSocketOption();
  door::SetDorInfoPort(1);
  door::state.LocalMode = true;
  door::OpenComPort();
  EXPECT_EQ(door::ComPort(), 255);
  EXPECT_EQ(platform::FossilLineFd(0), -1);
}

}  // namespace
