// The commands that run without a call: `liner --export`, `liner
// --net-import`, `liner --history`, `--store-check`, `--store-rebuild`,
// `liner --hub-follow`, `--remove`, `--restore`, `--approve` and
// `--reject`. Each is one entry of the table below (its option, the
// options it takes, its usage line, its help text and the function that
// runs it); the frame does what they share once: the door directory (--dir
// or the program's), TESKORN.CFG, and the log, which outside a call is
// standard error ("liner: " and one line), where the wall's store's line
// goes too. The command line's usage and help are built from the table.
// A command may take another command's word as an option (--export
// --history): given together, the second is the first one's option.
//
// A new command is one entry here and one function.
#include <cstdio>

#include "liner/liner.h"
#include "liner/networks.h"
#include "platform/platform.h"

namespace liner {
namespace {

int ApproveCommand(const OfflineRun& r) { return net::ReviewCommand(r, true); }
int RejectCommand(const OfflineRun& r) { return net::ReviewCommand(r, false); }

// The options the commands may take, beside their own.
constexpr OfflineOption kOfflineOptions[] = {
    {"dir", "DIR", "a directory",
     "  --dir DIR            with any of these commands: the door directory\n"
     "                       (default: the program's)\n"},
    {"history", "", "",
     "  --history            with %s: the archive too; it and --history take\n"
     "                       the filters below\n"},
    {"author", "NAME", "a name", "  --author NAME        lines signed NAME (any case)\n"},
    {"board", "BOARD", "a board", "  --board BOARD        lines from the board BOARD (any case)\n"},
    {"since", "DATE", "a date",
     "  --since DATE         lines from DATE on (UTC: YYYY-MM-DD or\n"
     "                       YYYY-MM-DDTHH:MM[:SS])\n",
     CheckHistoryDate},
    {"until", "DATE", "a date", "  --until DATE         lines up to DATE\n", CheckHistoryDate},
    {"grep", "TEXT", "a text", "  --grep TEXT          lines holding TEXT (any case)\n"},
    {"limit", "N", "a number", "  --limit N            the newest N lines at most\n",
     CheckHistoryLimit},
    {"format", "FORMAT", "a format", "  --format FORMAT      with %s: text (the default) or json\n",
     CheckHistoryFormat},
    {"pending", "", "", "  --pending            with %s: only lines waiting for review\n"},
    {"reason", "TEXT", "a text", "  --reason TEXT        with %s: why, kept with the line\n"},
};

constexpr std::string_view kDirOnly[] = {"dir"};
constexpr std::string_view kExportOptions[] = {"dir",   "history", "author", "board",
                                               "since", "until",   "grep",   "limit"};
constexpr std::string_view kRemoveOptions[] = {"dir", "reason"};
constexpr std::string_view kHistoryOptions[] = {"dir",  "author", "board",  "since",  "until",
                                                "grep", "limit",  "format", "pending"};

constexpr OfflineCommand kCommands[] = {
    {"export", "FORMAT", kExportOptions,
     "--export text|ansi|html|json [--dir DIR] [--history [filters]]",
     "  --export FORMAT      no call: the wall, its times and the top ten on\n"
     "                       standard output as text, ansi, html or json\n",
     ConfigNeed::kOptional, CheckExportFormat, ExportCommand},
    {"net-import", "", kDirOnly, "--net-import [--dir DIR]",
     "  --net-import         no call: the new one-liners of the network (LINER.INI's\n"
     "                       [ibol] and [hub] sections) into the wall\n",
     ConfigNeed::kRequired, nullptr, net::NetImportCommand},
    {"history", "", kHistoryOptions,
     "--history [--dir DIR] [--author NAME] [--board BOARD]\n"
     "                     [--since DATE] [--until DATE] [--grep TEXT] [--limit N]\n"
     "                     [--format text|json] [--pending]",
     "  --history            no call: every line the wall took, newest first\n",
     ConfigNeed::kOptional, nullptr, HistoryCommand},
    {"store-check", "", kDirOnly, "--store-check [--dir DIR]",
     "  --store-check        no call: check the wall's store (LINER.DB) and\n"
     "                       whether the wall's files are in step with it\n",
     ConfigNeed::kOptional, nullptr, StoreCheckCommand},
    {"store-rebuild", "", kDirOnly, "--store-rebuild [--dir DIR]",
     "  --store-rebuild      no call: a new store from the wall's files, the old\n"
     "                       one kept aside as LINER.DB.bad-TIME\n",
     ConfigNeed::kOptional, nullptr, StoreRebuildCommand},
    {"hub-follow", "", kDirOnly, "--hub-follow [--dir DIR]",
     "  --hub-follow         no call: stays on the hub of LINER.INI's [hub] section\n"
     "                       and puts each new line on the wall as it comes, until\n"
     "                       SIGTERM (for a service manager)\n",
     ConfigNeed::kRequired, nullptr, net::HubFollowCommand},
    {"remove", "ID", kRemoveOptions, "--remove ID [--reason TEXT] [--dir DIR]",
     "  --remove ID          no call: take line ID (as --history shows it) off\n"
     "                       the wall; it stays in the archive, marked\n",
     ConfigNeed::kOptional, CheckLineId, RemoveCommand},
    {"restore", "ID", kDirOnly, "--restore ID [--dir DIR]",
     "  --restore ID         no call: put a removed line back in its place\n",
     ConfigNeed::kOptional, CheckLineId, RestoreCommand},
    {"approve", "ID", kDirOnly, "--approve ID [--dir DIR]",
     "  --approve ID         no call: send a line waiting for review ([ibol]\n"
     "                       review = on) to the network\n",
     ConfigNeed::kRequired, CheckLineId, ApproveCommand},
    {"reject", "ID", kDirOnly, "--reject ID [--dir DIR]",
     "  --reject ID          no call: a line waiting for review never goes out\n",
     ConfigNeed::kOptional, CheckLineId, RejectCommand},
};

// "a", "a or b", "a, b or c": the commands' options as a message names them.
std::string either(const std::vector<std::string>& words) {
  std::string text;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) text += i + 1 == words.size() ? " or " : ", ";
    text += words[i];
  }
  return text;
}

// The store's log line outside a call: standard error, without the
// door log's "LINER: ".
void store_line_on_stderr(std::string_view line) {
  if (line.starts_with("LINER: ")) line.remove_prefix(7);
  std::fprintf(stderr, "liner: %.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stderr);
}

int failed(const std::string& message) {
  std::fprintf(stderr, "liner: %s\n", message.c_str());
  std::fflush(stderr);
  return 1;
}

// Without TESKORN.CFG the whole record is shown: all 21 lines of 60. A file
// of another size is damage.
bool optional_config(const OfflineRun& r, std::string* message) {
  ConfigRecord config{};
  config[kMaxLines] = kWallLines;
  config[kLineLength] = kCellsPerLine;
  std::string path = r.dir + std::string(kFileName);
  platform::DosFile file;
  int error = platform::DosOpen(file, path, platform::OpenMode::kRead);
  if (error == platform::kPathNotFound) {
    *message = "no door directory " + r.named_dir;
    return false;
  }
  if (error == platform::kOk) {
    int64_t size = platform::DosFileSize(file);
    if (size != static_cast<int64_t>(kConfigSize)) {
      *message = DamagedText(path, static_cast<size_t>(std::max<int64_t>(size, 0)), kConfigSize);
      return false;
    }
    size_t got = 0;
    error = platform::DosRead(file, config.data(), kConfigSize, &got);
    if (error == platform::kOk && got != kConfigSize) error = platform::kDiskReadError;
  }
  if (error != platform::kOk && error != platform::kFileNotFound) {
    *message = CannotReadText(path, error);
    return false;
  }
  UseConfig(config);
  return true;
}

// The first record of a file at least that long, as the door reads it.
bool required_config(const OfflineRun& r, std::string* message) {
  std::vector<uint8_t> cfg;
  if (platform::DosReadFile(r.dir + std::string(kFileName), cfg, platform::OpenMode::kRead,
                            kConfigSize) != platform::kOk ||
      cfg.size() < kConfigSize) {
    *message = "no usable " + std::string(kFileName) + " in " + r.dir;
    return false;
  }
  ConfigRecord config{};
  std::copy(cfg.begin(), cfg.begin() + kConfigSize, config.begin());
  UseConfig(config);
  return true;
}

}  // namespace

std::span<const OfflineCommand> OfflineCommands() { return kCommands; }

std::span<const OfflineOption> OfflineOptions() { return kOfflineOptions; }

std::string CommandsTaking(std::string_view option) {
  std::vector<std::string> names;
  for (const OfflineCommand& c : kCommands)
    for (std::string_view o : c.options)
      if (o == option) names.push_back("'--" + std::string(c.name) + "'");
  return either(names);
}

std::string OfflineUsage() {
  std::string text;
  for (const OfflineCommand& c : kCommands) text += "\n       liner " + std::string(c.usage);
  return text;
}

std::string OfflineHelp() {
  std::string text;
  for (const OfflineCommand& c : kCommands) text += c.help;
  for (const OfflineOption& o : kOfflineOptions) {
    std::vector<std::string> names;
    for (const OfflineCommand& c : kCommands)
      for (std::string_view w : c.options)
        if (w == o.word) names.push_back("--" + std::string(c.name));
    std::string help(o.help);
    size_t at = help.find("%s");
    if (at != std::string::npos) help.replace(at, 2, either(names));
    text += help;
  }
  return text;
}

int RunOfflineCommand(const OfflineCommand& command, std::string_view value,
                      const std::vector<std::pair<std::string, std::string>>& options) {
  OfflineRun r;
  r.value = std::string(value);
  for (const auto& [word, given] : options)
    if (word == "dir") r.named_dir = given;
  if (r.named_dir.empty()) {
    r.named_dir = door::ProgramDirectory();
    r.dir = r.named_dir;
  } else {
    r.dir = r.named_dir;
    if (r.dir.back() != '/') r.dir += '/';
  }
  r.options = options;
  door::SetProgramDir(r.dir);
  NoteStore = store_line_on_stderr;
  std::string message;
  bool configured = command.config == ConfigNeed::kOptional ? optional_config(r, &message)
                                                            : required_config(r, &message);
  if (!configured) return failed(message);
  return command.run(r);
}

int OfflineFailure(const std::string& message) { return failed(message); }

}  // namespace liner
