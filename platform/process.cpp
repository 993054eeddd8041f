// The process side of the DOS services: environment variables, the
// program's own path and parameters, the current directory, the command
// processor, running another program, and the heap's free pages handed
// back.
//
// A program is run with fork and execvp and its parameters as separate
// arguments, never through a shell unless the program is one. The local
// terminal goes back to its normal mode meanwhile; with a FOSSIL port kept,
// the program's standard input and output are the caller's line. Whether
// exec worked is reported through a close-on-exec pipe, so "not found" is
// told apart from a program that ran and failed. Without the port kept, a
// program never inherits the caller's line: standard handles that are the
// line are pointed at the local terminal instead.
#include "platform/clock_internal.h"
#include "platform/fossil_line.h"
#include "platform/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace platform {
namespace {

// The program's name and its parameters, and the argument vector execvp
// takes over them (the words must outlive it).
std::vector<std::string> command_words(const std::string& file,
                                       const std::vector<std::string>& params) {
  std::vector<std::string> words;
  words.reserve(params.size() + 1);
  words.push_back(file);
  words.insert(words.end(), params.begin(), params.end());
  return words;
}

std::vector<char*> argv_of(std::vector<std::string>& words) {
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return argv;
}

// The last steps in a forked child: the caller's line is not inherited
// through its own descriptor (fd:N), then the program replaces the child;
// when it cannot start, errno goes back through the report pipe.
[[noreturn]] void exec_in_child(std::vector<char*>& argv, int report_fd) {
  for (int port = 0; port < 4; ++port)
    if (int fd = FossilLineFd(port); fd > 2) fcntl(fd, F_SETFD, FD_CLOEXEC);
  execvp(argv[0], argv.data());
  int err = errno;
  ssize_t n = write(report_fd, &err, sizeof err);
  (void)n;
  _exit(127);
}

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
    std::string entry = end > pos ? path.substr(pos, end - pos) : std::string(".");
    entry += '/';
    entry += name;
    std::string candidate = absolute(start_dir, entry);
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
  std::vector<std::string> words = command_words(file, params);
  std::vector<char*> argv = argv_of(words);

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
  struct sigaction ignore {
  }, old_int{}, old_quit{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);

  pid_t pid = fork();
  if (pid == 0) {
    struct sigaction dfl {};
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
    exec_in_child(argv, report[1]);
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

namespace {

using internal::monotonic_ns;

int poll_ms(int64_t deadline_ns) {
  int64_t left = deadline_ns - monotonic_ns();
  if (left <= 0) return 0;
  return static_cast<int>(std::min<int64_t>(left / 1'000'000 + 1, 60'000));
}

// A process as /proc/<pid>/stat shows it: its parent and whether it has
// ended (a zombie nobody reaped yet). False when it is gone.
struct ProcEntry {
  pid_t pid = 0;
  pid_t parent = 0;
  bool ended = false;
};

bool proc_entry(pid_t pid, ProcEntry& out) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[512];
  ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return false;
  text[got] = '\0';
  // "pid (name) state ppid ...": the name may hold anything, so the fields
  // are counted from its last ')'.
  const char* close_paren = std::strrchr(text, ')');
  if (!close_paren || close_paren[1] != ' ' || close_paren[2] == '\0') return false;
  out.pid = pid;
  out.ended = close_paren[2] == 'Z' || close_paren[2] == 'X';
  out.parent = static_cast<pid_t>(std::strtol(close_paren + 4, nullptr, 10));
  return true;
}

// Every process below this one, found through their parents in /proc, the
// subtrees of the children in `before` (there before the run) left out.
std::vector<ProcEntry> descendants(const std::vector<pid_t>& before) {
  std::vector<ProcEntry> all;
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) {
      char* end = nullptr;
      long pid = std::strtol(e->d_name, &end, 10);
      ProcEntry entry;
      if (pid > 0 && end && *end == '\0' && proc_entry(static_cast<pid_t>(pid), entry))
        all.push_back(entry);
    }
    closedir(d);
  }
  std::vector<ProcEntry> found;
  std::vector<pid_t> parents = {getpid()};
  for (size_t i = 0; i < parents.size(); ++i) {
    for (const ProcEntry& e : all) {
      if (e.parent != parents[i]) continue;
      if (i == 0 && std::find(before.begin(), before.end(), e.pid) != before.end()) continue;
      found.push_back(e);
      parents.push_back(e.pid);
    }
  }
  return found;
}

// SIGKILL for a process found below this one, through a pidfd where the
// kernel has them: the number is checked to name the process found (the
// same parent) after the pidfd holds it, so a number used again by then is
// never signalled. True when the signal went.
bool kill_found(const ProcEntry& e) {
#if defined(SYS_pidfd_open) && defined(SYS_pidfd_send_signal)
  int fd = static_cast<int>(syscall(SYS_pidfd_open, e.pid, 0));
  if (fd >= 0) {
    ProcEntry now;
    bool sent = proc_entry(e.pid, now) && now.parent == e.parent &&
                syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0) == 0;
    close(fd);
    return sent;
  }
  if (errno != ENOSYS) return false;  // gone already
#endif
  return kill(e.pid, SIGKILL) == 0;
}

// Ends every process the run left below this one, however far it went from
// the program's session or group: while the door is their subreaper, each
// one whose parent dies comes to the door, so round by round the tree is
// killed from the top and its ended children reaped, until none is left.
void end_all_left(const std::vector<pid_t>& before) {
  for (int round = 0; round < 100; ++round) {
    std::vector<ProcEntry> left = descendants(before);
    if (left.empty()) return;
    std::vector<bool> sent;
    for (const ProcEntry& e : left) sent.push_back(!e.ended && kill_found(e));
    // A child is waited for once it was sent the signal; one that ended is
    // only reaped, and one that could not be signalled (another user's) is
    // never waited for.
    bool reaped = false;
    for (size_t i = 0; i < left.size(); ++i) {
      if (left[i].parent != getpid()) continue;
      pid_t got;
      while ((got = waitpid(left[i].pid, nullptr, sent[i] ? 0 : WNOHANG)) < 0 && errno == EINTR) {
      }
      reaped = reaped || got == left[i].pid;
    }
    // Only processes further down, still dying: their parents' ends bring
    // them here in a moment.
    if (!reaped) {
      timespec nap{0, 5'000'000};
      nanosleep(&nap, nullptr);
    }
  }
}

// The children this process has now (the door's own, not the run's).
std::vector<pid_t> children_now() {
  std::vector<pid_t> pids;
  for (const ProcEntry& e : descendants({}))
    if (e.parent == getpid()) pids.push_back(e.pid);
  return pids;
}

}  // namespace

// The program gets a session of its own, so that it has no terminal. The
// door is the child subreaper while it runs: whatever the program starts
// and leaves behind comes to the door instead of to init, also from
// another session or process group, and at the program's end or timeout
// all of it is killed and reaped (end_all_left). Its end is watched
// through a pidfd where the kernel has them (a program may close its output
// and go on running); without one, the wait for its end naps between looks.
int RunCaptured(std::string_view program, const std::vector<std::string>& params,
                int64_t timeout_ns, size_t max_output, std::string* output, int* dos_error) {
  int ignored = 0;
  if (!dos_error) dos_error = &ignored;
  *dos_error = kOk;
  std::string collected;
  std::string file(program);
  if (file.empty()) {
    *dos_error = kFileNotFound;
    return -1;
  }
  if (file.find_first_of("/\\") != std::string::npos) {
    std::string resolved = ResolvePath(file);
    if (!resolved.empty()) file = resolved;
  }
  std::vector<std::string> words = command_words(file, params);
  std::vector<char*> argv = argv_of(words);

  int report[2];
  int out[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    *dos_error = kTooManyOpenFiles;
    return -1;
  }
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(report[0]);
    close(report[1]);
    *dos_error = kTooManyOpenFiles;
    return -1;
  }
  int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  std::vector<pid_t> before = children_now();
  int was_subreaper = 0;
  prctl(PR_GET_CHILD_SUBREAPER, &was_subreaper, 0, 0, 0);
  prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
  auto done = [&] {
    end_all_left(before);
    if (!was_subreaper) prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
  };
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGHUP}) sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (null_fd >= 0) dup2(null_fd, 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    // Nothing else of the door's (the caller's line, the console's
    // terminal, its files) goes with it.
#ifdef SYS_close_range
    syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */);
#endif
    exec_in_child(argv, report[1]);
  }
  int fork_errno = errno;
  close(report[1]);
  close(out[1]);
  if (null_fd >= 0) close(null_fd);
  if (pid < 0) {
    close(report[0]);
    close(out[0]);
    done();
    *dos_error = exec_error(fork_errno == EAGAIN ? ENOMEM : fork_errno);
    return -1;
  }
  int child_errno = 0;
  ssize_t got;
  do {
    got = read(report[0], &child_errno, sizeof child_errno);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof child_errno)) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    close(out[0]);
    done();
    *dos_error = exec_error(child_errno);
    return -1;
  }

  int64_t deadline = monotonic_ns() + timeout_ns;
  int pidfd = -1;
#ifdef SYS_pidfd_open
  pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#endif
  bool open_output = true;
  bool ended = false;
  int status = 0;
  bool timed_out = false;
  bool lost = false;  // poll() or waitpid() failed: the program's end cannot be known
  bool gone = false;  // and waitpid() says it is no child any more
  char buffer[4096];
  while (!ended) {
    if (monotonic_ns() >= deadline) {
      timed_out = true;
      break;
    }
    pollfd fds[2];
    nfds_t n = 0;
    if (open_output) fds[n++] = pollfd{out[0], POLLIN, 0};
    if (pidfd >= 0) fds[n++] = pollfd{pidfd, POLLIN, 0};
    int wait_ms = pidfd >= 0 || open_output ? poll_ms(deadline) : std::min(poll_ms(deadline), 20);
    int ready = n > 0 ? poll(fds, n, wait_ms) : poll(nullptr, 0, wait_ms);
    if (ready < 0 && errno != EINTR) {
      lost = true;
      break;
    }
    if (open_output && ready > 0 && fds[0].revents != 0) {
      ssize_t r = read(out[0], buffer, sizeof buffer);
      if (r > 0) {
        size_t room = max_output > collected.size() ? max_output - collected.size() : 0;
        collected.append(buffer, std::min(room, static_cast<size_t>(r)));
      } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
        open_output = false;
      }
    }
    pid_t w = waitpid(pid, &status, WNOHANG);
    if (w == pid) ended = true;
    if (w < 0 && errno != EINTR) {
      lost = true;
      gone = errno == ECHILD;
      break;
    }
  }
  if (timed_out || lost) {
    // Whatever it started goes too (its session outlives it while any of
    // that is left, so the number names nothing else). A program already
    // reaped elsewhere (a SIGCHLD the door inherited as ignored) is not
    // signalled or waited for: its number may be another's by now.
    kill(-pid, SIGKILL);
    if (!gone) {
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
  } else if (ended) {
    // What the program wrote before it ended is still in the pipe; its own
    // children may hold the pipe open, so only what is there now is read.
    int flags = fcntl(out[0], F_GETFL);
    fcntl(out[0], F_SETFL, flags | O_NONBLOCK);
    for (ssize_t r; open_output && (r = read(out[0], buffer, sizeof buffer)) > 0;) {
      size_t room = max_output > collected.size() ? max_output - collected.size() : 0;
      collected.append(buffer, std::min(room, static_cast<size_t>(r)));
    }
  }
  if (pidfd >= 0) close(pidfd);
  close(out[0]);
  done();
  if (output) *output = collected;
  if (timed_out) return -2;
  if (lost) {
    *dos_error = kInvalidHandle;
    return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

void ReturnFreeMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace platform
