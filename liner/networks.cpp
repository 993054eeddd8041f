// The door's side of the networks: each network's settings read at
// start-up and its new lines taken before the wall is loaded; on Quit the
// line this run saved handed to each network, and what they still have to
// do run once the credits are shown; `liner --net-import` for the sysop's
// event; and `liner --hub-follow`, the hub followed live, each of its steps
// given the wall locked. The wall is locked, read and added to here alone.
//
// Nothing here may cost the caller the wall or the Quit: every failure is
// one log line and the door goes on as it would without a network.
#include "liner/networks.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_set>

#include "door/door.h"
#include "liner/net/hub/hub.h"
#include "liner/net/ibol/ibol.h"
#include "platform/platform.h"
#include "textutil/textutil.h"

namespace liner::net {
namespace {

// At start-up no more messages are looked at than this: a large backlog is
// taken over the next calls (or by --net-import) and no caller waits for it.
constexpr size_t kStartupLimit = 200;
// --net-import reads the base in steps of this many messages, and no more
// steps than kImportSteps in one run.
constexpr size_t kImportStep = 1000;
constexpr int kImportSteps = 1000;

constexpr const Network* kNetworks[] = {&ibol::kIbolNetwork, &hub::kHubNetwork};

// The networks whose settings are on, in the order of the list.
struct NetworksOn {
  std::vector<const Network*> on;
  std::vector<Setup> setups;
};
NetworksOn networks_on;

void log_line(std::string_view text) { door::WriteLog("LINER: " + std::string(text)); }

std::string summary(const Network& n, const Intake& r, const std::string& source) {
  std::string text = std::string(n.name) + ": " + std::to_string(r.taken) + " line" +
                     (r.taken == 1 ? "" : "s") + " taken from " + source;
  if (r.malformed)
    text += ", " + std::to_string(r.malformed) + " malformed message" +
            (r.malformed == 1 ? "" : "s") + " skipped";
  if (r.damaged) text += ", " + std::to_string(r.damaged) + " damaged in the base";
  if (r.more) text += ", more left for the next run";
  return text;
}

// A wall line as what tells it apart: its signature and its cells.
std::string wall_key(std::span<const uint8_t, kLineSize> line) {
  size_t length = std::min<size_t>(line[kAuthor], kAuthorMax);
  std::string key(reinterpret_cast<const char*>(line.data()) + kAuthor + 1, length);
  key.push_back('\0');
  key.append(reinterpret_cast<const char*>(line.data()) + kCells, size_t{kCellsPerLine} * 2);
  return key;
}

// The lines on a wall, as what tells them apart.
std::unordered_set<std::string> lines_on_wall(std::span<const uint8_t, kWallSize> wall) {
  std::unordered_set<std::string> keys;
  for (int i = 0; i < kWallLines; ++i) {
    std::span<const uint8_t, kLineSize> line(wall.data() + static_cast<size_t>(i) * kLineSize,
                                             kLineSize);
    if (LineInUse(line)) keys.insert(wall_key(line));
  }
  return keys;
}

// The wall on disk while a network takes its lines: TESKORN.DAT locked as
// the Quit merge locks it, until the network's step is over.
struct LockedWall {
  std::string dir;
  platform::DosFile dat;
  std::array<uint8_t, kWallSize> wall{};
};

std::string lock_wall(LockedWall& w) {
  int error = LockWallFile(w.dat);
  if (error != platform::kOk)
    return w.dir + "TESKORN.DAT cannot be locked (error " + std::to_string(error) + ")";
  error = ReadLockedWall(w.dat, w.wall);
  if (error != platform::kOk)
    return w.dir + "TESKORN.DAT cannot be read (error " + std::to_string(error) + ")";
  return {};
}

Added add_posts(LockedWall& w, std::span<const InLine> posts, bool again) {
  Added added;
  std::unordered_set<std::string> on_wall;
  if (again) on_wall = lines_on_wall(w.wall);
  std::vector<std::array<uint8_t, kLineSize>> lines;
  std::vector<int64_t> times;
  for (const InLine& post : posts) {
    std::array<uint8_t, kLineSize> line = WallLineOf(post, WallLineLength());
    if (!on_wall.empty() && on_wall.contains(wall_key(line))) continue;
    lines.push_back(line);
    times.push_back(post.time >= 1 && post.time <= kLatestTime ? post.time : 0);
  }
  // Every one of them is taken; only the newest of a long run stay on the
  // wall, the others would scroll out at once.
  added.taken = lines.size();
  size_t keep = static_cast<size_t>(WallMaxLines());
  if (lines.size() > keep) {
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(keep));
    times.erase(times.begin(), times.end() - static_cast<std::ptrdiff_t>(keep));
  }
  if (!lines.empty()) {
    int error = AddLinesToLockedWall(w.dat, w.wall, lines, times);
    if (error != platform::kOk)
      added.error = w.dir + "TESKORN.DAT cannot be written (error " + std::to_string(error) + ")";
  }
  return added;
}

// The wall of the door directory dir, locked and added to for one step of
// a network (its take, or one of the hub follower's).
Intake with_wall(std::string_view dir, const std::function<Intake(const WallSide&)>& step) {
  LockedWall w;
  w.dir = std::string(dir);
  WallSide side;
  side.lock = [&w] { return lock_wall(w); };
  side.add = [&w](std::span<const InLine> posts, bool again) { return add_posts(w, posts, again); };
  return step(side);
}

Intake take_into_wall(const Network& n, std::string_view dir, size_t limit) {
  return with_wall(dir, [&](const WallSide& side) { return n.take(dir, limit, side); });
}

// The door directory given on the command line (with its separator), or
// the program's; its TESKORN.CFG read for the wall's line length and size,
// as --net-import reads them.
std::string offline_dir(std::string_view dir_given, std::string& error) {
  std::string dir(dir_given);
  if (dir.empty()) {
    dir = door::ProgramDirectory();
  } else if (dir.back() != '/') {
    dir += '/';
  }
  door::state.ProgramDir = dir;
  std::vector<uint8_t> cfg;
  if (platform::DosReadFile(dir + std::string(kFileName), cfg, platform::OpenMode::kRead,
                            kConfigSize) != platform::kOk ||
      cfg.size() < kConfigSize) {
    error = "no usable " + std::string(kFileName) + " in " + dir;
    return dir;
  }
  std::copy(cfg.begin(), cfg.begin() + kConfigSize, state.Config.begin());
  return dir;
}

void print_line(std::string_view text) {
  std::printf("liner: %.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stdout);
}

}  // namespace

std::span<const Network* const> Networks() { return kNetworks; }

std::array<uint8_t, kLineSize> WallLineOf(const InLine& post, int length) {
  std::array<uint8_t, kLineSize> line{};
  for (int j = 1; j <= kCellsPerLine; ++j) SetCell(line, j, kEmptyCell, 0);
  size_t n = std::min(post.text.size(), static_cast<size_t>(std::clamp(length, 1, kCellsPerLine)));
  for (size_t j = 0; j < n; ++j)
    SetCell(line, static_cast<int>(j) + 1, post.text[j].ch, post.text[j].colour);
  std::string signed_as = post.author + "@" + post.board;
  if (signed_as.size() > kAuthorMax) signed_as = textutil::Fit(post.author, kAuthorMax);
  textutil::SetText(line, kAuthor, kAuthorMax, signed_as);
  return line;
}

OutLine OutLineOf(std::span<const uint8_t, kLineSize> line, int length, int64_t time) {
  OutLine out;
  out.author = textutil::GetText(line, kAuthor, kAuthorMax);
  out.time = time;
  length = std::clamp(length, 0, kCellsPerLine);
  for (int j = 1; j <= length && CellChar(line, j) != kEmptyCell; ++j)
    out.text.push_back({CellChar(line, j), CellColor(line, j)});
  return out;
}

void NetworkAtStartup() {
  networks_on = NetworksOn{};
  for (const Network* n : kNetworks) {
    Setup setup = n->configure(door::state.ProgramDir);
    if (setup.status == Setup::kNone) continue;
    if (setup.status == Setup::kBad) {
      platform::ReportOnStderr("liner: " + setup.message);
      log_line(setup.message);
      continue;
    }
    networks_on.on.push_back(n);
    networks_on.setups.push_back(setup);
    Intake r = take_into_wall(*n, door::state.ProgramDir, kStartupLimit);
    if (!r.usable)
      log_line(std::string(n->name) + ": " + r.error + "; no lines taken");
    else if (r.taken || r.malformed || r.damaged || r.more)
      log_line(summary(*n, r, setup.source));
  }
}

void NetworkAtQuit() {
  if (networks_on.on.empty() || !state.LineSaved) return;
  OutLine line = OutLineOf(state.SavedLine, WallLineLength(), platform::ClockNow() / 1'000'000'000);
  for (const Network* n : networks_on.on) n->send(line, log_line);
}

void NetworkTossAfterQuit() {
  for (const Network* n : networks_on.on) n->after_quit(log_line);
}

int NetImportCommand(std::string_view dir_given) {
  std::string dir(dir_given);
  if (dir.empty()) {
    dir = door::ProgramDirectory();
  } else if (dir.back() != '/') {
    dir += '/';
  }
  auto fail = [](const std::string& message) {
    std::fprintf(stderr, "liner: %s\n", message.c_str());
    std::fflush(stderr);
    return 1;
  };
  door::state.ProgramDir = dir;
  std::vector<uint8_t> cfg;
  if (platform::DosReadFile(dir + std::string(kFileName), cfg, platform::OpenMode::kRead,
                            kConfigSize) != platform::kOk ||
      cfg.size() < kConfigSize)
    return fail("no usable " + std::string(kFileName) + " in " + dir);
  std::copy(cfg.begin(), cfg.begin() + kConfigSize, state.Config.begin());
  std::string none;
  bool any = false;
  for (const Network* n : kNetworks) {
    Setup setup = n->configure(dir);
    if (setup.status == Setup::kBad) return fail(setup.message);
    if (setup.status == Setup::kNone) {
      none += (none.empty() ? "" : ", ") + setup.message;
      continue;
    }
    any = true;
    Intake total;
    for (int step = 0; step < kImportSteps; ++step) {
      Intake r = take_into_wall(*n, dir, kImportStep);
      if (!r.usable) return fail(r.error);
      total.taken += r.taken;
      total.malformed += r.malformed;
      total.damaged += r.damaged;
      total.more = r.more;
      if (!r.more) break;
    }
    std::printf("liner: %s\n", summary(*n, total, setup.source).c_str());
    std::fflush(stdout);
  }
  if (!any) return fail(none + ": no network to import from");
  return 0;
}

int HubFollowCommand(std::string_view dir_given) {
  auto fail = [](const std::string& message) {
    std::fprintf(stderr, "liner: %s\n", message.c_str());
    std::fflush(stderr);
    return 1;
  };
  std::string error;
  std::string dir = offline_dir(dir_given, error);
  if (!error.empty()) return fail(error);
  hub::HubConfigRead read = hub::ReadHubConfig(dir);
  if (read.status == hub::HubConfigRead::kBad) return fail(read.message);
  if (read.status == hub::HubConfigRead::kNone)
    return fail("no [hub] section in " + dir + std::string(hub::kIniName) + ": no hub to follow");
  return hub::FollowHub(
      read.config, dir, [&dir](const auto& step) { return with_wall(dir, step); }, print_line);
}

}  // namespace liner::net
