// The spine of the door: what runs before the application's main block
// (DoorUnitInit), the start-up that takes the call over from the BBS
// (DoorStart), the end-of-program handler that hands it back whatever way the
// program ends (DoorExitProc), and the shared BBS log (WriteLog), whose
// place is looked up once per run.
//
// Start-up order: BBS detection and CONFIG.RA / MODEM.RA (ra_files.cpp), the
// point of no return (DoorActive), EXITINFO.BBS (exit_info.cpp), DORINFO1.DEF
// and USERON.BBS, the language texts, the FOSSIL port, the door text device,
// the first tick and the status line. Every start-up failure prints its
// message on the local console and ends the program with exit code 0; once
// DoorActive is set, every end of the program writes EXITINFO.BBS back.
#include <span>

#include "door/call/call_internal.h"
#include "door/call/ra_records.h"
#include "door/door.h"
#include "platform/platform.h"
#include "textutil/liner_config.h"

namespace door {

using textutil::AddBackslash;
using textutil::ByteToHex;
using textutil::GetByte;
using textutil::GetWord;
using textutil::IntToText;
using textutil::SetByte;
using textutil::SetText;

namespace {

constexpr char kUserDoesText[] = "Using a door created with VOXT v3.00";
constexpr char kDefaultLog[] = "VOXT.LOG";
constexpr int kShellEnterText = 72;
constexpr int kShellLeaveText = 73;

std::span<uint8_t> config() { return {state.ConfigRa.data(), state.ConfigRa.size()}; }
std::span<uint8_t> caller() { return {state.ExitInfo.data(), state.ExitInfo.size()}; }

// Four upper-case hexadecimal digits.
Text hex4(uint16_t v) {
  return ByteToHex(static_cast<uint8_t>(v >> 8)) + ByteToHex(static_cast<uint8_t>(v));
}

// The log file's name: upper case, the first *N replaced by the node.
Text log_path() {
  Text path = textutil::UpperText(BbsPath(state.LogFileName));
  size_t star = path.find("*N");
  if (star != Text::npos) path.replace(star, 2, IntToText(state.NodeNumber));
  return path;
}

// The log's name as last written and where the case-blind lookup found it:
// while that place still names something, every log line goes there and
// costs no walk of the directories from the root. The name is looked up
// again when it changes, when the place names nothing (the log was removed,
// its directory renamed or put back in another case) and when an open there
// fails.
struct LogPlace {
  Text written;
  Text found;
};
LogPlace log_place;

int open_log(platform::DosFile& file) {
  Text written = log_path();
  if (log_place.written != written || !platform::DosExists(log_place.found)) {
    log_place.written = written;
    log_place.found = platform::ResolvePath(written);
    return platform::DosOpen(file, log_place.found, platform::OpenMode::kAppend);
  }
  int error = platform::DosOpen(file, log_place.found, platform::OpenMode::kAppend);
  if (error == platform::kOk) return error;
  Text again = platform::ResolvePath(written);
  if (again == log_place.found) return error;
  log_place.found = again;
  return platform::DosOpen(file, log_place.found, platform::OpenMode::kAppend);
}

}  // namespace

Text DefaultLogName() { return state.ProgramDir + kDefaultLog; }

void StartupNote(std::string_view message) {
  WriteLn(message);
  platform::ReportOnStderr(textutil::Trim(message));
}

void StartupStop(std::string_view message) {
  StartupNote(message);
  // The log line without the message's leading mark.
  Text text = textutil::Trim(message);
  if (!text.empty() && static_cast<uint8_t>(text[0]) == 0xFE) text = textutil::Trim(text.substr(1));
  WriteLog(text);
}

Text FullPath(std::string_view name) {
  Text path = platform::ResolvePath(BbsPath(name));
  if (path.empty() || path[0] != '/') path = AddBackslash(platform::GetCurrentDir()) + path;
  return path;
}

void SetProgramDir(std::string_view dir) { state.ProgramDir = Text(dir); }
void SetNodeNumber(int node) { state.NodeNumber = node; }
void SetLogFileName(std::string_view name) { state.LogFileName = Text(name); }
void SetDropDir(std::string_view dir) { state.DropDir = Text(dir); }
void SetExitInfoPath(std::string_view path) { state.ExitInfoPath = Text(path); }

Text ProgramDirectory() {
  Text program = platform::ProgramPath();
  while (!program.empty() && program.back() != '/' && program.back() != '\\') program.pop_back();
  return program;
}

void DoorUnitInit() {
  platform::ExitProc = DoorExitProc;
  platform::LockWaitHook = LockWaitPoll;

  state.ProgramDir = ProgramDirectory();
  state.StartDir = platform::GetCurrentDir();
  state.DropDir = AddBackslash(state.StartDir);

  InstallDefaultSysopKeys();
  EnableSysopKeys(true);

  FreezeTime(false);
  SetSwapHook(nullptr);
  SetDorInfoPort(0);
  state.NodeNumber = 1;
}

void DoorStart() {
  // Once the door is open a second start-up would only clear the call's
  // data in memory, and the hand-back would then write nothing.
  if (state.DoorActive) return;

  MarkExitInfoRead(false);
  LockStatusKeys(false);
  state.ExitInfoPath = FullPath(state.DropDir + "EXITINFO.BBS");

  state.ExitInfo.fill(0);
  ClearBbsFiles();
  state.LogFileName = DefaultLogName();

  SetAnsiMode(true);
  if (TextDropMode()) {
    // A board that is not Remote Access: no CONFIG.RA to read; the door
    // keeps its own log, and the other BBS files are missing files.
    state.LogFileName = state.ProgramDir + linerconfig::kLogFileName;
  } else {
    DetectBbs();
    if (DropFileKind() == DropKind::kExitInfo) state.ExitInfoPath = DropFilePath();
  }

  // The host system is the multitasker: its shadow buffer is video memory.
  platform::console.direct_video =
      GetByte(config(), configra::kDirectWrite) != 0 && !textutil::multitasker.DesqviewPresent;

  state.DoorActive = true;

  CurrentAttr() = 0x07;
  SetRemoteAttr(0x07);
  platform::ClrScr();

  if (TextDropMode()) {
    FillCallRecord();
  } else {
    ReadExitInfo();
    ReadDorInfo();
    if (CommandLineOptions().node > 0) state.NodeNumber = CommandLineOptions().node;
  }
  LoadLanguage();
  state.ShellEnterText = "\r\n" + GetLangText(kShellEnterText) + "\r\n";
  state.ShellLeaveText = "\r\n" + GetLangText(kShellLeaveText) + "\r\n";

  state.LocalMode = GetWord(caller(), exitinfo::kLineSpeed) == 0 || CommandLineOptions().local;
  OpenComPort();
  InstallDoorText();
  DoorTick();
  RedrawStatusPage(GetByte(caller(), exitinfo::kStatusPage));

  SetTimeWarningHook(DefaultTimeWarningHook);
  SetInactivityHook(DefaultInactivityHook);
  SetUserDoes(kUserDoesText);
  TerminalFromExitInfo();
  ChooseLineCharset();
  DoorClrScr();
}

void DoorExitProc() {
  if (state.DoorActive) {
    // The program is ending: the key polls that output runs from now on
    // (the message of a failed write-back) must not end it a second time,
    // as a released port reads as carrier lost. Without DoorActive they
    // only look at the local keyboard.
    state.DoorActive = false;

    // Take the status line off the screen but give the BBS the page that
    // was chosen.
    uint8_t page = GetByte(caller(), exitinfo::kStatusPage);
    ShowStatusPage(kStatusPageOff);
    SetByte(caller(), exitinfo::kStatusPage, page);

    if (platform::ExitCode > 0 && platform::ErrorAddr != 0)
      WriteLog("Runtime error " + IntToText(platform::ExitCode) + " at " +
               hex4(static_cast<uint16_t>(platform::ErrorAddr >> 16)) + ":" +
               hex4(static_cast<uint16_t>(platform::ErrorAddr)) + " within door, back to the BBS.");

    // Every write statement has already been flushed through the door
    // device; no further flush here, as its key poll could end the program
    // again (carrier, sysop keys) before EXITINFO.BBS is written.
    if (CarrierDetected()) FossilDrainBeforeEnd();
    if (!state.LocalMode) FossilDeinit();
    CloseLanguage();
    // A call from a text drop file gives nothing back but the exit code.
    if (!TextDropMode()) WriteExitInfo();
    RestoreConsoleText();
    ClearUserDoes();
  }
  platform::NoSound();
  // The console is drawn only while the program waits; its last state (a
  // start-up message, the door's last screen) must reach the terminal too.
  platform::PresentConsole();
  int error = platform::ChangeDir(state.StartDir);
  if (error != platform::kOk) platform::RunError(error, PLATFORM_SITE);
}

int WriteLog(std::string_view message) {
  bool short_log = GetByte(config(), configra::kShortLog) != 0;
  Text line = "> ";
  if (!short_log) line += FormatDate(textutil::DateText(), 4).substr(0, 6) + " ";
  line += textutil::TimeText(true, false) + " ";
  if (!short_log) {
    line += "RA" + textutil::PadLeftWith(IntToText(state.NodeNumber), 2, '0') + " ";
  } else {
    line += " ";
  }
  line += Text(message) + "\r\n";

  // Appending never truncates a log that another node holds open; a log
  // that does not exist yet is created. A log that is a link is not
  // written: a line is never appended to whatever a link points to.
  platform::DosFile file;
  int error = open_log(file);
  if (error != platform::kOk) return error;
  error = platform::DosWrite(file, line.data(), line.size());
  platform::DosClose(file);
  return error;
}

}  // namespace door
