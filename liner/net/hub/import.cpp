// The hub's newest lines taken into the wall, and a caller's line pushed.
//
// The newest lines are asked for with a SLICE of ONELINERS from the end;
// the answer is the array of records, oldest first. Which records were
// taken is kept in LINERHUB.CUR in the door directory, a small text file:
//
//   LINERHUB 1
//   taken <digest>           one line for each of the last 2000 taken
//
// so a line that scrolled off the wall never comes back; the wall also
// leaves out a line that stands on it already, for a lost or damaged file.
// The hub is asked before the wall is locked: no wait for the hub is ever
// spent holding the wall.
#include <unordered_set>

#include "liner/net/hub/hub.h"
#include "platform/platform.h"

namespace liner::hub {
namespace {

constexpr std::string_view kTakenTag = "LINERHUB 1";

std::vector<std::string> read_taken(const std::string& path) {
  std::vector<std::string> taken;
  std::vector<uint8_t> data;
  if (platform::DosReadFile(path, data, platform::OpenMode::kReadShared, 1 << 20) != platform::kOk)
    return taken;
  std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with("taken ") && line.size() > 6 && taken.size() < kTakenKept * 2)
      taken.emplace_back(line.substr(6));
  }
  return taken;
}

std::string hub_named(const HubConfig& config) {
  return config.host + ":" + std::to_string(config.port);
}

}  // namespace

Fetched FetchNewest(const HubConfig& config, int64_t deadline_ns) {
  Fetched result;
  auto unusable = [&](const std::string& why) {
    result.usable = false;
    result.error = why;
    return result;
  };
  Session session;
  if (std::string why = OpenSession(session, config, deadline_ns); !why.empty())
    return unusable(hub_named(config) + ": " + why);
  if (!SendPacket(session, SlicePacket(config.newest), deadline_ns))
    return unusable(hub_named(config) + ": the question could not be sent");
  for (;;) {
    Packet p;
    Got got = NextPacket(session, deadline_ns, p);
    size_t too_long = session.reader.too_long;
    result.malformed = session.garbage + too_long;
    if (got == Got::kTimeout || got == Got::kStopped) {
      std::string why = got == Got::kStopped ? "stopped" : "no answer in time";
      if (too_long)
        why += " (" + std::to_string(too_long) + " packet" + (too_long == 1 ? "" : "s") +
               " longer than " + std::to_string(kPacketMax) + " bytes dropped)";
      return unusable(hub_named(config) + ": " + why);
    }
    if (got == Got::kLost) return unusable(hub_named(config) + ": the hub closed the connection");
    if (p.func == "ERROR") return unusable(hub_named(config) + ": the hub refused the question");
    if (p.func != "RESPONSE" || p.oper != "SLICE") continue;
    if (!p.has_data || p.data.is_null()) return result;  // no lines there yet
    if (!p.data.is_array()) {
      ++result.malformed;
      return result;
    }
    // A hub that answers more than was asked for: the newest of them only.
    size_t n = p.data.size();
    size_t first = n > config.newest ? n - config.newest : 0;
    for (size_t i = first; i < n; ++i) {
      net::InLine post;
      switch (PostOfRecord(p.data[i], config, post)) {
        case RecordKind::kLine: result.posts.push_back(std::move(post)); break;
        case RecordKind::kOwn: break;
        case RecordKind::kMalformed: ++result.malformed; break;
      }
    }
    return result;
  }
}

net::Intake TakeIntoWall(const Fetched& fetched, std::string_view dir, const net::WallSide& wall) {
  net::Intake result;
  result.malformed = fetched.malformed;
  if (fetched.posts.empty()) return result;
  if (std::string error = wall.lock(); !error.empty()) {
    result.usable = false;
    result.error = error;
    return result;
  }
  std::string path = std::string(dir) + std::string(kTakenName);
  std::vector<std::string> taken = read_taken(path);
  std::unordered_set<std::string> known(taken.begin(), taken.end());
  std::vector<net::InLine> posts;
  for (const net::InLine& post : fetched.posts) {
    if (!known.insert(post.msgid).second) continue;
    taken.push_back(post.msgid);
    posts.push_back(post);
  }
  if (posts.empty()) return result;
  net::Added added = wall.add(posts, true, {});
  if (!added.error.empty()) {
    result.usable = false;
    result.error = added.error;
    return result;
  }
  result.taken = added.taken;
  if (taken.size() > kTakenKept)
    taken.erase(taken.begin(), taken.end() - static_cast<std::ptrdiff_t>(kTakenKept));
  std::string text(kTakenTag);
  text += "\n";
  for (const std::string& id : taken) text += "taken " + id + "\n";
  int error = platform::ReplaceFile(
      path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  if (error != platform::kOk) {
    result.usable = false;
    result.error = path + " cannot be written (error " + std::to_string(error) + ")";
  }
  return result;
}

bool PushLine(const HubConfig& config, const net::OutLine& line, int64_t deadline_ns,
              net::Log log) {
  auto fail = [&](const std::string& why) {
    log(std::string(kNetworkName) + ": " + hub_named(config) + ": " + why +
        "; the line stays on this wall only");
    return false;
  };
  if (line.text.empty()) return false;
  Session session;
  if (std::string why = OpenSession(session, config, deadline_ns); !why.empty()) return fail(why);
  if (!SendPacket(session, PushPacket(config, line), deadline_ns))
    return fail("the line could not be sent");
  for (;;) {
    Packet p;
    switch (NextPacket(session, deadline_ns, p)) {
      case Got::kPacket: break;
      case Got::kTimeout: return fail("no answer in time");
      case Got::kStopped: return fail("stopped");
      case Got::kLost: return fail("the hub closed the connection");
    }
    if (p.func == "ERROR") return fail("the hub refused the line");
    if (p.func == "RESPONSE") {
      log(std::string(kNetworkName) + ": the line went to " + hub_named(config));
      return true;
    }
  }
}

}  // namespace liner::hub
