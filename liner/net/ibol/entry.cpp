// IBOL's entry in the list of networks: its settings, read from LINER.INI
// at start-up, kept for the calls that follow, and whether a packet went
// out on Quit so that the toss command runs once the caller has seen the
// door's last screen.
#include "liner/net/ibol/ibol.h"

namespace liner::ibol {
namespace {

struct IbolState {
  bool on = false;
  IbolConfig config;
  std::string dir;        // the door directory, for the toss file
  bool toss_due = false;  // a packet went out at Quit; the toss runs last
};
IbolState ibol;

net::Setup configure(std::string_view dir) {
  ibol = IbolState{};
  IbolConfigRead read = ReadIbolConfig(dir);
  net::Setup setup;
  switch (read.status) {
    case IbolConfigRead::kNone:
      setup.message = "no [ibol] section in " + std::string(dir) + std::string(kIniName);
      return setup;
    case IbolConfigRead::kBad:
      setup.status = net::Setup::kBad;
      setup.message = read.message;
      return setup;
    case IbolConfigRead::kOn: break;
  }
  ibol.on = true;
  ibol.config = read.config;
  ibol.dir = std::string(dir);
  setup.status = net::Setup::kOn;
  setup.source = ibol.config.area;
  setup.lines_per_post = ibol.config.lines_per_post;
  setup.review = ibol.config.review;
  setup.per_board_daily = ibol.config.per_board_daily;
  return setup;
}

net::Intake take(std::string_view dir, size_t limit, const net::WallSide& wall) {
  if (!ibol.on) return net::Intake{};
  return ImportIbol(ibol.config, dir, limit, wall);
}

void send(const net::OutLine& line, net::Log log) {
  if (!ibol.on) return;
  if (SendIbol(ibol.config, line, log)) ibol.toss_due = !ibol.config.toss.empty();
}

void after_quit(net::Log log) {
  if (!ibol.toss_due) return;
  ibol.toss_due = false;
  RunToss(ibol.config.toss, ibol.dir + std::string(kTossFileName), log);
}

}  // namespace

const net::Network kIbolNetwork = {kNetworkName, configure, take, send, after_quit};

}  // namespace liner::ibol
