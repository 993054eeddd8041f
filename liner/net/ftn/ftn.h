// FidoNet pieces the network room of the door needs: node addresses,
// type-2+ packets (FSC-0039 / FSC-0048) to hand a message to the board's
// tosser, and a read-only reader of a JAM message base to take the echo's
// messages from. Nothing here knows about the wall; liner/net/ibol/ puts the
// two together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace liner::ftn {

// zone:net/node.point; point 0 is the node itself.
struct Address {
  uint16_t zone = 0;
  uint16_t net = 0;
  uint16_t node = 0;
  uint16_t point = 0;
};
bool operator==(const Address& a, const Address& b);

// "21:1/210.1", "21:1/100", "21:1/100@fsxnet" (the domain is ignored).
// Anything else (missing zone, junk, numbers over 65535) gives nothing.
std::optional<Address> ParseAddress(std::string_view text);
// "21:1/210.1", or "21:1/100" for a node.
std::string FormatAddress(const Address& address);

// --- Packets -------------------------------------------------------------

struct PacketHeader {
  Address from;          // the door's own address (the origin node/point)
  Address to;            // the uplink the packet is for
  std::string password;  // up to 8 characters; longer is cut
  // Local time for the header date, as seconds since 1970 counted in local
  // time (the UTC moment plus the zone's offset): the fields are written as
  // the number reads, with no time zone applied.
  int64_t created = 0;
};

// One echomail message as it goes into a packet.
struct PacketMessage {
  std::string area;     // echo tag; written as the first body line "AREA:<tag>"
  std::string from;     // cut to 35
  std::string to;       // cut to 35
  std::string subject;  // cut to 71
  int64_t written = 0;  // local time, as `created`, for "DD Mon YY  HH:MM:SS"
  // The rest of the body as it is to be stored: kludge lines (^A...), text,
  // tear line, origin and SEEN-BY / ^APATH lines, every line ending in CR.
  std::string body;
};

// The bytes of a whole type-2+ packet holding the messages, ending with the
// two zero bytes that close it.
std::string BuildPacket(const PacketHeader& header, const std::vector<PacketMessage>& messages);

// --- JAM message bases (read only) ---------------------------------------

struct JamMessage {
  uint32_t number = 0;        // the message number (BaseMsgNum based)
  uint32_t attribute = 0;     // the header's Attribute bits
  bool deleted = false;       // MSG_DELETED set
  uint32_t date_written = 0;  // as stored: seconds since 1970 in the writer's local time
  uint32_t date_processed = 0;
  std::string from;          // subfield SENDERNAME
  std::string to;            // RECEIVERNAME
  std::string subject;       // SUBJECT
  std::string msgid;         // MSGID (without the "MSGID: " prefix)
  std::string reply_id;      // REPLYID
  std::string pid;           // PID
  std::string orig_address;  // OADDRESS
  std::string tzutc;         // TZUTC (JAM's own subfield, "0100", "-0500")
  // Every FTSKLUDGE subfield as stored ("TZUTC: 0100", "CHRS: UTF-8 4", ...),
  // and any other subfield not listed above as "<id>:<data>".
  std::vector<std::string> kludges;
  std::string text;  // the message text from .jdt, as stored (CR line ends)
};

struct JamBaseInfo {
  uint32_t base_msg_num = 0;  // number of the first message slot
  uint32_t date_created = 0;  // the base header's DateCreated
  uint32_t mod_counter = 0;
  uint32_t active_msgs = 0;
  uint32_t slots = 0;  // index entries in .jdx
};

struct JamRead {
  JamBaseInfo info;
  std::vector<JamMessage> messages;  // in number order, deleted ones left out
  uint32_t last_number = 0;          // highest number looked at (read or skipped);
                                     // `after` (0 for kFromTheStart) when none was
  size_t damaged = 0;                // index entries or headers that could not be read
  bool more = false;                 // stopped at the limit; messages after last_number remain
};

// An open base: its three files, open for reading until it goes out of
// scope. Opened once, it is read as often as needed without another open
// (and so without another wait for a lock).
struct JamBase {
  std::string name;  // as given, without extension
  platform::DosFile jhr, jdx, jdt;
};

// Opens the base "<base>.jhr/.jdt/.jdx" (base without extension; the
// extensions are found in either case) read-only, never writing. Each file
// gets a shared lock when it is free at once; one a writer holds locked is
// read without a lock rather than waited for (the reader trusts nothing it
// reads anyway). Returns false with a one-line reason in `error` when the
// base cannot be used at all (missing, not a JAM base, unreadable).
bool OpenJamBase(std::string_view base, JamBase& out, std::string& error);

// `after` for a read from the first message of the base, number 0 included.
constexpr int64_t kFromTheStart = -1;

// Reads an open base: the messages whose number is above `after`, at most
// `limit` of them, the files' sizes taken anew (the tosser may have added
// to them). A damaged single message is skipped and counted. Slots looked
// at in one call are bounded (4 * limit + 1024, deleted and empty ones
// included); `more` then tells that the rest is for the next call, from
// last_number. Subfields and texts are capped at 64 KiB (a message over it
// counts as damaged). False with a reason when the header is no longer
// that of a JAM base.
bool ReadJamMessages(JamBase& base, int64_t after, size_t limit, JamRead& out, std::string& error);

// OpenJamBase and one ReadJamMessages.
bool ReadJamBase(std::string_view base, int64_t after, size_t limit, JamRead& out,
                 std::string& error);

}  // namespace liner::ftn
