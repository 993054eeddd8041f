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
//   --hub-follow         no call: the wall kept up with the hub, live
//   --dir DIR            with --export, --net-import or --hub-follow: the
//                        door directory
//
// The letters are taken in either case, as sysops type them for other doors;
// a value may follow its option as the next word, after "=" (long options)
// or straight after the letter. A bad option or value is one line on
// standard error naming it, the usage line, and exit code 2; so is a bad
// LINER_CHARSET when the door is to run without --charset.
#include <cstdio>

#include "liner/liner.h"
#include "platform/platform.h"
#include "textutil/version.h"

namespace liner {
namespace {

constexpr char kUsage[] =
    "Usage: liner [-D dropfile] [-N node] [-S fd] [-L] [--charset NAME] [-h] [-V]\n"
    "       liner --export text|ansi|html|json [--dir DIR]\n"
    "       liner --net-import [--dir DIR]\n"
    "       liner --hub-follow [--dir DIR]";

constexpr char kHelpText[] =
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
    "  -V, --version        the version\n"
    "  --export FORMAT      no call: the wall, its times and the top ten on\n"
    "                       standard output as text, ansi, html or json\n"
    "  --net-import         no call: the new one-liners of the network (LINER.INI's\n"
    "                       [ibol] and [hub] sections) into the wall\n"
    "  --hub-follow         no call: stays on the hub of LINER.INI's [hub] section\n"
    "                       and puts each new line on the wall as it comes, until\n"
    "                       SIGTERM (for a service manager)\n"
    "  --dir DIR            with --export, --net-import or --hub-follow: the door\n"
    "                       directory\n"
    "                       (default: the program's)\n"
    "\n"
    "Without options the door takes the call from Remote Access (CONFIG.RA here\n"
    "or in RA), else from DOOR32.SYS, DOOR.SYS or DORINFO1.DEF here.\n";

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
  kExport,
  kNetImport,
  kHubFollow,
  kDir
};

struct Named {
  char letter;
  const char* word;
  Opt opt;
  bool takes_value;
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
    {0, "export", Opt::kExport, true},
    {0, "net-import", Opt::kNetImport, false},
    {0, "hub-follow", Opt::kHubFollow, false},
    {0, "dir", Opt::kDir, true},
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

const Named* by_letter(char c) {
  for (const Named& n : kOptions) {
    if (n.letter == 0) continue;  // a long option only
    // -h and -V keep their case: -H and -v are not theirs.
    bool either_case = n.opt != Opt::kHelp && n.opt != Opt::kVersion;
    if (c == n.letter || (either_case && (c | 0x20) == (n.letter | 0x20))) return &n;
  }
  return nullptr;
}

const Named* by_word(std::string_view w) {
  for (const Named& n : kOptions)
    if (w == n.word) return &n;
  return nullptr;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine cl;
  bool exporting = false;
  bool importing = false;
  bool following = false;
  bool dir_given = false;
  auto bad = [&](const std::string& message) {
    cl.action = CommandLine::kBad;
    cl.message = "liner: " + message;
    return cl;
  };
  bool charset_given = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    const Named* named = nullptr;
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
      named = by_letter(arg[1]);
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
                       (arg.starts_with("--") ? named->word : std::string(1, arg[1]));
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
      case Opt::kExport:
        if (!ExportFormatNamed(value, &cl.export_format))
          return bad("unknown export format '" + shown(value) + "' (text, ansi, html, json)");
        exporting = true;
        break;
      case Opt::kNetImport: importing = true; break;
      case Opt::kHubFollow: following = true; break;
      case Opt::kDir:
        if (value.empty()) return bad("option '" + name + "' needs a directory");
        cl.export_dir = value;
        dir_given = true;
        break;
      case Opt::kNone: break;
    }
  }
  if (dir_given && !exporting && !importing && !following)
    return bad("option '--dir' goes with '--export' or '--net-import'");
  if (exporting && importing) return bad("options '--export' and '--net-import' go alone");
  if (following && (exporting || importing)) return bad("option '--hub-follow' goes alone");
  // The environment's word counts where the command line says nothing.
  std::string env = platform::GetEnv("LINER_CHARSET");
  if (cl.action == CommandLine::kRun && !exporting && !importing && !following && !charset_given &&
      !env.empty() && !charset_named(env, cl.call.charset))
    return bad("bad character set '" + shown(env) + "' in LINER_CHARSET " + kCharsetNames);
  if (exporting && cl.action == CommandLine::kRun) cl.action = CommandLine::kExport;
  if (importing && cl.action == CommandLine::kRun) cl.action = CommandLine::kNetImport;
  if (following && cl.action == CommandLine::kRun) cl.action = CommandLine::kHubFollow;
  return cl;
}

bool HandleCommandLine(const CommandLine& cl) {
  switch (cl.action) {
    case CommandLine::kRun: return true;
    case CommandLine::kExport:
    case CommandLine::kNetImport:
    case CommandLine::kHubFollow: return false;
    case CommandLine::kHelp:
      std::fprintf(stdout, "%s\n%s", kUsage, kHelpText);
      std::fflush(stdout);
      platform::Halt(0);
    case CommandLine::kVersion:
      std::fprintf(stdout, "liner %s\n", textutil::kVersion);
      std::fflush(stdout);
      platform::Halt(0);
    case CommandLine::kBad: break;
  }
  std::fprintf(stderr, "%s\n%s\n", cl.message.c_str(), kUsage);
  std::fflush(stderr);
  platform::Halt(2);
}

}  // namespace liner
