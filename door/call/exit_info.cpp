// EXITINFO.BBS: the record through which the BBS hands the call to the door
// and takes it back.
//
// The whole 2363-byte record lives in state.ExitInfo and every other piece of
// the door reads and changes its fields in place (offsets in ra_records.h).
// ReadExitInfo fills it from the file with a tolerant block read: a shorter
// file fills only the front and leaves the rest as it was. WriteExitInfo
// puts the complete record back, so bytes the door never names return to the
// BBS exactly as they were read; only the time of creation is stamped here.
// The file is replaced atomically, so the BBS never finds half a record.
#include <span>

#include "door/call/call_internal.h"
#include "door/call/ra_records.h"
#include "door/door.h"
#include "platform/platform.h"

namespace door {

namespace ei = exitinfo;
using textutil::GetByte;
using textutil::GetWord;
using textutil::SetText;
using textutil::SetWord;

namespace {

constexpr char kReadError[] = "\xFE Error opening EXITINFO.BBS! (READ)";

std::span<uint8_t> record() { return {state.ExitInfo.data(), state.ExitInfo.size()}; }

}  // namespace

// The caller's terminal type as the user record's attribute bytes give it.
void TerminalFromExitInfo() {
  SetAnsiMode((GetByte(record(), ei::kAttribute) & ei::kAttrAnsi) != 0);
  SetAvatarMode((GetByte(record(), ei::kAttribute2) & ei::kAttr2Avatar) != 0);
}

void ReadExitInfo() {
  platform::DosFile file;
  if (platform::DosOpen(file, state.ExitInfoPath, platform::OpenMode::kRead) != platform::kOk) {
    StartupStop(kReadError);
    platform::Halt(0);
  }
  size_t got = 0;
  int error = platform::DosRead(file, state.ExitInfo.data(), state.ExitInfo.size(), &got);
  platform::DosClose(file);
  if (error != platform::kOk) platform::RunError(error, PLATFORM_SITE);

  // A call with no time left at all would end at the first minute's tick
  // with nothing shown; the door always grants the minute it starts in.
  if (GetWord(record(), ei::kTimeLeft) == 0) SetWord(record(), ei::kTimeLeft, 1);
  TerminalFromExitInfo();
  state.ExitInfoRead = true;
}

void MarkExitInfoRead(bool read) { state.ExitInfoRead = read; }

void WriteExitInfo() {
  // Without a record read in this run there is nothing to give back, and
  // writing zeros would wipe the caller's data at the BBS.
  if (!state.ExitInfoRead) {
    platform::PresentConsole();  // the program ends here: show why
    platform::Halt(0);
  }

  SetText(record(), ei::kTimeOfCreation, ei::kTimeMax, textutil::TimeText(false, false));
  bool in_place = false;
  int error = platform::ReplaceFile(state.ExitInfoPath, record(), &in_place);
  if (error == platform::kOk && in_place) NoteInPlaceSave(state.ExitInfoPath);
  if (error != platform::kOk) {
    StartupNote("Error while opening: " + state.ExitInfoPath + " (Write)");
    StartupNote("Please check this out and run again.");
    Write("\x07\x07\x07");
    platform::PresentConsole();
    platform::Halt(0);
  }
}

}  // namespace door
