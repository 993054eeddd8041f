// The hub's entry in the list of networks: its settings, read from
// LINER.INI at start-up and kept for the calls that follow; the newest
// lines fetched within the configured wait; and the line saved at Quit,
// kept until the caller has seen the door's last screen and pushed then,
// so that a slow hub costs the caller nothing to look at.
#include <algorithm>
#include <optional>

#include "liner/net/hub/hub.h"

namespace liner::hub {
namespace {

struct HubState {
  bool on = false;
  HubConfig config;
  std::optional<net::OutLine> due;  // the line to push after the credits
};
HubState hub;

net::Setup configure(std::string_view dir) {
  hub = HubState{};
  HubConfigRead read = ReadHubConfig(dir);
  net::Setup setup;
  switch (read.status) {
    case HubConfigRead::kNone:
      setup.message = "no [hub] section in " + std::string(dir) + std::string(kIniName);
      return setup;
    case HubConfigRead::kBad:
      setup.status = net::Setup::kBad;
      setup.message = read.message;
      return setup;
    case HubConfigRead::kOn: break;
  }
  hub.on = true;
  hub.config = read.config;
  setup.status = net::Setup::kOn;
  setup.source = hub.config.host + ":" + std::to_string(hub.config.port);
  return setup;
}

int64_t deadline() { return platform::SteadyNow() + int64_t{hub.config.timeout_ms} * 1'000'000; }

net::Intake take(std::string_view dir, size_t limit, const net::WallSide& wall) {
  if (!hub.on) return net::Intake{};
  HubConfig config = hub.config;
  config.newest = std::min(config.newest, std::max<size_t>(limit, 1));
  Fetched fetched = FetchNewest(config, deadline());
  if (!fetched.usable) {
    net::Intake r;
    r.usable = false;
    r.error = fetched.error;
    return r;
  }
  return TakeIntoWall(fetched, dir, wall);
}

void send(const net::OutLine& line, net::Log) {
  if (hub.on) hub.due = line;
}

void after_quit(net::Log log) {
  if (!hub.due) return;
  net::OutLine line = *hub.due;
  hub.due.reset();
  PushLine(hub.config, line, deadline(), log);
}

}  // namespace

const net::Network kHubNetwork = {kNetworkName, configure, take, send, after_quit};

}  // namespace liner::hub
