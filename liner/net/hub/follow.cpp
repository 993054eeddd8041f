// `liner --hub-follow`: the door's wall kept up with the hub while no one
// is calling. Subscribed to the hub's LATEST, each line pushed there goes
// on the wall as it comes (the next caller and the exported page see it at
// once); after each (re)connection the newest lines are fetched too, so
// nothing pushed while the link was down is missed. The service's
// keep-alives are answered; a link silent for kQuietPing gets a PING of
// ours, and one that stays silent after it is taken for lost. A loss is
// followed by a new connection after 1 s, then 2, 4 ... up to
// kFollowDelayMaxSeconds, back to 1 s once a connection has answered. A
// termination signal ends it at once, with exit code 0.
#include "liner/net/hub/hub.h"
#include "platform/platform.h"

namespace liner::hub {
namespace {

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kQuietPing = 120 * kSecond;
constexpr int64_t kPingAnswer = 30 * kSecond;

std::string ping_packet() {
  nlohmann::ordered_json p;
  p["scope"] = "SOCKET";
  p["func"] = "PING";
  p["data"] = platform::ClockNow() / 1'000'000;
  return p.dump() + "\r\n";
}

// Waits for the delay, or until a termination signal: false for the signal.
bool pause_for(int64_t delay) { return platform::SteadySleep(platform::SteadyNow() + delay); }

void report(net::Log log, const net::Intake& r, std::string_view source) {
  if (!r.usable) {
    log(std::string(kNetworkName) + ": " + r.error + "; no lines taken");
  } else if (r.taken || r.malformed) {
    std::string text = std::string(kNetworkName) + ": " + std::to_string(r.taken) + " line" +
                       (r.taken == 1 ? "" : "s") + " taken from " + std::string(source);
    if (r.malformed)
      text += ", " + std::to_string(r.malformed) + " malformed packet" +
              (r.malformed == 1 ? "" : "s") + " skipped";
    log(text);
  }
}

// One connection's life: false when a termination signal ended it.
bool follow_once(const HubConfig& config, std::string_view dir, const WithWall& with_wall,
                 net::Log log, bool& answered) {
  std::string source = config.host + ":" + std::to_string(config.port);
  Session session;
  int64_t deadline = platform::SteadyNow() + int64_t{config.timeout_ms} * 1'000'000 * 5;
  if (std::string why = OpenSession(session, config, deadline); !why.empty()) {
    log(std::string(kNetworkName) + ": " + source + ": " + why);
    return !platform::TerminateRequested();
  }
  if (!SendPacket(session, SubscribePacket(config), deadline) ||
      !SendPacket(session, SlicePacket(config.newest), deadline)) {
    log(std::string(kNetworkName) + ": " + source + ": the subscription could not be sent");
    return !platform::TerminateRequested();
  }
  log(std::string(kNetworkName) + ": following " + source);
  size_t garbage_told = 0, too_long_told = 0;
  int64_t last_heard = platform::SteadyNow();
  bool pinged = false;
  for (;;) {
    int64_t wait_until = last_heard + (pinged ? kQuietPing + kPingAnswer : kQuietPing);
    Packet p;
    Got got = NextPacket(session, wait_until, p);
    if (got == Got::kStopped) return false;
    if (got == Got::kLost) {
      log(std::string(kNetworkName) + ": " + source + ": the connection was lost");
      return true;
    }
    size_t garbage = session.garbage + session.reader.too_long;
    if (garbage > garbage_told || session.reader.too_long > too_long_told) {
      log(std::string(kNetworkName) + ": " + source + ": " + std::to_string(garbage) +
          " malformed or overlong packet" + (garbage == 1 ? "" : "s") + " skipped");
      garbage_told = garbage;
      too_long_told = session.reader.too_long;
    }
    if (got == Got::kTimeout) {
      if (session.seen_bytes) {
        last_heard = platform::SteadyNow();
        session.seen_bytes = false;
        pinged = false;
        continue;
      }
      if (pinged) {
        log(std::string(kNetworkName) + ": " + source + ": silent; connecting again");
        return true;
      }
      pinged = true;
      if (!SendPacket(session, ping_packet(), platform::SteadyNow() + kPingAnswer)) return true;
      continue;
    }
    last_heard = platform::SteadyNow();
    session.seen_bytes = false;
    pinged = false;
    Fetched fetched;
    if (p.func == "RESPONSE" && p.oper == "SLICE") {
      answered = true;
      if (p.has_data && p.data.is_array()) {
        size_t n = p.data.size();
        for (size_t i = n > config.newest ? n - config.newest : 0; i < n; ++i) {
          net::InLine post;
          RecordKind kind = PostOfRecord(p.data[i], config, post);
          if (kind == RecordKind::kLine) fetched.posts.push_back(std::move(post));
          if (kind == RecordKind::kMalformed) ++fetched.malformed;
        }
      }
    } else if (p.func == "UPDATE" && p.has_data && p.data.is_object()) {
      answered = true;
      net::InLine post;
      RecordKind kind = PostOfRecord(p.data, config, post);
      if (kind == RecordKind::kLine) fetched.posts.push_back(std::move(post));
      if (kind == RecordKind::kMalformed) ++fetched.malformed;
    } else {
      continue;
    }
    net::Intake r =
        with_wall([&](const net::WallSide& wall) { return TakeIntoWall(fetched, dir, wall); });
    report(log, r, source);
  }
}

}  // namespace

int FollowHub(const HubConfig& config, std::string_view dir, const WithWall& with_wall,
              net::Log log) {
  int64_t delay = kSecond;
  for (;;) {
    bool answered = false;
    if (!follow_once(config, dir, with_wall, log, answered)) break;
    if (answered) delay = kSecond;
    if (!pause_for(delay)) break;
    delay = std::min<int64_t>(delay * 2, kFollowDelayMaxSeconds * kSecond);
  }
  log(std::string(kNetworkName) + ": no longer following");
  return 0;
}

}  // namespace liner::hub
