// The hub: the one-liner wall that Synchronet boards share, held by a JSON
// database service on a hub (the Oneliners module's ONELINERS database).
// The door reads the newest lines from it, pushes its callers' lines to
// it, and, run as `liner --hub-follow`, stays subscribed and puts each new
// line on the wall as it comes.
//
//   config.cpp   LINER.INI's [hub] section
//   record.cpp   the hub's records as posts and the caller's line as one:
//                Ctrl-A colours, ASCII text, the record's digest
//   packets.cpp  the packets: CR LF lines of JSON cut to a bound, read and
//                made
//   session.cpp  one connection: connect, send, the next packet with the
//                keep-alives answered
//   import.cpp   the newest lines fetched and taken into the wall, with the
//                file of the records taken (LINERHUB.CUR); a line pushed
//   follow.cpp   the live subscription with its reconnects
//   entry.cpp    the hub's entry in the list of networks
//
// Without LINER.INI, or without its [hub] section, none of this runs.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "liner/net/network.h"
#include "platform/tcp_client.h"
#include "textutil/liner_config.h"

namespace liner::hub {

constexpr std::string_view kNetworkName = "HUB";
constexpr std::string_view kIniName = linerconfig::kIniFileName;
constexpr std::string_view kTakenName = "LINERHUB.CUR";
constexpr int kDefaultPort = 10088;
// A packet longer than this is dropped unread (it is never buffered whole):
// the service's own clients take no more either.
constexpr size_t kPacketMax = 131072;
// The digests of the records taken lately, kept in LINERHUB.CUR.
constexpr size_t kTakenKept = 2000;
// The longest oneliner text looked at in a record.
constexpr size_t kTextMax = 1024;

// ---------------------------------------------------------------------------
// LINER.INI (config.cpp).

struct HubConfig {
  std::string host;
  int port = kDefaultPort;
  std::string board;      // systemName: the board's name on the hub
  std::string qwkid;      // the board's QWK id, lower case, 8 at most
  std::string host_name;  // systemHost, and the records' client
  size_t newest = 20;     // how many of the hub's newest lines are looked at
  int timeout_ms = 2000;  // how long the door waits for the hub at most
};

struct HubConfigRead {
  enum Status { kNone, kOn, kBad } status = kNone;
  HubConfig config;
  std::string message;  // for kBad: one line naming the file, key and value
};

HubConfigRead ParseHubConfig(std::string_view text, std::string_view file);
HubConfigRead ReadHubConfig(std::string_view dir);

// ---------------------------------------------------------------------------
// Records (record.cpp).

// A text with Ctrl-A codes as cells: the colour letters (k r g y b m c w in
// either case), h for high intensity and n for normal change the colour;
// every other code, the backgrounds 0-7 among them, is dropped; so is every
// byte below 32, DEL and every character above 127 (the module's readers
// show none of them either).
std::vector<net::Cell> CellsOfCtrlA(std::string_view text);
// Cells as a text with Ctrl-A codes where the colour changes (and before
// the first character), trailing blanks left out, in ASCII (AsciiOf).
std::string CtrlAText(std::span<const net::Cell> cells);
// CP437 text as ASCII: accented letters as their plain letters (é as e,
// æ as ae, ß as ss), every other byte above 127 and every control as '?'.
std::string AsciiOf(std::string_view cp437);
// What tells a record apart (it carries no id): a digest of its time,
// alias, systemName and oneliner.
std::string RecordDigest(int64_t time, std::string_view alias, std::string_view system,
                         std::string_view text);

enum class RecordKind {
  kLine,       // another board's line, made a post
  kOwn,        // a line of this board that came back
  kMalformed,  // no text, alias or systemName, or not a record at all
};
RecordKind PostOfRecord(const nlohmann::json& record, const HubConfig& config, net::InLine& out);
// The record for this board's caller's line.
nlohmann::ordered_json RecordOfLine(const HubConfig& config, const net::OutLine& line);

// ---------------------------------------------------------------------------
// Packets (packets.cpp).

// Bytes in, packets out: each CR LF (or LF) ended line one packet; a line
// longer than kPacketMax is skipped to its end and counted, never kept.
struct PacketReader {
  std::string partial;
  bool skipping = false;  // inside a line too long to keep
  size_t too_long = 0;    // lines dropped for their length
};
// Calls packet for each whole line in bytes (the line end left out).
void FeedPackets(PacketReader& reader, std::string_view bytes,
                 const std::function<void(std::string_view)>& packet);

struct Packet {
  std::string scope;  // upper case, as is func and oper
  std::string func;
  std::string oper;
  std::string location;
  nlohmann::json data;
  bool has_data = false;
};
// A packet's line read; false for one that is no JSON object, or nests
// deeper than a packet of the service ever does.
bool ParsePacket(std::string_view line, Packet& out);

std::string SlicePacket(size_t newest);
std::string SubscribePacket(const HubConfig& config);
std::string PushPacket(const HubConfig& config, const net::OutLine& line);
std::string PongPacket(const nlohmann::json& data);

// ---------------------------------------------------------------------------
// One connection (session.cpp).

struct Session {
  platform::TcpClient tcp;
  PacketReader reader;
  std::deque<Packet> ready;  // packets read and not yet asked for
  std::string inbox;         // the bytes of one read, its room kept
  size_t garbage = 0;        // lines that were no packet
  bool seen_bytes = false;
};

std::string OpenSession(Session& session, const HubConfig& config, int64_t deadline_ns);
bool SendPacket(Session& session, std::string_view packet, int64_t deadline_ns);

enum class Got { kPacket, kTimeout, kLost, kStopped };
// The next packet before the deadline; keep-alives are answered here and
// never given out. kLost says the connection ended (a packet cut off by
// the close is dropped).
Got NextPacket(Session& session, int64_t deadline_ns, Packet& out);

// ---------------------------------------------------------------------------
// Taking and pushing lines (import.cpp).

struct Fetched {
  bool usable = true;
  std::string error;
  std::vector<net::InLine> posts;  // oldest first
  size_t malformed = 0;            // records and packets skipped
};
// The newest config.newest lines, asked for with SLICE, before the deadline.
Fetched FetchNewest(const HubConfig& config, int64_t deadline_ns);
// Fetched posts into the wall: the ones taken before (LINERHUB.CUR in the
// door directory dir) left out, the others added and remembered.
net::Intake TakeIntoWall(const Fetched& fetched, std::string_view dir, const net::WallSide& wall);
// The line pushed with a write lock; false (and a log line) when the hub did
// not have it before the deadline.
bool PushLine(const HubConfig& config, const net::OutLine& line, int64_t deadline_ns, net::Log log);

// ---------------------------------------------------------------------------
// Following the hub live (follow.cpp).

// How a follower puts its posts on the wall: the door's side runs step with
// the wall of the door directory locked for it.
using WithWall =
    std::function<net::Intake(const std::function<net::Intake(const net::WallSide&)>&)>;
// Stays subscribed until a termination signal; reconnects after a loss
// with a delay that grows from 1 s to kFollowDelayMax. The exit code.
constexpr int kFollowDelayMaxSeconds = 60;
int FollowHub(const HubConfig& config, std::string_view dir, const WithWall& with_wall,
              net::Log log);

// ---------------------------------------------------------------------------
// The entry in the list of networks (entry.cpp).
extern const net::Network kHubNetwork;

}  // namespace liner::hub
