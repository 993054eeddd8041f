// The call as a text drop file describes it: DOOR32.SYS, DOOR.SYS or
// DORINFO<n>.DEF, the files that the BBS packages of today write for a door
// beside (or instead of) Remote Access's EXITINFO.BBS.
//
//   DropKindOf       the kind of a drop file, from its name
//   ParseDropFile    a drop file's lines to a DropCall, or the first fault
//                    with its line number
//   PrepareCall      before the console opens: which way into the door this
//                    run takes (the command line, Remote Access, or the first
//                    text drop file found), the drop file read and checked,
//                    the node and the caller's line named
//   FillCallRecord   the in-memory EXITINFO.BBS record built from the
//                    drop file, so that the rest of the door works unchanged
//
// A text drop file is only read: it goes back to the BBS as it was, and no
// EXITINFO.BBS is written. A bad drop file or line descriptor ends the door
// with exit code 1 before anything else happens, with one line on standard
// error and in the door's log that names the file and the line.
#include <algorithm>
#include <span>

#include "door/call/call_internal.h"
#include "door/call/ra_records.h"
#include "door/door.h"
#include "platform/platform.h"
#include "textutil/liner_config.h"
#include "textutil/textutil.h"

namespace door {

namespace ei = exitinfo;
using textutil::AddBackslash;
using textutil::IntToText;
using textutil::SetByte;
using textutil::SetText;
using textutil::SetWord;
using textutil::Trim;
using textutil::UpperText;

namespace {

// No drop file of any board comes near this; a bigger one is not a drop file.
constexpr size_t kDropFileMax = 64 * 1024;
constexpr size_t kDropLineMax = 255;
// The line speed a remote call shows when its drop file gives none.
constexpr uint32_t kUnknownSpeed = 38400;

// The way in: the command line, the drop file this run takes the call from
// (none: Remote Access as it finds it) and what a text drop file said.
struct DropRoom {
  CallOptions options;
  DropKind kind = DropKind::kNone;
  Text path;
  DropCall call;
};
DropRoom room;

// Which line of each kind holds what (from 1), and how many must be there.
namespace door32 {
constexpr int kCommType = 1, kHandle = 2, kBaud = 3, kRealName = 6, kAlias = 7, kSecurity = 8,
              kMinutes = 9, kEmulation = 10, kNode = 11, kRequired = 9;
}
namespace doorsys {
constexpr int kPort = 1, kBaud = 2, kNode = 4, kName = 10, kLocation = 11, kSecurity = 15,
              kMinutes = 19, kGraphics = 20, kPageLength = 21, kAlias = 36, kRequired = 19;
}
namespace dorinfo {
constexpr int kPort = 4, kBaud = 5, kFirstName = 7, kLastName = 8, kLocation = 9, kGraphics = 10,
              kSecurity = 11, kMinutes = 12, kRequired = 12;
}

// The lines of a text file: CR LF, LF or a lone CR end a line; Ctrl-Z ends
// the file. Lines are kept whole, so that a line too long is seen as such.
std::vector<std::string> split_lines(const std::vector<uint8_t>& data) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;
  for (size_t i = 0; i < data.size(); ++i) {
    uint8_t b = data[i];
    if (b == platform::kCtrlZ) break;
    if (b == '\r' || b == '\n') {
      if (b == '\r' && i + 1 < data.size() && data[i + 1] == '\n') ++i;
      lines.push_back(line);
      line.clear();
      open = false;
      continue;
    }
    line.push_back(static_cast<char>(b));
    open = true;
  }
  if (open) lines.push_back(line);
  return lines;
}

// One drop file being read: its lines and the first fault found.
struct Reader {
  std::vector<std::string> lines;
  Text error;

  bool fail(int n, std::string_view what) {
    if (error.empty()) error = "line " + IntToText(n) + ": " + Text(what);
    return false;
  }
  bool has(int n) const { return n >= 1 && static_cast<size_t>(n) <= lines.size(); }

  // Line n with blanks trimmed; a fault when it is too long or holds
  // control bytes (a tab counts as a blank).
  bool text(int n, Text& out) {
    if (!has(n)) return fail(n, "missing");
    const std::string& raw = lines[static_cast<size_t>(n - 1)];
    if (raw.size() > kDropLineMax)
      return fail(n, "longer than " + IntToText(kDropLineMax) + " characters");
    Text clean;
    for (char c : raw) {
      uint8_t b = static_cast<uint8_t>(c);
      if (b == '\t') b = ' ';
      if (b < 0x20 || b == 0x7F) return fail(n, "holds control characters");
      clean.push_back(static_cast<char>(b));
    }
    out = Trim(clean);
    return true;
  }

  // A whole number in [lo, hi] on line n. What follows it, as in "38400
  // BAUD,N,8,1", is only allowed when trailing is set. A count (a speed, a
  // level, minutes) above hi is taken as hi; any other value is a fault.
  enum Kind { kCode, kCount, kCountWithText };
  bool number(int n, std::string_view what, int64_t lo, int64_t hi, int64_t& out,
              Kind kind = kCode) {
    bool trailing = kind == kCountWithText;
    Text t;
    if (!text(n, t)) return false;
    bool negative = !t.empty() && t[0] == '-';
    size_t digits = negative ? 1 : 0;
    size_t i = std::min(t.find_first_not_of("0123456789", digits), t.size());
    if (i == digits || (!trailing && i != t.size()) ||
        (trailing && i < t.size() && t[i] != ' ' && t[i] != ','))
      return fail(n, Text(what) + " is not a number");
    // More digits than kHuge holds is a number above every range here.
    constexpr int64_t kHuge = 1'000'000'000'000;
    int64_t v = kHuge;
    textutil::ParseWholeNumber(std::string_view(t).substr(digits, i - digits), 0, kHuge, &v,
                               nullptr);
    if (negative) v = -v;
    if (v < lo || (kind == kCode && v > hi)) return fail(n, Text(what) + " is out of range");
    out = v > hi ? hi : v;
    return true;
  }

  // "COM1", "COM1:", "COM0:" (a local call): the port number.
  bool com_port(int n, int64_t& port) {
    Text t;
    if (!text(n, t)) return false;
    Text u = UpperText(t);
    if (!u.empty() && u.back() == ':') u.pop_back();
    if (u.size() < 4 || u.size() > 6 || u.compare(0, 3, "COM") != 0)
      return fail(n, "is not a COM port");
    if (!textutil::ParseWholeNumber(std::string_view(u).substr(3), 0, 999, &port, nullptr))
      return fail(n, "is not a COM port");
    return true;
  }
};

bool parse_door32(Reader& r, DropCall& call) {
  using namespace door32;
  if (r.lines.size() < static_cast<size_t>(kRequired))
    return r.fail(static_cast<int>(r.lines.size()) + 1, "missing");
  int64_t type = 0, handle = 0, baud = 0, security = 0, minutes = 0;
  if (!r.number(kCommType, "the comm type", 0, 2, type) ||
      !r.number(kHandle, "the comm handle", -1, 0x7FFFFFFF, handle) ||
      !r.number(kBaud, "the line speed", 0, 0xFFFFFFFF, baud, Reader::kCount) ||
      !r.text(kRealName, call.real_name) || !r.text(kAlias, call.handle) ||
      !r.number(kSecurity, "the security level", 0, 0xFFFF, security, Reader::kCount) ||
      !r.number(kMinutes, "the minutes left", 0, 0xFFFF, minutes, Reader::kCount))
    return false;
  int64_t emulation = 1, node = 0;
  if (r.has(kEmulation) && !r.number(kEmulation, "the emulation", 0, 4, emulation)) return false;
  if (r.has(kNode) && !r.number(kNode, "the node number", 0, 255, node)) return false;
  if (call.real_name.empty()) return r.fail(kRealName, "no caller's name");
  call.comm_type = static_cast<int>(type);
  call.line_fd = static_cast<int>(handle);
  call.local = type == 0;
  call.speed = static_cast<uint32_t>(baud);
  call.security = static_cast<uint16_t>(security);
  call.minutes = static_cast<uint16_t>(minutes);
  // 0 ASCII, 1 ANSI, 2 AVATAR, 3 RIP and 4 MaxGfx (both ANSI underneath).
  call.ansi = emulation != 0;
  call.avatar = emulation == 2;
  if (node > 0) call.node = static_cast<int>(node);
  return true;
}

bool parse_door_sys(Reader& r, DropCall& call) {
  using namespace doorsys;
  if (r.lines.size() < static_cast<size_t>(kRequired))
    return r.fail(static_cast<int>(r.lines.size()) + 1, "missing");
  int64_t port = 0, baud = 0, node = 0, security = 0, minutes = 0;
  Text graphics;
  if (!r.com_port(kPort, port) ||
      !r.number(kBaud, "the line speed", 0, 0xFFFFFFFF, baud, Reader::kCountWithText) ||
      !r.number(kNode, "the node number", 0, 255, node) || !r.text(kName, call.real_name) ||
      !r.text(kLocation, call.location) ||
      !r.number(kSecurity, "the security level", 0, 0xFFFF, security, Reader::kCount) ||
      !r.number(kMinutes, "the minutes left", 0, 0xFFFF, minutes, Reader::kCount))
    return false;
  if (r.has(kGraphics) && !r.text(kGraphics, graphics)) return false;
  int64_t rows = 0;
  if (r.has(kPageLength) && !r.number(kPageLength, "the page length", 0, 255, rows, Reader::kCount))
    return false;
  if (r.has(kAlias) && !r.text(kAlias, call.handle)) return false;
  if (call.real_name.empty()) return r.fail(kName, "no caller's name");
  call.com_port = static_cast<int>(port);
  call.speed = static_cast<uint32_t>(baud);
  call.local = port == 0 || baud == 0;
  if (node > 0) call.node = static_cast<int>(node);
  call.security = static_cast<uint16_t>(security);
  call.minutes = static_cast<uint16_t>(minutes);
  // GR is ANSI graphics (RIP callers have it too); NG and 7E are plain text.
  Text g = UpperText(graphics);
  call.ansi = g.empty() || g == "GR" || g == "RIP";
  if (rows > 0) call.screen_lines = static_cast<int>(rows);
  return true;
}

bool parse_dorinfo(Reader& r, DropCall& call) {
  using namespace dorinfo;
  if (r.lines.size() < static_cast<size_t>(kRequired))
    return r.fail(static_cast<int>(r.lines.size()) + 1, "missing");
  int64_t port = 0, baud = 0, graphics = 0, security = 0, minutes = 0;
  Text first, last;
  if (!r.com_port(kPort, port) ||
      !r.number(kBaud, "the line speed", 0, 0xFFFFFFFF, baud, Reader::kCountWithText) ||
      !r.text(kFirstName, first) || !r.text(kLastName, last) || !r.text(kLocation, call.location) ||
      !r.number(kGraphics, "the graphics mode", 0, 2, graphics) ||
      !r.number(kSecurity, "the security level", 0, 0xFFFF, security, Reader::kCount) ||
      !r.number(kMinutes, "the minutes left", 0, 0xFFFF, minutes, Reader::kCount))
    return false;
  call.real_name = last.empty() ? first : first + " " + last;
  if (call.real_name.empty()) return r.fail(kFirstName, "no caller's name");
  call.com_port = static_cast<int>(port);
  call.speed = static_cast<uint32_t>(baud);
  call.local = port == 0 || baud == 0;
  // 0 plain text, 1 and 2 ANSI: boards write 2 for ANSI as well, and while
  // every AVATAR terminal reads ANSI, no ANSI terminal reads AVATAR.
  call.ansi = graphics != 0;
  call.avatar = false;
  call.security = static_cast<uint16_t>(security);
  call.minutes = static_cast<uint16_t>(minutes);
  return true;
}

// A name shown in a message: printable characters only, not too long.
Text shown(std::string_view s) { return textutil::PrintableText(s, 200); }

Text directory_of(std::string_view path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return AddBackslash(platform::GetCurrentDir());
  return Text(path.substr(0, slash + 1));
}

// The first of DOOR32.SYS, DOOR.SYS and DORINFO1.DEF in the directory, in
// that order; empty when there is none. The directory is read once for the
// three.
Text find_drop_file(const Text& dir) {
  std::vector<std::string> names = platform::DosDirectoryNames(dir);
  for (const char* name : {"DOOR32.SYS", "DOOR.SYS", "DORINFO1.DEF"}) {
    Text found = platform::DosNameIn(names, name);
    if (found.empty()) continue;
    Text path = platform::ResolvePath(dir + found);
    if (platform::DosExists(path)) return path;
  }
  return Text();
}

// Remote Access is there when its CONFIG.RA is, as a file or anything else
// of that name (which its own start-up then refuses): a board that meant to
// be Remote Access never turns into a drop-file call.
bool remote_ra_found() {
  Text here = AddBackslash(platform::GetCurrentDir());
  Text ra_env = Trim(platform::GetEnv("RA"));
  Text env_dir = ra_env.empty() ? Text() : AddBackslash(BbsPath(ra_env));
  auto there = [](const Text& path) {
    platform::FileKind kind = platform::FileKind::kMissing;
    platform::DosFileKind(path, kind);
    return kind != platform::FileKind::kMissing;
  };
  return there(here + "Config.RA") || (!env_dir.empty() && there(env_dir + "Config.RA"));
}

}  // namespace

void ResetDropFiles() { room = DropRoom{}; }

void SetCallOptions(const CallOptions& options) { room.options = options; }
const CallOptions& CommandLineOptions() { return room.options; }
DropKind DropFileKind() { return room.kind; }
const Text& DropFilePath() { return room.path; }

void RefuseCall(std::string_view message) {
  platform::ReportOnStderr("liner: " + Text(message));
  WriteLog("LINER: " + Text(message));
  platform::Halt(1);
}

bool TextDropMode() { return room.kind != DropKind::kNone && room.kind != DropKind::kExitInfo; }

DropKind DropKindOf(std::string_view path) {
  size_t slash = path.find_last_of('/');
  Text name = UpperText(path.substr(slash == std::string_view::npos ? 0 : slash + 1));
  if (name == "DOOR32.SYS") return DropKind::kDoor32;
  if (name == "DOOR.SYS") return DropKind::kDoorSys;
  if (name == "EXITINFO.BBS") return DropKind::kExitInfo;
  if (name.size() >= 12 && name.compare(0, 7, "DORINFO") == 0 &&
      name.compare(name.size() - 4, 4, ".DEF") == 0)
    return DropKind::kDorInfo;
  return DropKind::kNone;
}

bool ParseDropFile(DropKind kind, const std::vector<uint8_t>& data, DropCall& call, Text* error) {
  Reader r;
  r.lines = split_lines(data);
  call = DropCall{};
  call.kind = kind;
  bool ok = false;
  switch (kind) {
    case DropKind::kDoor32: ok = parse_door32(r, call); break;
    case DropKind::kDoorSys: ok = parse_door_sys(r, call); break;
    case DropKind::kDorInfo: ok = parse_dorinfo(r, call); break;
    default: r.error = "not a text drop file"; break;
  }
  if (call.handle.empty()) call.handle = call.real_name;
  if (!ok && error) *error = r.error;
  return ok;
}

void PrepareCall() {
  const CallOptions& opt = room.options;
  Text path;
  if (!opt.drop_file.empty()) {
    path = platform::ResolvePath(opt.drop_file);
    if (path.empty() || path[0] != '/') path = AddBackslash(platform::GetCurrentDir()) + path;
    room.kind = DropKindOf(path);
  } else if (!remote_ra_found()) {
    path = find_drop_file(AddBackslash(platform::GetCurrentDir()));
    room.kind = path.empty() ? DropKind::kNone : DropKindOf(path);
  }
  room.path = path;
  if (opt.node > 0) SetNodeNumber(opt.node);

  if (room.kind == DropKind::kExitInfo) {
    // Remote Access's own record, named on the command line: its directory
    // is the drop directory.
    SetDropDir(directory_of(path));
    return;
  }
  if (!TextDropMode()) return;

  SetDropDir(directory_of(path));
  SetLogFileName(state.ProgramDir + linerconfig::kLogFileName);
  std::vector<uint8_t> data;
  int error = platform::DosReadFile(path, data, platform::OpenMode::kRead, kDropFileMax + 1);
  if (error == platform::kOk && data.size() > kDropFileMax) error = platform::kDiskReadError;
  if (error != platform::kOk)
    RefuseCall(shown(path) + ": cannot read the drop file (error " + IntToText(error) + ")");
  Text fault;
  if (!ParseDropFile(room.kind, data, room.call, &fault)) RefuseCall(shown(path) + " " + fault);
  if (opt.node <= 0) SetNodeNumber(room.call.node);
  // DOOR32.SYS's comm type 0 is a local call, unless standard input and
  // output are both a terminal and -L is not given: that is a board running
  // the door under a pty of its own (Synchronet's and WWIV's stdio doors
  // write comm type 0 there), and the terminal is the caller's.
  if (opt.local)
    room.call.local = true;
  else if (room.kind == DropKind::kDoor32 && room.call.comm_type == 0 &&
           platform::DescriptorKind(0) == platform::LineKind::kTerminal &&
           platform::DescriptorKind(1) == platform::LineKind::kTerminal)
    room.call.local = false;
  if (!room.call.local) NameDropCallLine(room.call, shown(path));
}

void FillCallRecord() {
  const DropCall& call = room.call;
  std::span<uint8_t> rec(state.ExitInfo);
  uint32_t speed = call.local ? 0 : (call.speed == 0 ? kUnknownSpeed : call.speed);
  SetWord(rec, ei::kLineSpeed, static_cast<uint16_t>(speed > 0xFFFF ? 0xFFFF : speed));
  SetText(rec, ei::kUserName, ei::kUserNameMax, call.real_name);
  SetText(rec, ei::kHandle, ei::kHandleMax, call.handle);
  SetText(rec, ei::kLocation, ei::kLocationMax, call.location);
  SetByte(rec, ei::kAttribute, call.ansi ? ei::kAttrAnsi : 0);
  SetByte(rec, ei::kAttribute2, call.avatar ? ei::kAttr2Avatar : 0);
  SetWord(rec, ei::kSecurity, call.security);
  SetWord(rec, ei::kScreenLength, static_cast<uint16_t>(call.screen_lines));
  SetByte(rec, ei::kDateFormat, kDropDateFormat);
  SetWord(rec, ei::kTimeLeft, call.minutes == 0 ? 1 : call.minutes);
  SetByte(rec, ei::kStatusPage, 1);
  TerminalFromExitInfo();
  MarkExitInfoRead(true);
}

}  // namespace door
