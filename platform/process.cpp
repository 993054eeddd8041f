// The process side of the DOS services: environment variables, the
// program's own path and parameters, the current directory, the command
// processor, and running another program.
//
// A program is run with fork and execvp and its parameters as separate
// arguments, never through a shell unless the program is one. The local
// terminal goes back to its normal mode meanwhile; with a FOSSIL port kept,
// the program's standard input and output are the caller's line. Whether
// exec worked is reported through a close-on-exec pipe, so "not found" is
// told apart from a program that ran and failed. Without the port kept, a
// program never inherits the caller's line: standard handles that are the
// line are pointed at the local terminal instead.
#include "platform/fossil_line.h"
#include "platform/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

struct ProcessState {
  std::string start_dir;
  std::string program_path;
  std::vector<std::string> args;
  bool set = false;
};
ProcessState process;

std::string current_dir() {
  std::string dir(4096, '\0');
  while (!getcwd(dir.data(), dir.size())) {
    if (errno != ERANGE) return ".";
    dir.resize(dir.size() * 2);
  }
  dir.resize(dir.find('\0'));
  return dir;
}

// Joins dir and a relative name, dropping "." components and doubled
// separators; ".." stays, since symlinks are not resolved.
std::string absolute(const std::string& dir, const std::string& name) {
  std::string joined = name.starts_with('/') ? name : dir + "/" + name;
  std::string out;
  size_t pos = 0;
  while (pos < joined.size()) {
    size_t end = joined.find('/', pos);
    if (end == std::string::npos) end = joined.size();
    std::string part = joined.substr(pos, end - pos);
    if (!part.empty() && part != ".") out += "/" + part;
    pos = end + 1;
  }
  return out.empty() ? "/" : out;
}

bool executable_file(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string search_path(const std::string& name, const std::string& start_dir) {
  const char* env = getenv("PATH");
  std::string path = env ? env : "/usr/local/bin:/usr/bin:/bin";
  size_t pos = 0;
  for (;;) {
    size_t end = path.find(':', pos);
    if (end == std::string::npos) end = path.size();
    // An empty entry is the current directory.
    std::string dir = end > pos ? path.substr(pos, end - pos) : std::string(".");
    std::string candidate = absolute(start_dir, dir + "/" + name);
    if (executable_file(candidate)) return candidate;
    if (end == path.size()) break;
    pos = end + 1;
  }
  return {};
}

std::string own_executable() {
  std::string link(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", link.data(), link.size());
  return n > 0 ? link.substr(0, static_cast<size_t>(n)) : std::string();
}

// The local terminal for a program that must not run on the caller's line:
// the console's terminal, or /dev/null when there is none.
int open_local_terminal() {
  std::string path = GetEnv("DOOR_CONSOLE");
  if (path.empty() || path == "auto") path = "/dev/tty";
  if (path == "none") path = "/dev/null";
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0 && IsCallersLine(fd)) {
    close(fd);
    fd = -1;
  }
  if (fd < 0) fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  return fd;
}

int exec_error(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kFileNotFound;
    case ENOMEM: return 8;    // insufficient memory
    case E2BIG: return 10;    // bad environment
    case ENOEXEC: return 11;  // bad format
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    default: return kAccessDenied;
  }
}

}  // namespace

std::string GetEnv(std::string_view name) {
  const char* value = getenv(std::string(name).c_str());
  return value ? value : "";
}

void SetProgramArgs(int argc, char** argv) {
  process = ProcessState{};
  process.set = true;
  process.start_dir = current_dir();
  for (int i = 1; i < argc; ++i) process.args.emplace_back(argv[i]);
  std::string arg0 = argc > 0 && argv[0] ? argv[0] : "";
  if (arg0.find('/') != std::string::npos) {
    process.program_path = absolute(process.start_dir, arg0);
  } else if (!arg0.empty()) {
    process.program_path = search_path(arg0, process.start_dir);
  }
  // Started under a name that leads nowhere (exec with a made-up argv[0]).
  if (process.program_path.empty()) process.program_path = own_executable();
}

std::string ProgramPath() {
  if (!process.set) return own_executable();
  return process.program_path;
}

std::vector<std::string> ProgramArgs() { return process.args; }

std::string GetCurrentDir() { return current_dir(); }

int ChangeDir(std::string_view dir) {
  std::string path = ResolvePath(dir);
  if (path.empty()) return kPathNotFound;
  if (chdir(path.c_str()) != 0) {
    switch (errno) {
      case ENOENT:
      case ENOTDIR:
      case ENAMETOOLONG:
      case ELOOP: return kPathNotFound;
      default: return kAccessDenied;
    }
  }
  return kOk;
}

std::string CommandProcessor() {
  std::string comspec = GetEnv("COMSPEC");
  if (!comspec.empty()) return comspec;
  std::string shell = GetEnv("SHELL");
  if (!shell.empty()) return shell;
  return "/bin/sh";
}

int RunProgram(std::string_view program, const std::vector<std::string>& params, int line_port,
               int* dos_error) {
  int ignored = 0;
  if (!dos_error) dos_error = &ignored;
  *dos_error = kOk;
  std::string file(program);
  if (file.empty()) {
    *dos_error = kFileNotFound;
    return -1;
  }
  // A name with a directory part is found case-blind like any other path;
  // a bare name is looked up in PATH by execvp.
  if (file.find_first_of("/\\") != std::string::npos) file = ResolvePath(file);
  std::vector<std::string> words;
  words.push_back(file);
  words.insert(words.end(), params.begin(), params.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  LineFds line{-1, -1};
  bool lent = line_port >= 0 && FossilLendLine(line_port, &line);
  // Without the port kept, a program runs on the local terminal: all three
  // standard handles are the console's terminal while one shows the console
  // (the door's own may be /dev/null or a pipe from the BBS). It never gets
  // the caller's line, even when the BBS handed it over as standard input
  // and output: a shell for the sysop must not become the caller's.
  bool on_line[3] = {false, false, false};
  int local = -1;
  if (!lent) {
    bool presented = ConsolePresented();
    for (int fd = 0; fd < 3; ++fd) on_line[fd] = presented || IsCallersLine(fd);
    if (on_line[0] || on_line[1] || on_line[2]) local = open_local_terminal();
  }

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    if (lent) FossilReclaimLine(line_port);
    if (local >= 0) close(local);
    *dos_error = kTooManyOpenFiles;
    return -1;
  }
  fflush(nullptr);
  SuspendConsole();
  // Like system(): the terminal's interrupt keys are the program's, not ours.
  struct sigaction ignore{}, old_int{}, old_quit{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);

  pid_t pid = fork();
  if (pid == 0) {
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGINT, &dfl, nullptr);
    sigaction(SIGQUIT, &dfl, nullptr);
    sigaction(SIGPIPE, &dfl, nullptr);
    if (lent) {
      if (line.in != 0) dup2(line.in, 0);
      if (line.out != 1) dup2(line.out, 1);
    }
    for (int fd = 0; fd < 3; ++fd)
      if (on_line[fd] && local >= 0) dup2(local, fd);
    // The line's own descriptor (fd:N) stays the door's: a program without
    // the port kept must not reach the caller through it, and one with the
    // port kept has it as its standard handles.
    for (int port = 0; port < 4; ++port)
      if (int fd = FossilLineFd(port); fd > 2) fcntl(fd, F_SETFD, FD_CLOEXEC);
    execvp(argv[0], argv.data());
    int err = errno;
    ssize_t n = write(report[1], &err, sizeof err);
    (void)n;
    _exit(127);
  }
  int fork_errno = errno;
  close(report[1]);
  int result = -1;
  if (pid < 0) {
    *dos_error = exec_error(fork_errno == EAGAIN ? ENOMEM : fork_errno);
  } else {
    int child_errno = 0;
    ssize_t n;
    do {
      n = read(report[0], &child_errno, sizeof child_errno);
    } while (n < 0 && errno == EINTR);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (n == static_cast<ssize_t>(sizeof child_errno)) {
      *dos_error = exec_error(child_errno);
    } else if (WIFEXITED(status)) {
      result = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      result = 128 + WTERMSIG(status);
    }
  }
  close(report[0]);
  if (local >= 0) close(local);

  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  ResumeConsole();
  if (lent) FossilReclaimLine(line_port);
  return result;
}

}  // namespace platform
