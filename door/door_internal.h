// What door/io and door/call ask of each other inside the door, beside the
// door's interface in door.h. door/io includes this and never a header of
// door/call: the facts of the call's records it needs come through the
// functions here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "door/door.h"

namespace door {

// A language text as the codes show it: its own backquote colour code
// carried out (an unfinished code stays text). ShownLangText does so for
// text number n (codes.cpp).
Text ShownText(std::string_view text);
Text ShownLangText(int n);

// The facts that Ctrl-F code ch (in upper case) and Ctrl-K code ch (as it
// is) print; nothing for a letter that is no fact (code_facts.cpp).
Text CtrlFFact(uint8_t ch);
Text CtrlKFact(uint8_t ch);

// The call's facts that door/io reads: the status page shown (1 to 9, or
// kStatusPageOff; status_pages.cpp), whether MODEM.RA asks for a break after
// a purge and whether CONFIG.RA lets text run commands (Ctrl-X; both
// ra_files.cpp).
uint8_t StatusPageShown();
bool ModemSendsBreak();
bool CtrlXShellAllowed();

// What the text device needs to prepare a text once and replay it: whether
// the code interpreter (codes.cpp) and the AVATAR filter (avatar_filter.cpp)
// stand between codes and sequences, and a copy of every byte handed to the
// caller's line, before its translation, while into is set
// (serial_line.cpp; nullptr ends it).
bool CodesIdle();
bool AvatarFilterIdle();
void RecordLineText(std::string* into);

}  // namespace door
