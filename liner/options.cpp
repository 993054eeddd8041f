// The liner's command line. Remote Access starts the door with none, and
// then everything is as it always was; the options are for the boards that
// describe a call in a text drop file and hand over its line themselves.
//
//   -D, --dropfile PATH  the drop file (DOOR32.SYS, DOOR.SYS, DORINFO*.DEF
//                        or EXITINFO.BBS); its directory is the drop directory
//   -N, --node NUM       the node number, over what the call says
//   -S, --socket FD      the caller's line is the inherited descriptor FD
//   -L, --local          a local call
//       --charset NAME   the caller's character set: cp437, utf8 or auto
//                        (LINER_CHARSET in the environment when not given)
//   -h, --help           usage on standard output
//   -V, --version        the version
//   --export FORMAT      no call: the wall as text, ansi, html or json on
//                        standard output
//   --net-import         no call: the network's new one-liners into the wall
//   --dir DIR            with --export or --net-import: the door directory
//
// The commands without a call and the options they take come from their
// table (offline_commands.cpp); so do their usage lines and help.
//
// The letters are taken in either case, as sysops type them for other doors;
// a value may follow its option as the next word, after "=" (long options)
// or straight after the letter. A bad option or value is one line on
// standard error naming it, the usage line, and exit code 2; so is a bad
// LINER_CHARSET when the door is to run without --charset.
#include <algorithm>
#include <cstdio>
#include <optional>

#include "liner/liner.h"
#include "platform/platform.h"
#include "textutil/version.h"

namespace liner {
namespace {

constexpr char kCallUsage[] =
    "Usage: liner [-D dropfile] [-N node] [-S fd] [-L] [--charset NAME] [-h] [-V]";

constexpr char kCallHelp[] =
    "\n"
    "  -D, --dropfile PATH  the drop file: DOOR32.SYS, DOOR.SYS, DORINFO1.DEF or\n"
    "                       EXITINFO.BBS (its directory is the drop directory)\n"
    "  -N, --node NUM       the node number (1-255), over what the drop file says\n"
    "  -S, --socket FD      the caller's line is the inherited descriptor FD\n"
    "  -L, --local          a local call: no line\n"
    "      --charset NAME   the caller's character set: cp437 (the default),\n"
    "                       utf8, or auto (the door asks the terminal); over\n"
    "                       LINER_CHARSET\n"
    "  -h, --help           this text\n"
    "  -V, --version        the version\n";

constexpr char kHelpEnd[] =
    "\n"
    "Without options the door takes the call from Remote Access (CONFIG.RA here\n"
    "or in RA), else from DOOR32.SYS, DOOR.SYS or DORINFO1.DEF here.\n";

// The usage: the call's line, then one per command without a call.
std::string usage() { return kCallUsage + OfflineUsage(); }

// A whole number in [lo, hi], or -1.
long number_in(std::string_view text, long lo, long hi) {
  if (text.empty() || text.size() > 9) return -1;
  long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v < lo || v > hi ? -1 : v;
}

// A printable copy of what the sysop typed, for a message.
std::string shown(std::string_view text) { return textutil::PrintableText(text, 80); }

enum class Opt {
  kNone,
  kDropFile,
  kNode,
  kSocket,
  kLocal,
  kCharset,
  kHelp,
  kVersion,
  kCommand,        // a command without a call: --export, --net-import
  kCommandOption,  // an option those commands take: --dir
};

struct Named {
  char letter;
  std::string_view word;
  Opt opt;
  bool takes_value;
  const OfflineCommand* command = nullptr;  // for kCommand
};

constexpr Named kOptions[] = {
    {'D', "dropfile", Opt::kDropFile, true},
    {'N', "node", Opt::kNode, true},
    {'S', "socket", Opt::kSocket, true},
    {'L', "local", Opt::kLocal, false},
    {'h', "help", Opt::kHelp, false},
    {'V', "version", Opt::kVersion, false},
    // Long only: no letter.
    {0, "charset", Opt::kCharset, true},
};

// A character set's name, in any case; false for none of them.
bool charset_named(std::string_view name, door::LineCharset& charset) {
  std::string lower;
  for (char c : name) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c);
  if (lower == "cp437") {
    charset = door::LineCharset::kCp437;
  } else if (lower == "utf8" || lower == "utf-8") {
    charset = door::LineCharset::kUtf8;
  } else if (lower == "auto") {
    charset = door::LineCharset::kAuto;
  } else {
    return false;
  }
  return true;
}

constexpr char kCharsetNames[] = "(cp437, utf8 or auto)";

// What a command's option needs when it is given empty.
std::string_view missing_value(std::string_view word) {
  for (const OfflineOption& o : OfflineOptions())
    if (o.word == word) return o.missing;
  return "a value";
}

std::string check_option(std::string_view word, std::string_view value) {
  for (const OfflineOption& o : OfflineOptions())
    if (o.word == word && o.check) return o.check(value);
  return "";
}

const Named* by_letter(char c) {
  for (const Named& n : kOptions) {
    if (n.letter == 0) continue;  // a long option only
    // -h and -V keep their case: -H and -v are not theirs.
    bool either_case = n.opt != Opt::kHelp && n.opt != Opt::kVersion;
    if (c == n.letter || (either_case && (c | 0x20) == (n.letter | 0x20))) return &n;
  }
  return nullptr;
}

// A long option: the call's, a command's or one a command takes. The
// commands' are made from their table as they are looked up.
std::optional<Named> by_word(std::string_view w) {
  for (const Named& n : kOptions)
    if (w == n.word) return n;
  for (const OfflineCommand& c : OfflineCommands())
    if (w == c.name) return Named{0, c.name, Opt::kCommand, !c.value_name.empty(), &c};
  for (const OfflineOption& o : OfflineOptions())
    if (w == o.word) return Named{0, o.word, Opt::kCommandOption, !o.value_name.empty()};
  return std::nullopt;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine cl;
  // The commands without a call given (each once), and their options.
  std::vector<const OfflineCommand*> commands;
  auto bad = [&](const std::string& message) {
    cl.action = CommandLine::kBad;
    cl.message = "liner: " + message;
    return cl;
  };
  bool charset_given = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    std::optional<Named> named;
    std::string value;
    bool has_value = false;
    if (arg.starts_with("--") && arg.size() > 2) {
      std::string_view word = arg.substr(2);
      size_t eq = word.find('=');
      if (eq != std::string_view::npos) {
        value = std::string(word.substr(eq + 1));
        has_value = true;
        word = word.substr(0, eq);
      }
      named = by_word(word);
      if (!named) return bad("unknown option '" + shown(arg) + "'");
      if (has_value && !named->takes_value)
        return bad("option '--" + std::string(word) + "' takes no value");
    } else if (arg.size() >= 2 && arg[0] == '-' && arg[1] != '-') {
      if (const Named* letter = by_letter(arg[1])) named = *letter;
      if (!named) return bad("unknown option '" + shown(arg.substr(0, 2)) + "'");
      if (arg.size() > 2) {
        if (!named->takes_value) return bad("unknown option '" + shown(arg) + "'");
        value = std::string(arg.substr(2));
        has_value = true;
      }
    } else {
      return bad("unexpected argument '" + shown(arg) + "'");
    }
    std::string name = std::string(arg.starts_with("--") ? "--" : "-") +
                       (arg.starts_with("--") ? std::string(named->word) : std::string(1, arg[1]));
    if (named->takes_value && !has_value) {
      if (i + 1 >= args.size()) return bad("option '" + name + "' needs a value");
      value = args[++i];
    }
    switch (named->opt) {
      case Opt::kDropFile:
        if (value.empty()) return bad("option '" + name + "' needs a drop file");
        cl.call.drop_file = value;
        break;
      case Opt::kNode: {
        long n = number_in(value, 1, 255);
        if (n < 0) return bad("bad node number '" + shown(value) + "' for '" + name + "' (1-255)");
        cl.call.node = static_cast<int>(n);
        break;
      }
      case Opt::kSocket: {
        long fd = number_in(value, 0, 1 << 20);
        if (fd < 0) return bad("bad descriptor '" + shown(value) + "' for '" + name + "'");
        cl.call.socket_fd = static_cast<int>(fd);
        break;
      }
      case Opt::kLocal: cl.call.local = true; break;
      case Opt::kCharset:
        if (!charset_named(value, cl.call.charset))
          return bad("bad character set '" + shown(value) + "' for '" + name + "' " +
                     kCharsetNames);
        charset_given = true;
        break;
      case Opt::kHelp:
        if (cl.action == CommandLine::kRun) cl.action = CommandLine::kHelp;
        break;
      case Opt::kVersion:
        if (cl.action == CommandLine::kRun) cl.action = CommandLine::kVersion;
        break;
      case Opt::kCommand: {
        if (named->command->check) {
          std::string fault = named->command->check(value);
          if (!fault.empty()) return bad(fault);
        }
        if (!named->command->value_name.empty()) cl.command_value = value;
        if (std::find(commands.begin(), commands.end(), named->command) == commands.end())
          commands.push_back(named->command);
        break;
      }
      case Opt::kCommandOption:
        if (named->takes_value && value.empty())
          return bad("option '" + name + "' needs " + std::string(missing_value(named->word)));
        if (std::string fault = check_option(named->word, value); !fault.empty()) return bad(fault);
        cl.command_options.emplace_back(std::string(named->word), value);
        break;
      case Opt::kNone: break;
    }
  }
  // A command given with one that takes its word as an option (--export
  // --history) is that one's option.
  if (commands.size() == 2) {
    for (int k = 0; k < 2; ++k) {
      const OfflineCommand* outer = commands[static_cast<size_t>(k)];
      const OfflineCommand* inner = commands[static_cast<size_t>(1 - k)];
      if (!inner->value_name.empty() || std::find(outer->options.begin(), outer->options.end(),
                                                  inner->name) == outer->options.end())
        continue;
      cl.command_options.emplace_back(std::string(inner->name), "");
      commands = {outer};
      break;
    }
  }
  // The commands' options go with a command that takes them, and the
  // commands go alone.
  for (const auto& [word, value] : cl.command_options)
    if (commands.empty()) return bad("option '--" + word + "' goes with " + CommandsTaking(word));
  if (commands.size() > 1) {
    std::sort(commands.begin(), commands.end());
    return bad("options '--" + std::string(commands[0]->name) + "' and '--" +
               std::string(commands[1]->name) + "' go alone");
  }
  for (const auto& [word, value] : cl.command_options) {
    const auto& taken = commands.front()->options;
    if (std::find(taken.begin(), taken.end(), word) == taken.end())
      return bad("option '--" + word + "' goes with " + CommandsTaking(word));
  }
  bool offline = !commands.empty();
  // The environment's word counts where the command line says nothing.
  std::string env = platform::GetEnv("LINER_CHARSET");
  if (cl.action == CommandLine::kRun && !offline && !charset_given && !env.empty() &&
      !charset_named(env, cl.call.charset))
    return bad("bad character set '" + shown(env) + "' in LINER_CHARSET " + kCharsetNames);
  if (offline && cl.action == CommandLine::kRun) {
    cl.action = CommandLine::kOffline;
    cl.command = commands.front();
  }
  return cl;
}

bool HandleCommandLine(const CommandLine& cl) {
  switch (cl.action) {
    case CommandLine::kRun: return true;
    case CommandLine::kOffline: return false;
    case CommandLine::kHelp:
      std::fprintf(stdout, "%s\n%s%s%s", usage().c_str(), kCallHelp, OfflineHelp().c_str(),
                   kHelpEnd);
      std::fflush(stdout);
      platform::Halt(0);
    case CommandLine::kVersion:
      std::fprintf(stdout, "liner %s\n", textutil::kVersion);
      std::fflush(stdout);
      platform::Halt(0);
    case CommandLine::kBad: break;
  }
  std::fprintf(stderr, "%s\n%s\n", cl.message.c_str(), usage().c_str());
  std::fflush(stderr);
  platform::Halt(2);
}

}  // namespace liner
