// The Remote Access files the door reads besides EXITINFO.BBS, and the two
// small ones it writes for the BBS's who-is-on-line display:
//
//   DetectBbs / ReadConfigRa  finds CONFIG.RA (start-up directory, then the
//                             RA directory), reads its first 6331 bytes into
//                             state.ConfigRa and the first 1159 bytes of
//                             MODEM.RA into state.ModemRa; sets RaDir.
//   ReadDorInfo               the COM port from DORINFO1.DEF, then the
//                             caller's node from USERON.BBS (the caller's
//                             line itself is caller_line.cpp's).
//   WriteUserOn               the caller's USERON.BBS record, in place.
//   SetUserDoes/ClearUserDoes USERDOES.<node> in the semaphore directory.
//   BbsPath                   a name read from a BBS file made usable here.
//   OpenBbsFile, SemaphoreDir, TextFileLines  a BBS file from DropDir or
//                             RaDir, the semaphore directory and DOS text
//                             lines, for the other sources of the door.
//
//   ClearBbsFiles             CONFIG.RA and MODEM.RA in memory cleared, with
//                             the values that hold where CONFIG.RA is too
//                             short to give them (the only other writer of
//                             the two images is the read).
//
// CONFIG.RA and MODEM.RA are only ever read. Records are byte arrays reached
// through the textutil accessors at the offsets of ra_records.h. Files are
// read with writers denied, except USERON.BBS, which every node shares and
// which is opened with full sharing both to read and to write a record.
#include <algorithm>
#include <span>

#include "door/call/call_internal.h"
#include "door/call/ra_records.h"
#include "door/door.h"
#include "platform/platform.h"
#include "textutil/liner_config.h"

namespace door {

using textutil::AddBackslash;
using textutil::GetByte;
using textutil::GetText;
using textutil::GetWord;
using textutil::IntToText;
using textutil::SetByte;
using textutil::SetText;

namespace {

constexpr char kConfigError[] = "\xFE Error opening CONFIG.RA!";
constexpr char kModemError[] = "\xFE Error opening MODEM.RA";
constexpr char kIncompatible[] = " \xFE Incompatible Remote Access version";
constexpr char kNoBbs[] = " \xFE No BBS system detected, halting !";
constexpr size_t kDorInfoLineMax = 80;

// What the BBS files told of the call: whether Remote Access and its
// CONFIG.RA were found, the port DORINFO1.DEF names, and the caller's
// USERON.BBS record (its number from 0 and a copy).
struct RaRoom {
  bool bbs_found = false;
  bool config_read = false;
  uint8_t dor_info_port = 0;
  bool user_on_found = false;
  uint32_t user_on_index = 0;
  std::array<uint8_t, kUserOnSize> user_on_rec{};
};
RaRoom room;

std::span<const uint8_t> config() { return {state.ConfigRa.data(), state.ConfigRa.size()}; }
std::span<const uint8_t> caller() { return {state.ExitInfo.data(), state.ExitInfo.size()}; }

// Reads up to rec.size() bytes of an open file into the front of rec; a
// shorter file is no error. A failing read after the open is fatal.
size_t read_front(platform::DosFile& file, std::span<uint8_t> rec) {
  size_t got = 0;
  int error = platform::DosRead(file, rec.data(), rec.size(), &got);
  platform::DosClose(file);
  if (error != platform::kOk) platform::RunError(error, PLATFORM_SITE);
  return got;
}

bool multi_node() { return GetByte(config(), configra::kMultiLine) != 0; }

// The directory of the node's drop files: the start-up directory on a
// multi-node system, the system directory otherwise.
const Text& drop_file_dir() { return multi_node() ? state.DropDir : state.RaDir; }

Text user_does_path() { return SemaphoreDir() + "UserDoes." + IntToText(state.NodeNumber); }

}  // namespace

void ResetRaFiles() { room = RaRoom{}; }
bool BbsFound() { return room.bbs_found; }
bool ConfigRead() { return room.config_read; }
uint8_t DorInfoPort() { return room.dor_info_port; }
void SetDorInfoPort(uint8_t port) { room.dor_info_port = port; }
bool UserOnFound() { return room.user_on_found; }
uint32_t UserOnIndex() { return room.user_on_index; }

bool ModemSendsBreak() { return state.ModemRa[modemra::kSendBreak] != 0; }

bool CtrlXShellAllowed() { return state.ConfigRa[configra::kCtrlXShell] != 0; }

bool OpenBbsFile(platform::DosFile& file, std::string_view name) {
  // A call from a text drop file has no Remote Access files.
  if (TextDropMode()) return false;
  return platform::DosOpen(file, state.DropDir + Text(name), platform::OpenMode::kRead) ==
             platform::kOk ||
         platform::DosOpen(file, state.RaDir + Text(name), platform::OpenMode::kRead) ==
             platform::kOk;
}

Text SemaphoreDir() {
  Text dir = GetText(config(), configra::kSemaphorePath, configra::kReadMax);
  return dir.empty() ? state.RaDir : AddBackslash(BbsPath(dir));
}

std::vector<Text> TextFileLines(const std::vector<uint8_t>& data, size_t count, size_t max) {
  std::vector<Text> lines;
  Text line;
  size_t i = 0;
  while (i < data.size() && lines.size() < count) {
    uint8_t b = data[i++];
    if (b == platform::kCtrlZ) break;
    if (b == '\r' || b == '\n') {
      if (b == '\r' && i < data.size() && data[i] == '\n') ++i;
      lines.push_back(line);
      line.clear();
      continue;
    }
    if (line.size() < max) line.push_back(static_cast<char>(b));
  }
  if (lines.size() < count && !line.empty()) lines.push_back(line);
  return lines;
}

Text BbsPath(std::string_view name) {
  // A DOS drive letter has no meaning on this system; what follows it is
  // the path (absolute when it starts with a separator).
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    name.remove_prefix(2);
  return Text(name);
}

void DetectBbs() {
  room.bbs_found = false;
  // The drop directory is the current directory unless the command line
  // named an EXITINFO.BBS elsewhere.
  Text here = state.DropDir;
  Text ra_env = textutil::Trim(platform::GetEnv("RA"));
  Text env_dir = ra_env.empty() ? Text() : AddBackslash(BbsPath(ra_env));
  if (!platform::DosExists(here + "Config.RA") && !platform::DosExists(env_dir + "Config.RA")) {
    // No BBS names a log: the door's own.
    SetLogFileName(state.ProgramDir + linerconfig::kLogFileName);
    StartupStop(kNoBbs);
    platform::Halt(0);
  }
  room.bbs_found = true;
  state.RaDir = env_dir;
  ReadConfigRa();
  if (!room.bbs_found) {
    StartupStop(room.config_read ? kIncompatible : kNoBbs);
    platform::Halt(0);
  }
}

void ClearBbsFiles() {
  state.ConfigRa.fill(0);
  state.ModemRa.fill(0);
  std::span<uint8_t> rec(state.ConfigRa);
  SetText(rec, configra::kLogFileName, configra::kLogFileNameMax, DefaultLogName());
  SetByte(rec, configra::kStatusBack, 7);
  SetByte(rec, configra::kChatFore, 7);
}

void ReadConfigRa() {
  room.config_read = false;
  platform::DosFile file;
  size_t got = 0;
  if (OpenBbsFile(file, "Config.RA")) {
    got = read_front(file, state.ConfigRa);
    room.config_read = true;
  } else {
    StartupNote(kConfigError);
  }
  // A CONFIG.RA that names no log (too short to hold the field, or the
  // field empty) leaves the door's own log in its directory. The preset in
  // the record is cut to the field's 60 characters; the name kept here is
  // not, as directories on this system are often longer.
  Text log = GetText(config(), configra::kLogFileName, configra::kLogFileNameMax);
  bool named = got > configra::kLogFileName && !textutil::Trim(log).empty();
  SetLogFileName(named ? log : DefaultLogName());

  // The system directory of CONFIG.RA wins over the RA variable, also when
  // the file could not be read (the field is then empty).
  Text sys = textutil::Trim(GetText(config(), configra::kSysPath, configra::kReadMax));
  state.RaDir = sys.empty() ? Text() : AddBackslash(BbsPath(sys));
  if (!multi_node()) SetExitInfoPath(FullPath(state.RaDir + "EXITINFO.BBS"));

  if (GetWord(config(), configra::kVersion) < configra::kMinVersion) {
    room.bbs_found = false;
    return;
  }
  if (OpenBbsFile(file, "Modem.RA")) {
    read_front(file, state.ModemRa);
  } else {
    StartupNote(kModemError);
  }
}

void ReadDorInfo() {
  std::vector<uint8_t> data;
  if (platform::DosReadFile(drop_file_dir() + "DorInfo1.Def", data) == platform::kOk) {
    std::vector<Text> lines = TextFileLines(data, 4, kDorInfoLineMax);
    // The fourth line reads COM<n>; COM0 is a local call. A drop file too
    // short to name a port counts as naming none.
    if (lines.size() == 4 && lines[3].size() >= 4)
      room.dor_info_port = static_cast<uint8_t>(static_cast<uint8_t>(lines[3][3]) - '0');
  }

  platform::DosFile file;
  if (platform::DosOpen(file, state.RaDir + "UserOn.BBS", platform::OpenMode::kReadShared) !=
      platform::kOk)
    return;
  Text name = GetText(caller(), exitinfo::kUserName, exitinfo::kUserNameMax);
  std::array<uint8_t, useron::kSize> rec{};
  for (uint32_t index = 0;; ++index) {
    size_t got = 0;
    int error = platform::DosRead(file, rec.data(), rec.size(), &got);
    if (error != platform::kOk) platform::RunError(error, PLATFORM_SITE);
    // Another node may be adding its record right now: a part of a record
    // at the end is no record yet.
    if (got < rec.size()) break;
    if (GetText(rec, useron::kName, useron::kNameMax) == name) {
      SetNodeNumber(GetByte(rec, useron::kLine));
      room.user_on_index = index;
      room.user_on_rec = rec;
      room.user_on_found = true;
    }
  }
  platform::DosClose(file);
}

void WriteUserOn() {
  if (!room.user_on_found) return;
  std::span<uint8_t> rec(room.user_on_rec);
  SetText(rec, useron::kName, useron::kNameMax,
          GetText(caller(), exitinfo::kUserName, exitinfo::kUserNameMax));
  SetText(rec, useron::kHandle, useron::kHandleMax,
          GetText(caller(), exitinfo::kHandle, exitinfo::kHandleMax));
  SetText(rec, useron::kCity, useron::kCityMax,
          GetText(caller(), exitinfo::kLocation, exitinfo::kLocationMax));
  platform::DosFile file;
  if (platform::DosOpen(file, state.RaDir + "UserOn.BBS", platform::OpenMode::kReadWriteShared) !=
      platform::kOk)
    return;
  if (platform::DosSeek(file, static_cast<int64_t>(room.user_on_index) *
                                  static_cast<int64_t>(useron::kSize)) == platform::kOk)
    platform::DosWrite(file, rec.data(), rec.size());
  platform::DosClose(file);
}

void SetUserDoes(std::string_view text) {
  if (!multi_node()) return;
  Text line = textutil::Fit(text, kUserDoesMax) + "\r\n";
  // A link or a non-file under the name stays as it is, and the log says so.
  if (platform::ReplaceFile(user_does_path(), {reinterpret_cast<const uint8_t*>(line.data()),
                                               line.size()}) == platform::kAccessDenied)
    NoteRefusedSave(user_does_path());
}

// Removes only a plain file: a link under the name (to whatever) is left.
void ClearUserDoes() { platform::DosDelete(user_does_path()); }

}  // namespace door
