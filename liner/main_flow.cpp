// The liner's main block: the start-up that opens the door and loads the
// liner's files, the three start-up failures (exit codes 10, 9 and 8), the
// menu loop that carries out the five menu items, and the Quit sequence that
// stores the wall and the writer list and ends with exit code 0.
//
// Every other end of a run (a twit, a caller without ANSI, carrier loss, the
// time limit, the sysop's keys, a run-time error) ends the program without
// the Quit sequence, so nothing of that run is saved.
#include "door/call/ra_records.h"
#include "door/door.h"
#include "liner/liner.h"
#include "liner/networks.h"
#include "platform/platform.h"

namespace liner {
namespace {

namespace ei = door::exitinfo;
namespace cr = door::configra;

Text bbs_name() { return textutil::GetText(door::state.ConfigRa, cr::kSystemName, cr::kReadMax); }

Text caller_name() {
  return textutil::GetText(door::state.ExitInfo, ei::kUserName, ei::kUserNameMax);
}

// Writes the failure's text, lets the caller read it, logs it and ends.
[[noreturn]] void startup_failure(int code) {
  // The sysop's terminal is restored as the program ends: the reason stays
  // readable on standard error.
  const char* reason = code == 10  ? "Cannot open config file (TESKORN.CFG)."
                       : code == 9 ? "Not enough memory for the writer list."
                                   : "Cannot find the ANSi screens (LINER.ANS).";
  platform::ReportOnStderr(Text("liner: ERROR: ") + reason);
  switch (code) {
    case 10:
      door::Write("`a15:ERROR:`a7: Cannot open config file, returning to `a15:" + bbs_name());
      door::DoorDelay(1000);
      door::WriteLog("LINER: Cannot open config file.");
      break;
    case 9:
      door::WriteLn("`a15:ERROR:`a7: There is not enough memory present for userlist.");
      door::Write("`a7:Returning to `a15:" + bbs_name());
      door::DoorDelay(1000);
      door::WriteLog("LINER: Not nuff memory present. Need about 64 k's of free memory.");
      break;
    default:
      door::WriteLn("`a15:ERROR:`a7: Cannot find ANSi screens. Returning to `a15:" + bbs_name());
      door::DoorDelay(1000);
      door::WriteLog("LINER: Cannot find the ANSi screens");
      break;
  }
  platform::Halt(code);
}

// The local arrow keys belong to the menu and the colour selector; their
// time functions move to Ctrl-PgUp and Ctrl-PgDn. Alt-D is the local
// sysop's hand on the wall.
void move_time_keys() {
  door::SetSysopKey(kScanCtrlPgUp, door::SysopKey(kScanUp));
  door::SetSysopKey(kScanCtrlPgDn, door::SysopKey(kScanDown));
  door::SetSysopKey(kScanUp, nullptr);
  door::SetSysopKey(kScanDown, nullptr);
  InstallModeratorKey();
  door::EnableSysopKeys(true);
}

void draw_wall() {
  if (run.ShowWriters)
    DrawWritersView();
  else
    DrawLinesView();
  DrawTopTen();
}

void rebuild_main_screen() {
  ShowBackdrop();
  draw_wall();
}

[[noreturn]] void quit_sequence() {
  SaveWallAndWriters();
  net::NetworkAtQuit();
  door::WriteLog("LINER: Liner succesfully terminated.");
  door::DoorTextBackground(0);
  door::DoorClrScr();
  // The credits the caller reads while the door hands the call back.
  door::WriteLn(
      "`c:`a7:liner `a8:-`a7: the one-liner wall. Thanks for writing, see you on the wall!");
  door::DoorDelay(1000);
  net::NetworkTossAfterQuit();
  platform::Halt(0);
}

}  // namespace

void SetColour(uint8_t fg, uint8_t bg) {
  door::DoorTextColor(fg);
  door::DoorTextBackground(bg);
}

void LinerMain() {
  run.MenuChoice = 1;
  run.PreviousChoice = 1;
  ShowWall(Wall{});

  door::SetStartupMessages(true);
  door::DoorStart();

  if (IsTwit(caller_name())) platform::Halt(0);
  if (!door::AnsiMode()) platform::Halt(0);

  move_time_keys();
  door::ShowStatusPage(door::kStatusPageOff);
  door::LockStatusKeys();

  SetColour(7, 0);
  door::DoorClrScr();

  if (!LoadConfig()) startup_failure(10);
  // Other boards' new lines go on the wall on disk before it is loaded.
  net::NetworkAtStartup();
  LoadWall();
  if (!LoadWriterList()) startup_failure(9);
  if (!ShowBackdrop()) startup_failure(8);
  DrawLinesView();
  DrawTopTen();
  run.ShowWriters = false;
  // The start-up's reads (the files, the store, the backdrop) are done: the
  // door waits at the menu with only what it still holds.
  platform::ReturnFreeMemory();

  for (;;) {
    switch (RunMenu()) {
      case 1:
        if (run.WrittenThisRun) {
          ShowAlreadyWritten();
          rebuild_main_screen();
        } else {
          WriteALine();
          run.ShowWriters = false;
          rebuild_main_screen();
        }
        break;
      case 2:
        if (LinesInUse() == 0) break;
        ShowBackdrop();
        run.ShowWriters = !run.ShowWriters;
        draw_wall();
        break;
      case 3:
        ShowInfoScreen();
        rebuild_main_screen();
        break;
      case 4:
        ShowHelpScreen();
        rebuild_main_screen();
        break;
      default: quit_sequence();
    }
  }
}

}  // namespace liner
