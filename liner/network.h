// The wall's network room: one-liners shared with other boards as IBOL
// ("InterBBS One-Liners") messages in an FTN echo (fsxNet's FSX_DAT).
//
//   net_config.cpp  LINER.INI's [ibol] section: the echo's JAM base, the
//                   packet directory, the addresses, the board name, the
//                   toss command
//   ibol.cpp        an IBOL message from a wall line, and a wall line from
//                   an IBOL message as another board wrote it
//   net_import.cpp  taking the echo's new messages into the wall, with the
//                   cursor file that remembers how far it got
//   net_send.cpp    the caller's line out as a packet on Quit, and the
//                   toss command after it
//
// Without LINER.INI, or without its [ibol] section, none of this runs.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "liner/ftn.h"
#include "liner/liner.h"

namespace liner::net {

constexpr std::string_view kIniName = "LINER.INI";
constexpr std::string_view kCursorName = "LINERNET.CUR";
constexpr std::string_view kIbolTo = "IBBS1LINE";
constexpr std::string_view kIbolSubject = "InterBBS Oneliner";
// What the strictest readers take of one "Oneliner:" line, pipe codes not
// counted: a longer line is cut there.
constexpr size_t kIbolVisibleMax = 56;
// Each kind of network line on the wall is signed within the wall's 35.
constexpr size_t kFromMax = 35;

// ---------------------------------------------------------------------------
// LINER.INI (net_config.cpp).

struct Config {
  std::string jam;       // the echo's JAM base, without extension
  std::string packets;   // the directory packets are dropped in
  ftn::Address address;  // the door's own address
  ftn::Address uplink;   // the address packets go to
  std::string password;  // packet password, up to 8 characters
  std::string area = "FSX_DAT";
  std::string board;  // Source: and the Origin line; pipe codes allowed
  std::string toss;   // optional command run after a packet is written
};

struct ConfigRead {
  enum Status { kNone, kOn, kBad } status = kNone;
  Config config;
  // For kBad: one line naming the file, the key and its value.
  std::string message;
};

// The [ibol] section of an INI text. file names the file in the message;
// dir is the directory relative paths are taken from (with its separator).
ConfigRead ParseConfig(std::string_view text, std::string_view file, std::string_view dir);
// LINER.INI in the door directory dir (with its separator): no file, or no
// [ibol] section in it, is kNone.
ConfigRead ReadConfig(std::string_view dir);

// ---------------------------------------------------------------------------
// IBOL messages (ibol.cpp).

// The kludge lines' time zone: minutes east of UTC as "0100", "-0500".
std::string TzutcText(int minutes_east);
// A TZUTC kludge's value in minutes east of UTC; false when it is none.
bool ParseTzutc(std::string_view text, int* minutes_east);

// The text of a wall line as one "Oneliner:" value: a pipe code wherever
// the colour changes (and before the first character), at most
// kIbolVisibleMax characters; a "|" before two digits goes as the CP437
// vertical bar (B3h), so that no other board reads it as a colour.
std::string PipeText(std::span<const uint8_t, kLineSize> line, int length);

// The message for a wall line this board's caller wrote. serial is the
// MSGID's number; written is the moment in seconds since 1970 (UTC) and
// minutes_east the local zone.
ftn::PacketMessage ComposeIbol(const Config& config, std::span<const uint8_t, kLineSize> line,
                               int length, uint32_t serial, int64_t written, int minutes_east);

// A wall line made from another board's message.
struct NetLine {
  std::array<uint8_t, kLineSize> line{};
  int64_t time = 0;  // seconds since 1970 (UTC); 0 when unknown
  std::string msgid;
};

enum class Parsed {
  kLine,       // an IBOL line for the wall
  kOther,      // not an IBOL message (another kind of data in the echo)
  kMalformed,  // an IBOL message without its author, board, text or MSGID
};

// Another board's IBOL message as a wall line of at most length cells.
// local_minutes_east is this system's zone, for a message without TZUTC.
Parsed ParseIbol(const ftn::JamMessage& message, int length, int local_minutes_east, NetLine& out);

// Text of another board (CP437 after its CHRS kludge) with its pipe codes
// taken out: what a signature shows.
std::string WithoutPipeCodes(std::string_view text);

// ---------------------------------------------------------------------------
// Taking the echo's lines (net_import.cpp).

struct ImportResult {
  bool usable = true;  // false: the base could not be read (error says why)
  std::string error;
  size_t taken = 0;      // lines taken (the newest MaxLines of them stay on the wall)
  size_t malformed = 0;  // IBOL messages skipped as malformed
  size_t damaged = 0;    // index entries or headers the reader could not use
  bool more = false;     // messages remain for the next run
};

// Takes the messages after the cursor (at most limit of them looked at)
// and adds the IBOL lines among them to the wall on disk in the door
// directory dir (with its separator), under the wall's lock.
ImportResult ImportLines(const Config& config, std::string_view dir, size_t limit);

// The cursor file's record.
struct Cursor {
  uint32_t last = 0;               // the last message number looked at
  uint32_t at = 0;                 // the number of the last message read (0: none)
  std::string at_msgid;            // its MSGID ("-" for none)
  uint32_t at_date = 0;            // and its date
  std::vector<std::string> taken;  // the MSGIDs taken lately, oldest first
};
constexpr size_t kCursorMsgids = 2000;
std::string CursorText(const Cursor& cursor);
// True when the text gives a place to go on from. Read line by line: a bad
// line loses the place (last, at and its MSGID stay 0 and empty) but never
// the well-formed "taken" lines; unknown lines are passed over.
bool ParseCursor(std::string_view text, Cursor& cursor);

// ---------------------------------------------------------------------------
// The door's side (net_send.cpp).

// This system's zone at a moment, in minutes east of UTC.
int LocalMinutesEast(int64_t seconds);
// Reads LINER.INI at start-up, logs a bad one, and takes the echo's new
// lines (a bounded number) before the wall is loaded.
void NetworkAtStartup();
// Quit: the line this run saved goes out as a packet; failures are log
// lines only.
void NetworkAtQuit();
// After the credits: the toss command, when a packet went out. It runs once
// the caller has seen the door's last screen, so a slow tosser costs the
// caller nothing to look at.
void NetworkTossAfterQuit();
// `liner --net-import [--dir DIR]`, run by the offline commands' frame
// once the door directory and TESKORN.CFG are set up: the exit code.
int NetImportCommand(const OfflineRun& offline);

// Splits a command into words at blanks; double quotes hold blanks in one
// word.
std::vector<std::string> SplitCommand(std::string_view command);

}  // namespace liner::net
