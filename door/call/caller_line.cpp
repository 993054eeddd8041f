// The caller's line: which FOSSIL port the call is on and what line the
// driver serves there, decided here for every way into the door.
//
//   NameDropCallLine  for a text drop file, before the console opens: the
//                     port its COM<n> names and the line (the command
//                     line's descriptor, else FOSSIL_COM<n>, else what the
//                     drop file says); a line that cannot be the caller's
//                     ends the door
//   OpenComPort       at start-up: the port of the call (the drop file's,
//                     or the one DORINFO1.DEF names, where the command
//                     line's descriptor is the line) opened through the
//                     driver
//
// The command line's --connect comes first: the door connects, and that
// connection is the line, without telnet. A telnet line the command line
// says the door owns (--own-telnet) is offered character mode.
//
// The line goes to the driver as a typed value; nothing here is text.
#include <span>

#include "door/call/call_internal.h"
#include "door/call/ra_records.h"
#include "door/door.h"
#include "platform/platform.h"

namespace door {

using textutil::IntToText;
using Kind = platform::CallerLine::Kind;

namespace {

// The port a text drop file's call is on (0 = COM1).
struct CallerLineRoom {
  uint16_t drop_port = 0;
};
CallerLineRoom room;

platform::CallerLine descriptor_line(int fd, bool telnet) {
  platform::CallerLine line;
  line.kind = Kind::kDescriptor;
  line.fd = fd;
  line.telnet = telnet;
  line.offer_character_mode = telnet && CommandLineOptions().own_telnet;
  return line;
}

// --connect: the connection the door makes to the board's local port is
// the caller's line, bytes as they are.
bool connect_line(uint16_t port) {
  const CallOptions& opt = CommandLineOptions();
  if (opt.connect_port == 0) return false;
  std::string why;
  int fd = platform::ConnectCallerLine(opt.connect_host, opt.connect_port, &why);
  if (fd < 0)
    RefuseCall("--connect " + opt.connect_host + ":" + IntToText(opt.connect_port) +
               ": cannot connect (" + why + ")");
  platform::FossilNameLine(port, descriptor_line(fd, false));
  return true;
}

platform::CallerLine stdio_line() {
  platform::CallerLine line;
  line.kind = Kind::kStdio;
  return line;
}

}  // namespace

void ResetCallerLine() { room = CallerLineRoom{}; }

void NameDropCallLine(const DropCall& call, std::string_view file) {
  room.drop_port = call.kind == DropKind::kDoor32 || call.com_port < 1
                       ? 0
                       : static_cast<uint16_t>(call.com_port - 1);
  const uint16_t port = room.drop_port;
  if (connect_line(port)) return;
  int socket_fd = CommandLineOptions().socket_fd;
  if (socket_fd >= 0) {
    platform::LineKind kind = platform::DescriptorKind(socket_fd);
    if (kind == platform::LineKind::kNone)
      RefuseCall("descriptor " + IntToText(socket_fd) +
                 " (--socket) is not an open socket, pipe or terminal");
    bool telnet = kind == platform::LineKind::kSocket &&
                  !(call.kind == DropKind::kDoor32 && call.comm_type == 1);
    platform::FossilNameLine(port, descriptor_line(socket_fd, telnet));
    return;
  }
  if (!platform::GetEnv("FOSSIL_COM" + IntToText(port + 1)).empty()) return;

  auto on_stdio = [&]() {
    if (platform::DescriptorKind(0) == platform::LineKind::kNone ||
        platform::DescriptorKind(1) == platform::LineKind::kNone)
      RefuseCall(Text(file) +
                 ": the caller's line is standard input and output, which are not open as a "
                 "socket, pipe or terminal");
    platform::FossilNameLine(port, stdio_line());
  };
  if (call.kind != DropKind::kDoor32) {
    on_stdio();
    return;
  }
  // DOOR32.SYS: comm type 2 is a telnet socket, 1 a plain descriptor, both
  // at the handle of line 2. A board that runs its doors under a pty and
  // relays them writes the same file, with a handle that is no socket (-1)
  // or with its own socket still open there, which the door must leave to
  // the relay: standard input and output that are both a terminal are the
  // line. (A board that hands the socket over gives the door no terminal.)
  if (platform::DescriptorKind(0) == platform::LineKind::kTerminal &&
      platform::DescriptorKind(1) == platform::LineKind::kTerminal) {
    platform::FossilNameLine(port, stdio_line());
    return;
  }
  int fd = call.line_fd;
  platform::LineKind kind = platform::DescriptorKind(fd);
  bool usable =
      call.comm_type == 2 ? kind == platform::LineKind::kSocket : kind != platform::LineKind::kNone;
  if (usable) {
    platform::FossilNameLine(port, descriptor_line(fd, call.comm_type == 2));
    return;
  }
  RefuseCall(Text(file) + " line 2: descriptor " + IntToText(fd) + " is not an open " +
             (call.comm_type == 2 ? "socket" : "socket, pipe or terminal"));
}

void OpenComPort() {
  std::span<const uint8_t> caller(state.ExitInfo.data(), state.ExitInfo.size());
  if (state.LocalMode ||
      textutil::GetText(caller, exitinfo::kUserName, exitinfo::kUserNameMax).empty())
    return;
  if (TextDropMode()) {
    SetComPort(room.drop_port);
  } else {
    SetComPort(static_cast<uint16_t>(DorInfoPort() - 1));
    // The command line's connection or descriptor is the line of the port
    // DORINFO1.DEF names: a socket speaks telnet.
    int fd = CommandLineOptions().socket_fd;
    if (!connect_line(ComPort()) && fd >= 0) {
      bool telnet = platform::DescriptorKind(fd) == platform::LineKind::kSocket;
      platform::FossilNameLine(ComPort(), descriptor_line(fd, telnet));
    }
  }
  FossilInit();
}

}  // namespace door
