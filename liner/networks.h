// The door's side of the networks the wall is shared through: the list of
// networks (liner/net/network.h says what one is; the list itself is in
// networks.cpp, one entry per network), walked at start-up, on
// Quit, after the credits and for `liner --net-import`; and the wall lines
// made of a network's posts and the caller's line made for one.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "liner/liner.h"
#include "liner/net/network.h"

namespace liner::net {

// Reads every network's settings at start-up, logs a bad one, and takes
// each one's new lines (a bounded number) before the wall is loaded.
void NetworkAtStartup();
// Quit: the line this run saved goes out to every network that is on;
// failures are log lines only.
void NetworkAtQuit();
// After the credits: what a network still has to do for a line sent (the
// toss command). It runs once the caller has seen the door's last screen,
// so a slow tosser costs the caller nothing to look at.
void NetworkTossAfterQuit();
// `liner --net-import [--dir DIR]`, run by the offline commands' frame
// once the door directory and TESKORN.CFG are set up: the exit code.
int NetImportCommand(const OfflineRun& offline);
// `liner --hub-follow [--dir DIR]`, run by the same frame: the wall kept up
// with the hub until a termination signal; the exit code.
int HubFollowCommand(const OfflineRun& offline);
// `liner --approve ID` (the line goes out to every network that is on, and
// what each still has to do for it, the toss, runs) and `liner --reject
// ID` (it never goes out): the exit code.
int ReviewCommand(const OfflineRun& offline, bool approve);

// The signature of a post: "Name@Board" within the wall's 35, the name cut
// first (to no fewer than kNameKept characters), then the board, never the
// "@"; a post without a board is signed with the name alone, and one whose
// name alone would read as this board's anonymous signature gets its "@".
constexpr size_t kNameKept = 16;
std::string SignatureOf(const InLine& post);

// A post as the wall lines it shows as: its text wrapped at blanks into
// lines of length cells (a word longer than a line is cut), at most
// max_lines of them. The first is signed; the others carry the same
// signature and begin with kContinued blanks in the colour of the text
// that follows, the mark of a continued post.
constexpr int kContinued = 2;
std::vector<std::array<uint8_t, kLineSize>> WallLinesOf(const InLine& post, int length,
                                                        int max_lines);
// A saved wall line, at most length cells of it, with its signature and
// its time, as it goes out.
OutLine OutLineOf(const Line& line, int length);

}  // namespace liner::net
