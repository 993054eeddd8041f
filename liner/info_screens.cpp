// The three full screens that interrupt the main screen: the information
// screen, the help screen and the notice that the caller already wrote a
// line in this call. Each clears the screen, writes centred texts and waits
// for a key with the animated press-any-key prompt (the key pause). The texts
// use the door's codes: "`c:" centres, "`aN:" sets attribute N and
// "`d196,80:" draws a rule of 80 C4h characters across the whole row.
#include <string>

#include "door/door.h"
#include "liner/liner.h"
#include "platform/platform.h"

namespace liner {
namespace {

// Thirteen frames: the lit letter walks over "press any key".
constexpr const char* kPauseFrames[13] = {
    "`c:`a15:[`a7:`a15:P`a7:re`a8:ss any key`a15:]",
    "`c:`a15:[`a7:p`a15:R`a7:es`a8:s any key`a15:]",
    "`c:`a15:[`a7:pr`a15:E`a7:ss `a8:any key`a15:]",
    "`c:`a15:[`a8:p`a7:re`a15:S`a7:s `a8:any key`a15:]",
    "`c:`a15:[`a8:pr`a7:es`a15:S`a7: a`a8:ny key`a15:]",
    "`c:`a15:[`a8:pre`a7:ss`a15: `a7:an`a8:y key`a15:]",
    "`c:`a15:[`a8:pres`a7:s `a15:A`a7:ny`a8: key`a15:]",
    "`c:`a15:[`a8:press`a7: a`a15:N`a7:y `a8:key`a15:]",
    "`c:`a15:[`a8:press `a7:an`a15:Y`a7: k`a8:ey`a15:]",
    "`c:`a15:[`a8:press a`a7:ny`a15: `a7:ke`a8:y`a15:]",
    "`c:`a15:[`a8:press an`a7:y `a15:K`a7:ey`a8:`a15:]",
    "`c:`a15:[`a8:press any`a7: k`a15:E`a7:y`a8:`a15:]",
    "`c:`a15:[`a8:press any `a7:ke`a15:Y`a7:`a8:`a15:]",
};

constexpr const char* kRule = "`a1:`d196,80:";
constexpr const char* kBullet = "`c:`a15:\xFE `a7:";

// Where the idea came from.
constexpr const char* kCredits[3] = {
    "The wall of one-liners is an old custom of the boards:",
    "every caller leaves a short line for whoever calls next,",
    "and this door keeps that custom going on your system.",
};

// How the program was made.
constexpr const char* kMaking[4] = {
    "Written anew in C++ for Linux and other Unix systems,",
    "on a door library of its own that talks ANSI and AVATAR",
    "to the caller, reads the Remote Access drop files and",
    "keeps the sysop's status line, hot keys and time limits.",
};

// A heading of the help screen, its underline (two longer) and its text.
struct HelpGroup {
  const char* heading;
  const char* lines[2];
};
constexpr HelpGroup kHelp[5] = {
    {"WRITE LINE", {"Hmm.. take a guess...", nullptr}},
    {"TOGGLE WRITERS", {"Lets you see who wrote what. ", "Press again to return to lines"}},
    {"INFO ABOUT LINER", {"Some general info about this liner.", nullptr}},
    {"HELP", {"Hmm... what in heavens name could this be?", nullptr}},
    {"QUIT", {"Erhmz.. I dunno..", nullptr}},
};

void grey_line(const char* text) { door::WriteLn(std::string("`c:`a7:") + text); }

// Reads the key that ended a pause; an extended key is taken whole.
void swallow_key() {
  if (door::DoorReadKey() == 0) door::DoorReadKey();
}

}  // namespace

// Frames whose time comes while the line is still sending what went before
// are left out (on both screens); the walk goes on with the frame of the
// moment, so a slow line never carries stale frames ahead of the key.
void KeyPause() {
  int frame = 1;
  for (;;) {
    if (door::LineFreeForFrame()) door::Write(kPauseFrames[frame - 1]);
    door::DoorDelay(50);
    if (door::DoorKeyPressed()) return;
    frame = frame == 13 ? 1 : frame + 1;
  }
}

void ShowInfoScreen() {
  SetColour(7, 0);
  door::DoorClrScr();
  door::Write(kRule);
  door::WriteLn("`c:`a11:INFO ABOUT LINER");
  door::Write(kRule);
  door::WriteLn();
  for (const char* line : kCredits) grey_line(line);
  door::WriteLn();
  grey_line("Over the time, so much new stuff is added that this");
  grey_line("liner is probably one of the best liners around.");
  door::WriteLn();
  grey_line("Features include:");
  door::WriteLn(std::string(kBullet) + "Colored text");
  door::WriteLn(std::string(kBullet) + "Anonymous writing (at a cost =])");
  door::WriteLn(std::string(kBullet) + "Lightbar driven");
  door::WriteLn(std::string(kBullet) + "Too much to display here...");
  door::WriteLn();
  for (const char* line : kMaking) grey_line(line);
  door::Write(kRule);
  // The key that ends the pause is left for the backdrop display, which
  // takes and drops the keys typed meanwhile.
  KeyPause();
}

void ShowHelpScreen() {
  SetColour(7, 0);
  door::DoorClrScr();
  door::Write(kRule);
  door::WriteLn("`c:`a11:HELP");
  door::Write(kRule);
  bool first = true;
  for (const HelpGroup& group : kHelp) {
    if (!first) door::WriteLn();
    first = false;
    std::string heading = group.heading;
    door::WriteLn("`c:`a15:" + heading);
    door::WriteLn("`c:`a1:" + std::string(heading.size() + 2, '\xC4'));
    for (const char* line : group.lines)
      if (line) grey_line(line);
  }
  door::Write(kRule);
  KeyPause();
  swallow_key();
}

void ShowAlreadyWritten() {
  door::DoorTextBackground(0);
  door::DoorClrScr();
  door::WriteLn("`c:`a12:YOU HAVE ALREADY WRITTEN A LINE!");
  KeyPause();
  swallow_key();
}

}  // namespace liner
