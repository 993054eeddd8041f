// IBOL ("InterBBS One-Liners"): one-liners shared with other boards as
// messages in an FTN echo (fsxNet's FSX_DAT), taken from the echo's JAM
// base and sent as type-2+ packets for the board's tosser.
//
//   config.cpp   LINER.INI's [ibol] section: the echo's JAM base, the
//                packet directory, the addresses, the board name, the toss
//                command
//   message.cpp  an IBOL message from the caller's line, and a post from
//                an IBOL message as another board wrote it
//   import.cpp   the echo's new messages taken, with the JAM place (kept
//                in the wall's store) that remembers how far it got
//   send.cpp     the caller's line out as a packet, and the toss command
//   entry.cpp    IBOL's entry in the list of networks (liner/net/network.h)
//
// Without LINER.INI, or without its [ibol] section, none of this runs.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "liner/net/ftn/ftn.h"
#include "liner/net/network.h"
#include "textutil/liner_config.h"

namespace liner::ibol {

constexpr std::string_view kNetworkName = "IBOL";
constexpr std::string_view kIniName = linerconfig::kIniFileName;
// An older door's cursor file, taken over into the store once and then
// renamed aside.
constexpr std::string_view kCursorName = "LINERNET.CUR";
constexpr std::string_view kCursorTakenOver = "LINERNET.OLD";
// Locked while a toss runs; holds when the last toss ended.
constexpr std::string_view kTossFileName = "LINERNET.TOS";
constexpr std::string_view kIbolTo = "IBBS1LINE";
constexpr std::string_view kIbolSubject = "InterBBS Oneliner";
// What the strictest readers take of one "Oneliner:" line, pipe codes not
// counted: a longer line is cut there.
constexpr size_t kIbolVisibleMax = 56;
// The packet's From field: the wall's signature length.
constexpr size_t kFromMax = 35;
// LINER.INI's lines_per_post when it is not given, and its largest value.
constexpr int kLinesPerPost = 3;
constexpr int kLinesPerPostMax = 10;

// ---------------------------------------------------------------------------
// LINER.INI (config.cpp).

struct IbolConfig {
  std::string jam;       // the echo's JAM base, without extension
  std::string packets;   // the directory packets are dropped in
  ftn::Address address;  // the door's own address
  ftn::Address uplink;   // the address packets go to
  std::string password;  // packet password, up to 8 characters
  std::string area = "FSX_DAT";
  std::string board;  // Source: and the Origin line; pipe codes allowed
  std::string toss;   // optional command run after a packet is written
  // The wall lines one post of several parts may take.
  int lines_per_post = kLinesPerPost;
  bool review = false;      // our callers' lines go out only once approved
  int per_board_daily = 0;  // lines taken of one board in 24 hours, 0 any
};

struct IbolConfigRead {
  enum Status { kNone, kOn, kBad } status = kNone;
  IbolConfig config;
  // For kBad: one line naming the file, the key and its value.
  std::string message;
};

// The [ibol] section of an INI text. file names the file in the message;
// dir is the directory relative paths are taken from (with its separator).
IbolConfigRead ParseIbolConfig(std::string_view text, std::string_view file, std::string_view dir);
// LINER.INI in the door directory dir (with its separator): no file, or no
// [ibol] section in it, is kNone.
IbolConfigRead ReadIbolConfig(std::string_view dir);

// ---------------------------------------------------------------------------
// IBOL messages (message.cpp).

// The kludge lines' time zone: minutes east of UTC as "0100", "-0500".
std::string TzutcText(int minutes_east);
// A TZUTC kludge's value in minutes east of UTC; false when it is none.
bool ParseTzutc(std::string_view text, int* minutes_east);

// The text of a line as one "Oneliner:" value: a pipe code wherever the
// colour changes (and before the first character), trailing blanks left
// out, at most kIbolVisibleMax characters; a "|" before two digits goes as
// the CP437 vertical bar (B3h), so that no other board reads it as a colour.
std::string PipeText(std::span<const net::Cell> text);

// The message for the line this board's caller wrote. serial is the
// MSGID's number; minutes_east the local zone at the line's time.
ftn::PacketMessage ComposeIbol(const IbolConfig& config, const net::OutLine& line, uint32_t serial,
                               int minutes_east);

enum class Parsed {
  kLine,       // an IBOL post for the wall
  kOther,      // not an IBOL message (another kind of data in the echo)
  kMalformed,  // an IBOL message without its author, board, text or MSGID
};

// Another board's IBOL message as a post. local_minutes_east is this
// system's zone, for a message without TZUTC.
Parsed ParseIbol(const ftn::JamMessage& message, int local_minutes_east, net::InLine& out);

// Text of another board (CP437 after its CHRS kludge) with its pipe codes
// taken out: what a signature shows.
std::string WithoutPipeCodes(std::string_view text);

// ---------------------------------------------------------------------------
// Taking the echo's posts (import.cpp).

// Takes the messages after the place (at most limit of them looked at)
// and adds the IBOL posts among them to the wall, under the wall's lock,
// the new place kept with them through the wall side; an older door's
// cursor file in the door directory dir (with its separator) is taken over.
net::Intake ImportIbol(const IbolConfig& config, std::string_view dir, size_t limit,
                       const net::WallSide& wall);

// The place's record, as the store and older cursor files keep its text.
struct JamCursor {
  uint32_t last = 0;               // the last message number looked at
  uint32_t at = 0;                 // the number of the last message read (0: none)
  std::string at_msgid;            // its MSGID ("-" for none)
  uint32_t at_date = 0;            // and its date
  std::vector<std::string> taken;  // MSGIDs taken, as older files kept them, oldest first
  std::vector<std::string> seen;   // posts taken lately, "<8 hex> <MSGID>", oldest first
};
constexpr size_t kCursorMsgids = 2000;
std::string JamCursorText(const JamCursor& cursor);
// True when the text gives a place to go on from. Read line by line: a bad
// line loses the place (last, at and its MSGID stay 0 and empty) but never
// the well-formed "taken" and "seen" lines; unknown lines are passed over.
bool ParseJamCursor(std::string_view text, JamCursor& cursor);

// ---------------------------------------------------------------------------
// Sending (send.cpp).

// This system's zone at a moment, in minutes east of UTC.
int LocalMinutesEast(int64_t seconds);
// The line as a packet in the packet directory; true when one was written.
bool SendIbol(const IbolConfig& config, const net::OutLine& line, net::Log log);
// Runs the toss command with a bounded wait, never within the clock second
// of another toss's end: toss_file is locked meanwhile and keeps that end.
// Its output and its failure are log lines.
void RunToss(const std::string& command, const std::string& toss_file, net::Log log);
// Splits a command into words at blanks; double quotes hold blanks in one
// word.
std::vector<std::string> SplitCommand(std::string_view command);

// ---------------------------------------------------------------------------
// The entry in the list of networks (entry.cpp).
extern const net::Network kIbolNetwork;

}  // namespace liner::ibol
