// The caller's line out to the echo: an IBOL message in a type-2+ packet
// dropped in the packet directory for the board's tosser, and the toss
// command run with a bounded wait. Every failure is a log line.
//
// Tossers name the packets they send on from the clock (Debian's crashmail
// by the second): two tosses within one second, two nodes quitting
// together, would write one outbound name and the second packet would
// replace the first. So a toss takes the lock of the toss file
// (kTossFileName in the door directory) for as long as it runs, and the
// file says when the last one ended; a toss starts only once the clock's
// second has turned past that.
#include <cstdio>
#include <random>

#include "liner/net/ibol/ibol.h"
#include "platform/platform.h"
#include "textutil/textutil.h"

namespace liner::ibol {
namespace {

// The toss command's bounded wait, and what of its output reaches the log.
constexpr int64_t kTossTimeoutNs = 10'000'000'000;
constexpr size_t kTossOutputMax = 4096;
constexpr int kTossLogLines = 10;
// The toss file's lock is waited for in tries of about 2 s each: long
// enough for another node's toss to time out and end.
constexpr int kTossLockTries = 15;

uint32_t random_serial() {
  std::random_device device;
  return static_cast<uint32_t>(device());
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
  int64_t local = platform::UtcSecondsOf(platform::LocalTimeAt(seconds));
  int64_t minutes = (local - seconds) / 60;
  return minutes > 18 * 60 || minutes < -18 * 60 ? 0 : static_cast<int>(minutes);
}

bool SendIbol(const IbolConfig& c, const net::OutLine& line, net::Log log) {
  int zone = LocalMinutesEast(line.time);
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
    ftn::PacketMessage message = ComposeIbol(c, line, serial, zone);
    ftn::PacketHeader header;
    header.from = c.address;
    header.to = c.uplink;
    header.password = c.password;
    header.created = line.time + int64_t{zone} * 60;
    std::string packet = ftn::BuildPacket(header, {message});
    error = platform::CreateNewFile(
        path, std::span(reinterpret_cast<const uint8_t*>(packet.data()), packet.size()));
  }
  if (error == platform::kFileExists) {
    log("IBOL: no free packet name in " + c.packets + "; the line stays on this wall");
    return false;
  }
  if (error != platform::kOk) {
    log("IBOL: cannot write the packet " + path + " (error " + std::to_string(error) +
        "); the line stays on this wall");
    return false;
  }
  log("IBOL: line sent to " + c.area + " in " + path);
  return true;
}

namespace {

// Waits for this node's turn to toss: the toss file locked (held until
// `lock` closes) and the clock in a later second than the last toss's end.
bool toss_turn(const std::string& path, platform::DosFile& lock, net::Log log) {
  int error = platform::kAccessDenied;
  for (int attempt = 0; attempt < kTossLockTries && error == platform::kAccessDenied; ++attempt)
    error = platform::DosOpen(lock, path, platform::OpenMode::kAppend);
  if (error != platform::kOk) {
    log("IBOL: the toss file " + path + " cannot be locked (error " + std::to_string(error) +
        "); the toss is left to the next one");
    return false;
  }
  std::vector<uint8_t> data;
  int64_t last = 0;
  if (platform::DosReadFile(path, data, platform::OpenMode::kReadShared, 64) == platform::kOk) {
    for (uint8_t c : data) {
      if (c < '0' || c > '9' || last > INT64_MAX / 20) break;
      last = last * 10 + (c - '0');
    }
  }
  int64_t now = platform::ClockNow() / 1'000'000'000;
  // A time ahead of the clock (a clock set back) costs one turn, no more.
  if (now <= last)
    platform::Delay(static_cast<unsigned>(1000 - platform::ClockNow() / 1'000'000 % 1000));
  return true;
}

}  // namespace

void RunToss(const std::string& command, const std::string& toss_file, net::Log log) {
  std::vector<std::string> words = SplitCommand(command);
  if (words.empty()) return;
  platform::DosFile lock;
  if (!toss_turn(toss_file, lock, log)) return;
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
    std::string text =
        textutil::PrintableText(std::string_view(output).substr(pos, end - pos), 200);
    pos = end + 1;
    if (text.find_first_not_of(' ') == std::string::npos) continue;
    log("IBOL toss: " + text);
    ++logged;
  }
  std::string shown = textutil::PrintableText(program, 100);
  if (status == -1)
    log("IBOL: the toss command " + shown + " cannot be run (error " + std::to_string(dos_error) +
        ")");
  else if (status == -2)
    log("IBOL: the toss command " + shown + " did not end within " +
        std::to_string(kTossTimeoutNs / 1'000'000'000) + " s and was killed");
  else if (status != 0)
    log("IBOL: the toss command " + shown + " ended with exit code " + std::to_string(status));
  std::string ended = std::to_string(platform::ClockNow() / 1'000'000'000) + "\n";
  int error = platform::ReplaceLockedFile(
      lock, std::span(reinterpret_cast<const uint8_t*>(ended.data()), ended.size()));
  if (error != platform::kOk)
    log("IBOL: the toss file " + toss_file + " cannot be written (error " + std::to_string(error) +
        ")");
}

}  // namespace liner::ibol
