// The door's side of the networks the wall is shared through: the list of
// networks (liner/net/network.h says what one is), walked at start-up, on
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

// The networks this door knows, each reading its own settings.
std::span<const Network* const> Networks();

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
// `liner --net-import [--dir DIR]`: the exit code.
int NetImportCommand(std::string_view dir);
// `liner --hub-follow [--dir DIR]`: the wall kept up with the hub until a
// termination signal; the exit code.
int HubFollowCommand(std::string_view dir);

// A post as the wall line it shows as, at most length cells of its text.
// The signature is "Name@Board" where both fit in the wall's 35, else the
// name alone.
std::array<uint8_t, kLineSize> WallLineOf(const InLine& post, int length);
// A saved wall line, at most length cells of it, as it goes out.
OutLine OutLineOf(std::span<const uint8_t, kLineSize> line, int length, int64_t time);

}  // namespace liner::net
