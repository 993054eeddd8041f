// The network room on the door's side: LINER.INI read at start-up and the
// echo's new lines taken before the wall is loaded; on Quit the line this
// run saved written out as a type-2+ packet, and the toss command run once
// the credits are shown; and `liner --net-import` for the sysop's event.
//
// Nothing here may cost the caller the wall or the Quit: every failure is
// one log line and the door goes on as it would without a network.
#include <cstdio>
#include <random>

#include "door/door.h"
#include "liner/network.h"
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
// The toss command's bounded wait, and what of its output reaches the log.
constexpr int64_t kTossTimeoutNs = 10'000'000'000;
constexpr size_t kTossOutputMax = 4096;
constexpr int kTossLogLines = 10;

struct NetState {
  bool on = false;
  Config config;
  bool toss_due = false;  // a packet went out at Quit; the toss runs last
};
NetState net;

void log_line(const std::string& text) { door::WriteLog("LINER: " + text); }

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::string summary(const ImportResult& r, const std::string& area) {
  std::string text = "IBOL: " + std::to_string(r.taken) + " line" + (r.taken == 1 ? "" : "s") +
                     " taken from " + area;
  if (r.malformed)
    text += ", " + std::to_string(r.malformed) + " malformed message" +
            (r.malformed == 1 ? "" : "s") + " skipped";
  if (r.damaged) text += ", " + std::to_string(r.damaged) + " damaged in the base";
  if (r.more) text += ", more left for the next run";
  return text;
}

uint32_t random_serial() {
  std::random_device device;
  return static_cast<uint32_t>(device());
}

void run_toss(const std::string& command) {
  std::vector<std::string> words = SplitCommand(command);
  if (words.empty()) return;
  std::string program = words.front();
  words.erase(words.begin());
  std::string output;
  int dos_error = 0;
  int status =
      platform::RunCaptured(program, words, kTossTimeoutNs, kTossOutputMax, &output, &dos_error);
  int logged = 0;
  size_t pos = 0;
  while (pos < output.size() && logged < kTossLogLines) {
    size_t end = output.find('\n', pos);
    if (end == std::string::npos) end = output.size();
    std::string line =
        textutil::PrintableText(std::string_view(output).substr(pos, end - pos), 200);
    pos = end + 1;
    if (line.find_first_not_of(' ') == std::string::npos) continue;
    log_line("IBOL toss: " + line);
    ++logged;
  }
  std::string shown = textutil::PrintableText(program, 100);
  if (status == -1)
    log_line("IBOL: the toss command " + shown + " cannot be run (error " +
             std::to_string(dos_error) + ")");
  else if (status == -2)
    log_line("IBOL: the toss command " + shown + " did not end within " +
             std::to_string(kTossTimeoutNs / 1'000'000'000) + " s and was killed");
  else if (status != 0)
    log_line("IBOL: the toss command " + shown + " ended with exit code " + std::to_string(status));
}

}  // namespace

std::vector<std::string> SplitCommand(std::string_view command) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false, quoted = false;
  for (char c : command) {
    if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word.push_back(c);
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

int LocalMinutesEast(int64_t seconds) {
  platform::DateTime t = platform::LocalTimeAt(seconds);
  int64_t local =
      days_from_civil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
  int64_t minutes = (local - seconds) / 60;
  return minutes > 18 * 60 || minutes < -18 * 60 ? 0 : static_cast<int>(minutes);
}

void NetworkAtStartup() {
  net = NetState{};
  ConfigRead read = ReadConfig(door::state.ProgramDir);
  if (read.status == ConfigRead::kNone) return;
  if (read.status == ConfigRead::kBad) {
    platform::ReportOnStderr("liner: " + read.message);
    log_line(read.message);
    return;
  }
  net.on = true;
  net.config = read.config;
  ImportResult r = ImportLines(net.config, door::state.ProgramDir, kStartupLimit);
  if (!r.usable)
    log_line("IBOL: " + r.error + "; no lines taken");
  else if (r.taken || r.malformed || r.damaged || r.more)
    log_line(summary(r, net.config.area));
}

void NetworkAtQuit() {
  if (!net.on || !state.LineSaved) return;
  const Config& c = net.config;
  int64_t now = platform::ClockNow() / 1'000'000'000;
  int zone = LocalMinutesEast(now);
  // The packet's name is its message's serial: eight hex digits, as the
  // tossers take them. It is written under a temporary name and linked to
  // its own, so the tosser never sees half a packet and another packet of
  // that name is never written over: a name taken means another serial.
  std::string path;
  int error = platform::kFileExists;
  for (int attempt = 0; attempt < 16 && error == platform::kFileExists; ++attempt) {
    uint32_t serial = random_serial();
    char name[16];
    std::snprintf(name, sizeof name, "%08x.pkt", serial);
    path = c.packets + name;
    ftn::PacketMessage message =
        ComposeIbol(c, state.SavedLine, WallLineLength(), serial, now, zone);
    ftn::PacketHeader header;
    header.from = c.address;
    header.to = c.uplink;
    header.password = c.password;
    header.created = now + int64_t{zone} * 60;
    std::string packet = ftn::BuildPacket(header, {message});
    error = platform::CreateNewFile(
        path, std::span(reinterpret_cast<const uint8_t*>(packet.data()), packet.size()));
  }
  if (error == platform::kFileExists) {
    log_line("IBOL: no free packet name in " + c.packets + "; the line stays on this wall");
    return;
  }
  if (error != platform::kOk) {
    log_line("IBOL: cannot write the packet " + path + " (error " + std::to_string(error) +
             "); the line stays on this wall");
    return;
  }
  log_line("IBOL: line sent to " + c.area + " in " + path);
  net.toss_due = !c.toss.empty();
}

void NetworkTossAfterQuit() {
  if (!net.toss_due) return;
  net.toss_due = false;
  run_toss(net.config.toss);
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
  door::SetProgramDir(dir);
  std::vector<uint8_t> cfg;
  if (platform::DosReadFile(dir + std::string(kFileName), cfg, platform::OpenMode::kRead,
                            kConfigSize) != platform::kOk ||
      cfg.size() < kConfigSize)
    return fail("no usable " + std::string(kFileName) + " in " + dir);
  std::copy(cfg.begin(), cfg.begin() + kConfigSize, state.Config.begin());
  ConfigRead read = ReadConfig(dir);
  if (read.status == ConfigRead::kNone)
    return fail("no [ibol] section in " + dir + std::string(kIniName) +
                ": no network to import from");
  if (read.status == ConfigRead::kBad) return fail(read.message);
  ImportResult total;
  for (int step = 0; step < kImportSteps; ++step) {
    ImportResult r = ImportLines(read.config, dir, kImportStep);
    if (!r.usable) return fail(r.error);
    total.taken += r.taken;
    total.malformed += r.malformed;
    total.damaged += r.damaged;
    total.more = r.more;
    if (!r.more) break;
  }
  std::printf("liner: %s\n", summary(total, read.config.area).c_str());
  std::fflush(stdout);
  return 0;
}

}  // namespace liner::net
