// One connection to the hub's JSON service: opened before a deadline,
// packets sent whole, and the packets that come read one at a time. The
// service's keep-alives (SOCKET PING) are answered here with a PONG and
// never handed on; so are our own PINGs' answers.
#include "liner/net/hub/hub.h"
#include "platform/platform.h"

namespace liner::hub {
namespace {

// Read this much at a time: a hub that sends without end is read in
// pieces, each cut into packets at once.
constexpr size_t kReadPiece = 16384;

}  // namespace

std::string OpenSession(Session& session, const HubConfig& config, int64_t deadline_ns) {
  session.reader = PacketReader{};
  session.ready.clear();
  session.garbage = 0;
  session.seen_bytes = false;
  return platform::TcpConnect(session.tcp, config.host, config.port, deadline_ns);
}

bool SendPacket(Session& session, std::string_view packet, int64_t deadline_ns) {
  return platform::TcpSend(session.tcp, packet, deadline_ns) == platform::TcpStatus::kData;
}

Got NextPacket(Session& session, int64_t deadline_ns, Packet& out) {
  for (;;) {
    if (!session.ready.empty()) {
      out = std::move(session.ready.front());
      session.ready.pop_front();
      return Got::kPacket;
    }
    // One buffer for every read: a hub that sends without end costs no
    // allocation per read.
    std::string& bytes = session.inbox;
    bytes.clear();
    switch (platform::TcpReceive(session.tcp, bytes, kReadPiece, deadline_ns)) {
      case platform::TcpStatus::kData: break;
      case platform::TcpStatus::kTimeout: return Got::kTimeout;
      case platform::TcpStatus::kInterrupted: return Got::kStopped;
      case platform::TcpStatus::kClosed:
      case platform::TcpStatus::kError:
        // What was left of a packet the close cut off is dropped.
        session.reader = PacketReader{};
        platform::TcpClose(session.tcp);
        return Got::kLost;
    }
    session.seen_bytes = true;
    std::string pong;
    FeedPackets(session.reader, bytes, [&](std::string_view line) {
      Packet p;
      if (!ParsePacket(line, p)) {
        ++session.garbage;
        return;
      }
      if (p.scope == "SOCKET") {
        if (p.func == "PING") pong += PongPacket(platform::ClockNow() / 1'000'000);
        return;
      }
      // A hub flooding packets between two reads of ours: past a bound
      // they are dropped, as a line too long is.
      if (session.ready.size() >= 4096) {
        ++session.garbage;
        return;
      }
      session.ready.push_back(std::move(p));
    });
    if (!pong.empty() && !SendPacket(session, pong, deadline_ns)) {
      platform::TcpClose(session.tcp);
      return Got::kLost;
    }
  }
}

}  // namespace liner::hub
