// Test tool for the mirror property of the door's output: runs the output
// pipeline for a caller with an ANSI terminal on the line FOSSIL_COM1 names,
// writes one piece of a corpus, waits until the line has taken every byte
// and dumps the local screen.
//
//   door_mirror DUMP art FILE     an ANSI art file without its SAUCE
//                                 record, written as one text
//   door_mirror DUMP codes        backquote codes and BBS control codes
//   door_mirror DUMP screenops    the door's screen operations mixed with
//                                 text
//   door_mirror DUMP ansi         ANSI sequences written as text
//
// Every piece starts with DoorClrScr, so both screens start alike. DUMP
// receives the 4000 bytes of video memory followed by the cursor's column
// and row (from 1), one byte each. Exit code 0; 2 for bad arguments.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "door/call/ra_records.h"
#include "door/door.h"
#include "platform/platform.h"
#include "textutil/textutil.h"

namespace {

using namespace door;

int g_argc;
char** g_argv;

void open_door() {
  textutil::TextUtilsInit();
  ResetDoorState();
  state.ConfigRa.fill(0);
  state.ModemRa.fill(0);
  textutil::SetWord(state.ExitInfo, exitinfo::kLineSpeed, 2400);
  textutil::SetWord(state.ExitInfo, exitinfo::kTimeLeft, 60);
  textutil::SetText(state.ExitInfo, exitinfo::kUserName, exitinfo::kUserNameMax, "Mirror Caller");
  state.ExitInfo[exitinfo::kStatusPage] = 10;
  state.LogFileName = "/dev/null";
  SetAnsiMode(true);
  SetAvatarMode(false);
  CurrentAttr() = 0x07;
  SetRemoteAttr(0x07);
  SetComPort(0);
  FossilInit();
  state.DoorActive = true;
  InstallDoorText();
  DoorClrScr();
}

void art(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The picture only: its SAUCE record (after a Ctrl-Z, or an old one left
  // in the file without it) holds binary fields, not art.
  size_t end = std::min(text.find('\x1A'), text.find("SAUCE00"));
  if (end != std::string::npos) text.resize(end);
  Write(text);
}

void codes() {
  WriteLn("`c:`a11:HELP");
  WriteLn("`a14:Yellow `a30:on cyan`a7: and back to grey");
  Write("`g10,5:at ten five`x+5:right`y+2:down");
  Write("`g1,8:`d196,80:");
  WriteLn("`f12:`b1:red on blue`e`l:low`h:high`a7:");
  WriteLn("Two backquotes `` show one; `Z is text; `a1x stays as it is");
  Write("`g70,12:`x-99:left edge`y-99:top");
  Write("`g1,14:");
  WriteLn("`c:centred with `a13:colour`a7: codes");
  WriteLn("`C:" + std::string(81, '*'));
  Write("`g20,18:`d177,3:`f9:`d219,30:`a7:");
  WriteLn("\x0B[1Eyellow on blue by Ctrl-K\x0B[07 and grey");
  Write("`g1,22:`a79:`e`a7:`g1,23:end of codes");
}

void screenops() {
  DoorTextColor(14);
  DoorTextBackground(1);
  DoorGotoXY(5, 3);
  Write("yellow on blue");
  DoorClrEol();
  DoorLowVideo();
  DoorGotoXY(5, 4);
  Write("brown");
  DoorHighVideo();
  DoorTextColor(0x8C);
  DoorGotoXY(6, 5);
  Write("blinking red");
  DoorTextColor(7);
  DoorTextBackground(0);
  DoorGotoXY(1, 10);
  DoorRepeatChar('=', 40);
  DoorGotoXY(40, 11);
  Write("A");
  DoorGotoXY(40, 12);
  Write("B");
  DoorGotoXY(39, 12);
  Write("C");
  DoorGotoXY(45, 12);
  Write("D");
  DoorGotoXY(45, 9);
  Write("E");
  DoorGotoXY(1, 1);
  Write("home");
  DoorGotoXY(1, 15);
  DoorTextBackground(4);
  Write(std::string(80, '-'));  // a full row: the next text starts on row 16
  Write("after the full row");
  DoorTextColor(15);
  DoorTextBackground(2);
  DoorGotoXY(70, 20);
  DoorClrEol();
  DoorTextColor(7);
  DoorTextBackground(0);
  DoorGotoXY(1, 24);
  WriteLn("second last row");
  DoorTextBackground(3);
  WriteLn("last row, then a scroll in cyan");
  DoorTextBackground(0);
  WriteLn("and one more line");
}

void ansi() {
  Write("\x1B[5;10Hdirect ANSI \x1B[1;31;44m red on blue \x1B[0m grey");
  Write("\x1B[s\x1B[20;1Hsaved position\x1B[u back");
  Write("\x1B[3A up\x1B[2B down\x1B[4C right\x1B[2D left\x1B[K");
  Write(
      "\x1B[8;1H\x1B[7m reverse \x1B[0m \x1B[1;5;33m bright blink \x1B[0m\x1B[32;42m green \x1B[22m");
  Write("\x1B[12;30H\x1B[1;37;41m box \x1B[0m\x1B[H\x1B[2B\x1B[3CX");
  Write("\x1B[15;1H" + std::string(80, '#') + "\r\nafter a full row");
  Write("\x1B[18;5H\x1B[44m\x1B[K\x1B[0m\x1B[19;1H\x1B[36mcyan\x1B[39m\x1B[m plain");
}

void body() {
  if (g_argc < 3) {
    std::fprintf(stderr, "usage: door_mirror DUMP art FILE | codes | screenops | ansi\n");
    platform::Halt(2);
  }
  std::string corpus = g_argv[2];
  if (corpus == "art" && g_argc < 4) platform::Halt(2);
  open_door();
  if (corpus == "art")
    art(g_argv[3]);
  else if (corpus == "codes")
    codes();
  else if (corpus == "screenops")
    screenops();
  else if (corpus == "ansi")
    ansi();
  else
    platform::Halt(2);
  FossilWaitDrained();
  std::ofstream dump(g_argv[1], std::ios::binary);
  dump.write(reinterpret_cast<const char*>(platform::VideoBytes().data()), platform::kVideoBytes);
  dump.put(static_cast<char>(platform::console.cursor_x + 1));
  dump.put(static_cast<char>(platform::console.cursor_y + 1));
}

}  // namespace

int main(int argc, char** argv) {
  g_argc = argc;
  g_argv = argv;
  return platform::RunMain(argc, argv, body);
}
