// DOS file services: case-blind names, open errors, names that are no files,
// sharing locks, atomic replacement and the temporary files of killed saves,
// the program path and running programs.
#include "platform/platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

namespace {

using platform::DosFile;
using platform::OpenMode;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void spit(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::span<const uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Each test runs in a fresh temporary directory as its current directory.
class DosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/dos_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    chmod(dir_.c_str(), 0755);
    old_cwd_ = platform::GetCurrentDir();
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(old_cwd_.c_str()), 0);
    std::string cmd = "chmod -R u+rwx '" + dir_ + "' && rm -rf '" + dir_ + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  void mkdirs(const std::string& path) {
    ASSERT_EQ(system(("mkdir -p '" + path + "'").c_str()), 0);
  }
  std::string dir_, old_cwd_;
};

// Runs fn in a child process without root's power to ignore permissions and
// returns its exit code (the test runs as root in containers).
int as_ordinary_user(const std::string& owned_tree, int (*fn)()) {
  pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0) {
      std::string cmd = "chown -R 65534:65534 '" + owned_tree + "'";
      if (system(cmd.c_str()) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
    }
    _exit(fn());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---------------------------------------------------------------------------
// Names

struct ResolveCase {
  std::vector<std::string> files;  // created first; a trailing "/" makes a directory
  std::string name;
  std::string resolved;
};

const ResolveCase kResolve[] = {
    {{"CONFIG.RA"}, "Config.RA", "CONFIG.RA"},
    {{"config.ra"}, "Config.RA", "config.ra"},
    {{"config.ra"}, "CONFIG.RA", "config.ra"},
    {{"A/", "A/B"}, "A\\B", "A/B"},
    {{"Ra/", "Ra/Files/", "Ra/Files/Data.Bin"}, "RA\\FILES\\DATA.BIN", "Ra/Files/Data.Bin"},
    // A component without a match keeps its spelling, and so does all below it.
    {{"Ra/"}, "RA\\TESKORN.DAT", "Ra/TESKORN.DAT"},
    {{}, "NoDir\\Sub\\File.Txt", "NoDir/Sub/File.Txt"},
    {{"Ra/"}, "ra\\", "Ra/"},
    {{"Ra/"}, "ra//x", "Ra/x"},
    // A file where a directory should be: nothing below it resolves.
    {{"plain"}, "PLAIN/x", "plain/x"},
    // An exact match wins; otherwise the smallest of several spellings.
    {{"a.txt", "A.TXT"}, "a.txt", "a.txt"},
    {{"a.txt", "A.TXT"}, "A.txt", "A.TXT"},
    {{"Ra/", "Ra/Node1/"}, "./RA/../ra/NODE1", "./Ra/../Ra/Node1"},
    // One component in another case anywhere in a deep name; the rest as
    // written, found or new.
    {{"a/", "a/b/", "a/b/c/", "a/b/c/D.TXT"}, "a/b/c/d.txt", "a/b/c/D.TXT"},
    {{"a/", "a/B/", "a/B/c/", "a/B/c/d/"}, "a/b/c/d/new.dat", "a/B/c/d/new.dat"},
    {{"A/", "A/b/", "A/b/c/", "A/b/c/d.txt"}, "a/b/c/d.txt", "A/b/c/d.txt"},
    {{"a/", "a/b/", "a/b/c/", "a/b/c/d/", "a/b/c/d/e.txt"}, "a//b/c/d/e.txt/", "a/b/c/d/e.txt/"},
    {{}, "", ""},
};

TEST_F(DosTest, ResolvePathMatchesComponentsIgnoringCase) {
  for (const auto& c : kResolve) {
    std::string sub = dir_ + "/case";
    mkdirs(sub);
    ASSERT_EQ(chdir(sub.c_str()), 0);
    for (const auto& f : c.files) {
      if (f.ends_with('/')) {
        mkdirs(f);
      } else {
        spit(f, "x");
      }
    }
    EXPECT_EQ(platform::ResolvePath(c.name), c.resolved) << "name " << c.name;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    ASSERT_EQ(system("rm -rf case"), 0);
  }
}

TEST_F(DosTest, ResolvePathKeepsAbsolutePaths) {
  mkdirs("Ra/Files");
  EXPECT_EQ(platform::ResolvePath(dir_ + "\\RA\\FILES\\"), dir_ + "/Ra/Files/");
  EXPECT_EQ(platform::ResolvePath(dir_ + "/ra/new.dat"), dir_ + "/Ra/new.dat");
  EXPECT_EQ(platform::ResolvePath("/"), "/");
}

// A search that tries several names in one directory reads it once and
// finds each name as the path lookup would.
TEST_F(DosTest, DirectoryNamesFindEachNameAsThePathLookupDoes) {
  mkdirs("Txt");
  for (const char* f : {"Txt/WELCOME.ANS", "Txt/welcome.asc", "Txt/Welcome.ASC", "Txt/Lock.Vxt"})
    spit(f, "x");
  std::vector<std::string> names = platform::DosDirectoryNames("TXT");
  EXPECT_EQ(names.size(), 4u);
  struct Case {
    const char* want;
    const char* found;
  } cases[] = {
      {"WELCOME.ANS", "WELCOME.ANS"}, {"welcome.ans", "WELCOME.ANS"},
      {"welcome.asc", "welcome.asc"},  // as written wins
      {"WELCOME.ASC", "Welcome.ASC"},  // else the smallest spelling
      {"LOCK.VXT", "Lock.Vxt"},       {"LOCK.AVT", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::DosNameIn(names, c.want), c.found) << c.want;
    if (*c.found) {
      EXPECT_EQ(platform::ResolvePath(std::string("TXT/") + c.want), std::string("Txt/") + c.found);
    }
  }
  EXPECT_TRUE(platform::DosDirectoryNames("missing").empty());
}

TEST_F(DosTest, OpenFindsFileUnderOtherCase) {
  spit("CONFIG.RA", "ra config");
  std::vector<uint8_t> data;
  ASSERT_EQ(platform::DosReadFile("Config.Ra", data), 0);
  EXPECT_EQ(std::string(data.begin(), data.end()), "ra config");
}

struct OpenErrorCase {
  std::string name;
  OpenMode mode;
  int error;
};

TEST_F(DosTest, OpenErrorsAreDosNumbers) {
  spit("plain", "x");
  mkdirs("Ra");
  const OpenErrorCase cases[] = {
      {"missing.dat", OpenMode::kRead, 2},
      {"RA\\missing.dat", OpenMode::kReadWrite, 2},
      {"nodir\\x.dat", OpenMode::kRead, 3},
      {"nodir\\x.dat", OpenMode::kCreate, 3},
      {"nodir\\x.dat", OpenMode::kAppend, 3},
      {"plain\\x.dat", OpenMode::kRead, 3},  // a file used as a directory
      {"ra", OpenMode::kRead, 5},            // a directory is not a file
      {"ra", OpenMode::kCreate, 5},
  };
  for (const auto& c : cases) {
    DosFile f;
    EXPECT_EQ(platform::DosOpen(f, c.name, c.mode), c.error) << c.name;
    EXPECT_EQ(f.fd, -1) << c.name;
  }
}

// Every kind of name that is no regular file, as the door may meet it in
// place of one of its files. Nothing here may wait: a FIFO without a
// writer would block an ordinary open for ever (the alarm ends the test
// instead of the suite's time-out).
//
// The links point at devices of the test's own where it may make them (as
// root): a save that wrongly went through a link would replace what it
// points to, and /dev/zero itself must never be at stake.
std::string device(const char* own, const char* system_one, unsigned minor) {
  if (mknod(own, S_IFCHR | 0666, makedev(1, minor)) == 0) return own;
  return system_one;
}

void make_non_files() {
  ASSERT_EQ(mkfifo("FIFO.CFG", 0644), 0);
  mkdir("dev", 0755);
  ASSERT_EQ(symlink(device("dev/zero", "/dev/zero", 5).c_str(), "ZERO.LST"), 0);
  ASSERT_EQ(symlink(device("dev/null", "/dev/null", 3).c_str(), "NULL.DAT"), 0);
  ASSERT_EQ(mkdir("DIR.ANS", 0755), 0);
  ASSERT_EQ(symlink("DIR.ANS", "DIRLINK.BBS"), 0);
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, "SOCK.RA");
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(sock);
}

struct NonFileCase {
  const char* name;
  int read_error;   // kRead, kReadShared
  int write_error;  // every mode that writes
};

const NonFileCase kNonFiles[] = {
    {"fifo.cfg", 2, 5}, {"zero.lst", 2, 5},    {"null.dat", 2, 5},
    {"dir.ans", 5, 5},  {"dirlink.bbs", 5, 5}, {"sock.ra", 2, 5},
};

// Ends the test program if the test is still running after a while: a hang
// detector with generous slack, cancelled however the test ends.
struct HangAlarm {
  explicit HangAlarm(unsigned seconds) { alarm(seconds); }
  ~HangAlarm() { alarm(0); }
};

TEST_F(DosTest, NamesThatAreNoFilesNeverOpenNorWait) {
  HangAlarm hang(20);
  make_non_files();
  const OpenMode modes[] = {OpenMode::kRead,      OpenMode::kReadShared,
                            OpenMode::kReadWrite, OpenMode::kReadWriteShared,
                            OpenMode::kCreate,    OpenMode::kAppend};
  for (const auto& c : kNonFiles) {
    for (OpenMode mode : modes) {
      bool reads = mode == OpenMode::kRead || mode == OpenMode::kReadShared;
      DosFile f;
      EXPECT_EQ(platform::DosOpen(f, c.name, mode), reads ? c.read_error : c.write_error)
          << c.name << " mode " << static_cast<int>(mode);
      EXPECT_EQ(f.fd, -1);
    }
    std::vector<uint8_t> data{1};
    EXPECT_EQ(platform::DosReadFile(c.name, data), c.read_error) << c.name;
    EXPECT_TRUE(data.empty());
    // A search finds directories as DOS does, never the others.
    EXPECT_EQ(platform::DosExists(c.name), c.read_error == 5) << c.name;
    EXPECT_EQ(platform::ReplaceFile(c.name, bytes("new")), 5) << c.name;
    EXPECT_EQ(platform::DosDelete(c.name), 5) << c.name;
  }
  // Nothing was put in their place, and nothing beside them.
  struct stat st;
  ASSERT_EQ(stat("FIFO.CFG", &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(lstat("ZERO.LST", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat("SOCK.RA", &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  ASSERT_EQ(stat("DIRLINK.BBS", &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(system("test $(ls -A | wc -l) -eq 7 && test $(ls -A dev | wc -l) -le 2"), 0)
      << "temporary file left behind";
}

// A regular file opened for reading is read as usual: the non-blocking open
// leaves no trace on the descriptor.
TEST_F(DosTest, RegularFilesReadWholeAfterTheNonBlockingOpen) {
  spit("TWIT.LST", "a\r\nb\r\n");
  DosFile f;
  ASSERT_EQ(platform::DosOpen(f, "twit.lst", OpenMode::kRead), 0);
  EXPECT_EQ(fcntl(f.fd, F_GETFL) & O_NONBLOCK, 0);
  platform::DosClose(f);
  ASSERT_EQ(platform::DosOpen(f, "twit.lst", OpenMode::kAppend), 0);
  int flags = fcntl(f.fd, F_GETFL);
  EXPECT_EQ(flags & O_NONBLOCK, 0);
  EXPECT_NE(flags & O_APPEND, 0);
  platform::DosClose(f);
}

TEST_F(DosTest, WholeReadsStopAtTheirCap) {
  spit("DORINFO1.DEF", std::string(3000, 'x'));
  std::vector<uint8_t> data;
  ASSERT_EQ(platform::DosReadFile("dorinfo1.def", data, OpenMode::kRead, 1000), 0);
  EXPECT_EQ(data.size(), 1000u);
  ASSERT_EQ(platform::DosReadFile("dorinfo1.def", data, OpenMode::kRead, 5000), 0);
  EXPECT_EQ(data.size(), 3000u);
  // A huge (sparse) file: the default cap, not the file's size.
  int fd = open("PAGESTAT.RA", O_CREAT | O_WRONLY, 0644);
  ASSERT_EQ(ftruncate(fd, int64_t{8} << 30), 0);
  close(fd);
  ASSERT_EQ(platform::DosReadFile("pagestat.ra", data), 0);
  EXPECT_EQ(data.size(), platform::kTextReadCap);
}

TEST_F(DosTest, ReadOnlyFileDeniesWriting) {
  mkdirs("ro");
  spit("ro/locked.dat", "keep");
  chmod("ro/locked.dat", 0444);
  int code = as_ordinary_user(dir_ + "/ro", [] {
    DosFile f;
    int a = platform::DosOpen(f, "ro/LOCKED.DAT", OpenMode::kReadWrite);
    int b = platform::DosOpen(f, "ro/LOCKED.DAT", OpenMode::kCreate);
    int c = platform::DosDelete("ro/missing");
    return a == 5 && b == 5 && c == 2 ? 0 : 1;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(slurp("ro/locked.dat"), "keep");
}

TEST_F(DosTest, ReadWriteSeekTruncate) {
  DosFile f;
  ASSERT_EQ(platform::DosOpen(f, "DATA.BIN", OpenMode::kCreate), 0);
  EXPECT_EQ(f.path, "DATA.BIN");
  ASSERT_EQ(platform::DosWrite(f, "abcdefgh", 8), 0);
  EXPECT_EQ(platform::DosFileSize(f), 8);
  ASSERT_EQ(platform::DosSeek(f, 2), 0);
  char buf[16] = {};
  size_t got = 0;
  ASSERT_EQ(platform::DosRead(f, buf, 3, &got), 0);
  EXPECT_EQ(std::string(buf, got), "cde");
  // Truncate cuts at the current position.
  ASSERT_EQ(platform::DosTruncate(f), 0);
  EXPECT_EQ(platform::DosFileSize(f), 5);
  // A short read reports what came.
  ASSERT_EQ(platform::DosSeek(f, 3), 0);
  ASSERT_EQ(platform::DosRead(f, buf, 10, &got), 0);
  EXPECT_EQ(got, 2u);
  platform::DosClose(f);
  EXPECT_EQ(f.fd, -1);
  EXPECT_EQ(slurp("DATA.BIN"), "abcde");
  EXPECT_EQ(platform::DosRead(f, buf, 1, &got), 103);
  EXPECT_EQ(platform::DosWrite(f, buf, 1), 103);

  // Create truncates an existing file; append adds at the end.
  ASSERT_EQ(platform::DosOpen(f, "data.bin", OpenMode::kAppend), 0);
  ASSERT_EQ(platform::DosWrite(f, "XY", 2), 0);
  platform::DosClose(f);
  EXPECT_EQ(slurp("DATA.BIN"), "abcdeXY");
  ASSERT_EQ(platform::DosOpen(f, "data.bin", OpenMode::kCreate), 0);
  platform::DosClose(f);
  EXPECT_EQ(slurp("DATA.BIN"), "");
}

TEST_F(DosTest, DeleteAndExists) {
  spit("Node1.RA", "x");
  EXPECT_TRUE(platform::DosExists("NODE1.RA"));
  EXPECT_FALSE(platform::DosExists("NODE2.RA"));
  EXPECT_EQ(platform::DosDelete("node1.ra"), 0);
  EXPECT_FALSE(platform::DosExists("NODE1.RA"));
  EXPECT_EQ(platform::DosDelete("node1.ra"), 2);
  EXPECT_EQ(platform::DosDelete("nodir/node1.ra"), 3);
  std::vector<uint8_t> data{1, 2};
  EXPECT_EQ(platform::DosReadFile("node1.ra", data), 2);
  EXPECT_TRUE(data.empty());
}

// ---------------------------------------------------------------------------
// Sharing

struct ShareCase {
  OpenMode holder, second;
  bool second_waits_and_fails;
};

// flock locks belong to open file descriptions, so two opens in one process
// meet each other's locks just as two programs do.
TEST_F(DosTest, SharingModes) {
  spit("USERON.BBS", "records");
  const ShareCase cases[] = {
      {OpenMode::kRead, OpenMode::kRead, false},
      {OpenMode::kRead, OpenMode::kReadShared, false},
      {OpenMode::kReadShared, OpenMode::kReadWrite, false},
      {OpenMode::kReadWriteShared, OpenMode::kReadWriteShared, false},
      {OpenMode::kReadWriteShared, OpenMode::kCreate, false},
      {OpenMode::kRead, OpenMode::kReadWrite, true},
      {OpenMode::kAppend, OpenMode::kRead, true},
  };
  for (const auto& c : cases) {
    DosFile a, b;
    ASSERT_EQ(platform::DosOpen(a, "UserOn.BBS", c.holder), 0);
    auto start = std::chrono::steady_clock::now();
    int error = platform::DosOpen(b, "useron.bbs", c.second);
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (c.second_waits_and_fails) {
      EXPECT_EQ(error, 5);
      EXPECT_EQ(b.fd, -1);
      EXPECT_GE(waited, 1.5) << "gave up without waiting";
    } else {
      EXPECT_EQ(error, 0);
    }
    platform::DosClose(b);
    platform::DosClose(a);
    spit("USERON.BBS", "records");
  }
}

// kReadNoWait holds a shared lock as kRead does, but a lock that is taken
// is refused at the first try: the wait hook never runs.
TEST_F(DosTest, ReadNoWaitNeverWaits) {
  spit("FSX_DAT.JHR", "header");
  static int calls;
  calls = 0;
  platform::LockWaitHook = [] { ++calls; };
  struct Case {
    OpenMode holder;
    int error;
  };
  for (const Case& c : {Case{OpenMode::kAppend, 5}, Case{OpenMode::kReadWrite, 5},
                        Case{OpenMode::kRead, 0}, Case{OpenMode::kReadShared, 0}}) {
    DosFile a, b;
    ASSERT_EQ(platform::DosOpen(a, "fsx_dat.jhr", c.holder), 0);
    EXPECT_EQ(platform::DosOpen(b, "fsx_dat.jhr", OpenMode::kReadNoWait), c.error);
    EXPECT_EQ(calls, 0);
  }
  // Once open, it keeps writers out like kRead.
  DosFile reader;
  ASSERT_EQ(platform::DosOpen(reader, "fsx_dat.jhr", OpenMode::kReadNoWait), 0);
  platform::LockWaitHook = nullptr;
  int writer = open("FSX_DAT.JHR", O_RDWR);
  EXPECT_NE(flock(writer, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(flock(writer, LOCK_SH | LOCK_NB), 0);
  close(writer);
  char got[6] = {};
  size_t n = 0;
  EXPECT_EQ(platform::DosRead(reader, got, sizeof got, &n), 0);
  EXPECT_EQ(std::string(got, n), "header");
}

TEST_F(DosTest, LockWaitEndsWhenHolderCloses) {
  spit("TESKORN.DAT", "old");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  if (pid == 0) {
    DosFile f;
    if (platform::DosOpen(f, "TESKORN.DAT", OpenMode::kReadWrite) != 0) _exit(1);
    if (write(ready[1], "x", 1) != 1) _exit(1);
    usleep(300'000);
    platform::DosWrite(f, "new", 3);
    platform::DosClose(f);
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  std::vector<uint8_t> data;
  EXPECT_EQ(platform::DosReadFile("TESKORN.DAT", data), 0);
  EXPECT_EQ(std::string(data.begin(), data.end()), "new");
  int status;
  waitpid(pid, &status, 0);
  EXPECT_EQ(status, 0);
  close(ready[0]);
  close(ready[1]);
}

int open_descriptors() {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)e;
    ++n;
  }
  return n;
}

// The program's hook runs while a lock is waited for and may end the wait
// by unwinding, as Halt does: the file being opened is closed on the way,
// and a file open in a DosFile that goes out of scope gives its lock up.
TEST_F(DosTest, LockWaitsRunTheHookThatMayEndThem) {
  spit("TESKORN.DAT", "wall");
  int holder = open("TESKORN.DAT", O_RDONLY);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  static int calls;
  calls = 0;
  platform::LockWaitHook = [] {
    if (++calls == 5) throw platform::HaltSignal{0};
  };
  int before = open_descriptors();
  DosFile f;
  EXPECT_THROW(platform::DosOpen(f, "teskorn.dat", OpenMode::kAppend), platform::HaltSignal);
  EXPECT_EQ(calls, 5);
  EXPECT_EQ(f.fd, -1);
  EXPECT_EQ(open_descriptors(), before);
  // Without a hook the wait ends as a sharing violation.
  platform::LockWaitHook = nullptr;
  EXPECT_EQ(platform::DosOpen(f, "teskorn.dat", OpenMode::kRead), 5);
  close(holder);

  {
    DosFile scoped;
    ASSERT_EQ(platform::DosOpen(scoped, "teskorn.dat", OpenMode::kAppend), 0);
    ASSERT_EQ(platform::DosOpen(f, "teskorn.dat", OpenMode::kReadShared), 0);
    f = std::move(scoped);  // the shared one closes, the lock moves along
    EXPECT_EQ(scoped.fd, -1);
    EXPECT_NE(f.fd, -1);
  }
  platform::DosClose(f);
  EXPECT_EQ(open_descriptors(), before - 1);  // the holder's is closed
  {
    DosFile scoped;
    ASSERT_EQ(platform::DosOpen(scoped, "teskorn.dat", OpenMode::kAppend), 0);
  }
  int probe = open("TESKORN.DAT", O_RDONLY);
  EXPECT_EQ(flock(probe, LOCK_EX | LOCK_NB), 0) << "the lock outlived its DosFile";
  close(probe);
}

// A writer replaces the file while another waits for its lock: the waiter
// must end up with the new file, not the nameless old one.
TEST_F(DosTest, WaiterOnReplacedFileOpensTheNewOne) {
  spit("TESKORN.USR", "version 1");
  DosFile holder;
  ASSERT_EQ(platform::DosOpen(holder, "TESKORN.USR", OpenMode::kReadWrite), 0);
  int result[2];
  ASSERT_EQ(pipe(result), 0);
  pid_t pid = fork();
  if (pid == 0) {
    // The inherited copy would keep the holder's lock alive in this process.
    close(holder.fd);
    DosFile f;
    if (platform::DosOpen(f, "TESKORN.USR", OpenMode::kReadWrite) != 0) _exit(1);
    char buf[32];
    size_t got = 0;
    platform::DosRead(f, buf, sizeof buf, &got);
    if (write(result[1], buf, got) != static_cast<ssize_t>(got)) _exit(1);
    _exit(0);
  }
  usleep(200'000);  // let the child start waiting on the old file
  ASSERT_EQ(platform::ReplaceLockedFile(holder, bytes("version 2")), 0);
  // The holder keeps its lock on the new file until it closes it.
  usleep(200'000);
  std::string out = "";
  platform::DosClose(holder);
  close(result[1]);
  char buf[32];
  ssize_t n;
  while ((n = read(result[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(result[0]);
  int status;
  waitpid(pid, &status, 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "version 2");
}

TEST_F(DosTest, ReplaceLockedFileKeepsTheLock) {
  spit("WALL.DAT", "v1");
  DosFile holder;
  ASSERT_EQ(platform::DosOpen(holder, "wall.dat", OpenMode::kReadWrite), 0);
  ASSERT_EQ(platform::ReplaceLockedFile(holder, bytes("v2")), 0);
  EXPECT_EQ(slurp("WALL.DAT"), "v2");
  // The new file is the holder's and still locked against a shared open.
  int fd = open("WALL.DAT", O_RDONLY);
  EXPECT_NE(flock(fd, LOCK_SH | LOCK_NB), 0);
  close(fd);
  ASSERT_EQ(platform::DosSeek(holder, 0), 0);
  char buf[4];
  size_t got = 0;
  ASSERT_EQ(platform::DosRead(holder, buf, 4, &got), 0);
  EXPECT_EQ(std::string(buf, got), "v2");
  platform::DosClose(holder);
}

// ---------------------------------------------------------------------------
// Replacing whole files

TEST_F(DosTest, ReplaceFileKeepsModeAndLeavesNoTemporary) {
  spit("TESKORN.CFG", "old");
  chmod("TESKORN.CFG", 0640);
  ASSERT_EQ(platform::ReplaceFile("teskorn.cfg", bytes("new contents")), 0);
  EXPECT_EQ(slurp("TESKORN.CFG"), "new contents");
  struct stat st;
  ASSERT_EQ(stat("TESKORN.CFG", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(system("test $(ls -A | wc -l) -eq 1"), 0) << "temporary file left behind";

  mode_t old = umask(027);
  ASSERT_EQ(platform::ReplaceFile("Fresh.Dat", bytes("x")), 0);
  umask(old);
  ASSERT_EQ(stat("Fresh.Dat", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A new file never takes a name that is in use: not a file's (in any case),
// not a dangling link's. What stands there stays; no temporary is left.
TEST_F(DosTest, CreateNewFileNeverReplacesAnything) {
  spit("0000ABCD.PKT", "an older packet");
  ASSERT_EQ(symlink("nowhere/at-all", "dangling.pkt"), 0);
  mode_t old = umask(027);
  EXPECT_EQ(platform::CreateNewFile("0000abcd.pkt", bytes("new")), platform::kFileExists);
  EXPECT_EQ(platform::CreateNewFile("dangling.pkt", bytes("new")), platform::kFileExists);
  ASSERT_EQ(platform::CreateNewFile("1234abcd.pkt", bytes("a whole packet")), 0);
  umask(old);
  EXPECT_EQ(platform::CreateNewFile("1234abcd.pkt", bytes("again")), platform::kFileExists);
  EXPECT_EQ(slurp("0000ABCD.PKT"), "an older packet");
  EXPECT_EQ(slurp("1234abcd.pkt"), "a whole packet");
  char target[64] = {};
  EXPECT_GT(readlink("dangling.pkt", target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "nowhere/at-all");
  struct stat st;
  ASSERT_EQ(stat("1234abcd.pkt", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_nlink, 1u);
  EXPECT_EQ(system("test $(ls -A | wc -l) -eq 3"), 0) << "temporary file left behind";
  EXPECT_EQ(platform::CreateNewFile("no-such-dir/x.pkt", bytes("x")), platform::kPathNotFound);
}

// A link in place of a file the program writes: a link to a file outside
// the directory, a dangling one (whose target directory exists), one to a
// device of the test's own (as root) and one to a file beside it. Every
// way of writing refuses it with error 5; the link, what it points to and
// the directory it points into stay as they were. Reading still follows it.
struct LinkCase {
  const char* name;
  const char* points_to;  // relative to the test directory
};

const LinkCase kLinks[] = {
    {"door/TESKORN.DAT", "../outside/precious"},
    {"door/TESKORN.USR", "../outside/not-there"},
    {"door/USERDOES.1", "../outside/dev-null"},
    {"door/LINER.LOG", "TESKORN.CFG"},
};

TEST_F(DosTest, NothingThatWritesFollowsALink) {
  mkdirs("door");
  mkdirs("outside");
  spit("outside/precious", "precious bytes");
  spit("door/TESKORN.CFG", "config");
  bool have_device = mknod("outside/dev-null", S_IFCHR | 0666, makedev(1, 3)) == 0;
  for (const auto& c : kLinks) ASSERT_EQ(symlink(c.points_to, c.name), 0);
  using Write = std::function<int(const char*)>;
  const std::pair<const char*, Write> writes[] = {
      {"ReplaceFile", [](const char* n) { return platform::ReplaceFile(n, bytes("new")); }},
      {"ReplaceLockedFile via append",
       [](const char* n) {
         DosFile f;
         int error = platform::DosOpen(f, n, OpenMode::kAppend);
         return error != 0 ? error : platform::ReplaceLockedFile(f, bytes("new"));
       }},
      {"create",
       [](const char* n) {
         DosFile f;
         return platform::DosOpen(f, n, OpenMode::kCreate);
       }},
      {"read-write",
       [](const char* n) {
         DosFile f;
         return platform::DosOpen(f, n, OpenMode::kReadWrite);
       }},
      {"shared write",
       [](const char* n) {
         DosFile f;
         return platform::DosOpen(f, n, OpenMode::kReadWriteShared);
       }},
      {"delete", [](const char* n) { return platform::DosDelete(n); }},
  };
  for (const auto& c : kLinks) {
    EXPECT_TRUE(platform::DosIsLink(c.name)) << c.name;
    for (const auto& [how, write] : writes) EXPECT_EQ(write(c.name), 5) << how << " on " << c.name;
    char target[256] = {};
    ASSERT_GT(readlink(c.name, target, sizeof target - 1), 0) << c.name << " is gone";
    EXPECT_STREQ(target, c.points_to);
  }
  EXPECT_EQ(slurp("outside/precious"), "precious bytes");
  EXPECT_EQ(slurp("door/TESKORN.CFG"), "config");
  struct stat st;
  if (have_device) {
    ASSERT_EQ(lstat("outside/dev-null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
  }
  EXPECT_EQ(system(have_device ? "test $(ls -A outside | wc -l) -eq 2"
                               : "test $(ls -A outside | wc -l) -eq 1"),
            0)
      << "a file was created outside";
  EXPECT_EQ(system("test $(ls -A door | wc -l) -eq 5"), 0) << "a temporary file was left";
  // Reading is not refused: a shared configuration may be a link.
  std::vector<uint8_t> data;
  ASSERT_EQ(platform::DosReadFile("door/teskorn.dat", data), 0);
  EXPECT_EQ(std::string(data.begin(), data.end()), "precious bytes");
  EXPECT_EQ(platform::DosReadFile("door/TESKORN.USR", data), 2);
  EXPECT_FALSE(platform::DosIsLink("door/TESKORN.CFG"));
  EXPECT_FALSE(platform::DosIsLink("door/missing"));
}

// What the program creates and what it replaces: a new file gets 0666 less
// the umask; a replaced one keeps its read and write bits and loses any
// execute, set-id or sticky bit (a file the program writes is data).
TEST_F(DosTest, NewFilesGetTheUmasksModeAndReplacedOnesTheirReadWriteBits) {
  mode_t old_mask = umask(027);
  ASSERT_EQ(platform::ReplaceFile("Fresh.Dat", bytes("x")), 0);
  DosFile f;
  ASSERT_EQ(platform::DosOpen(f, "RA.LOG", OpenMode::kAppend), 0);
  platform::DosClose(f);
  umask(002);
  ASSERT_EQ(platform::ReplaceFile("UserDoes.1", bytes("x")), 0);
  umask(old_mask);
  spit("TESKORN.DAT", "old");
  chmod("TESKORN.DAT", 06775);
  ASSERT_EQ(platform::ReplaceFile("TESKORN.DAT", bytes("new")), 0);
  const std::pair<const char*, mode_t> modes[] = {
      {"Fresh.Dat", 0640}, {"RA.LOG", 0640}, {"UserDoes.1", 0664}, {"TESKORN.DAT", 0664}};
  for (const auto& [name, mode] : modes) {
    struct stat st;
    ASSERT_EQ(stat(name, &st), 0) << name;
    EXPECT_EQ(st.st_mode & 07777, mode) << name;
  }
}

TEST_F(DosTest, ReplaceFileOutsideMyRightsLeavesFileAsItWas) {
  mkdirs("rofile");
  spit("rofile/TESKORN.DAT", "old wall");
  chmod("rofile/TESKORN.DAT", 0444);
  mkdirs("rodir");
  spit("rodir/TESKORN.NEW", "x");
  chmod("rodir", 0555);
  mkdirs("owned");
  int code = as_ordinary_user(dir_, [] {
    int b = platform::ReplaceFile("rofile/teskorn.dat", bytes("new"));
    int c = platform::ReplaceFile("nodir/teskorn.dat", bytes("new"));
    int d = platform::ReplaceFile("rodir/TESKORN.USR", bytes("new"));  // cannot be created
    return (b == 5 ? 0 : 2) | (c == 3 ? 0 : 4) | (d == 5 ? 0 : 8);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(slurp("rofile/TESKORN.DAT"), "old wall");
  EXPECT_EQ(system("test $(ls -A rofile | wc -l) -eq 1"), 0) << "temporary file left behind";
  EXPECT_EQ(system("test $(ls -A rodir | wc -l) -eq 1"), 0);
}

// What a killed save leaves is removed by the next save of the same name:
// an unlocked temporary file of its pattern, no newer than the new save.
// Everything else stays: a save in progress (its file locked), other names,
// other kinds of entries, files changed after the save began.
struct TempCase {
  const char* name;
  enum Kind { kFile, kLocked, kFuture, kDir, kLink } kind;
  bool removed;
};

const TempCase kTemps[] = {
    {".TESKORN.DAT.a1B2c3", TempCase::kFile, true},
    {".TESKORN.DAT.Zz9Yy8", TempCase::kLocked, false},
    {".TESKORN.DAT.fUture", TempCase::kFuture, false},
    {".TESKORN.DAT.dir123", TempCase::kDir, false},
    {".TESKORN.DAT.lnk123", TempCase::kLink, false},
    {".TESKORN.DAT.abc12", TempCase::kFile, false},
    {".TESKORN.DAT.abc1234", TempCase::kFile, false},
    {".TESKORN.DAT.ab-123", TempCase::kFile, false},
    {"TESKORN.DAT.abc123", TempCase::kFile, false},
    {".teskorn.dat.abc123", TempCase::kFile, false},
    {".TESKORN.USR.abc123", TempCase::kFile, false},
};

TEST_F(DosTest, SavesRemoveTheTemporaryFilesOfKilledSaves) {
  for (bool locked_save : {false, true}) {
    SCOPED_TRACE(locked_save ? "ReplaceLockedFile" : "ReplaceFile");
    ASSERT_EQ(system("rm -rf ./* ./.[!.]*"), 0);
    spit("TESKORN.DAT", "old");
    spit("other", "kept");
    std::vector<int> held;
    for (const auto& c : kTemps) {
      switch (c.kind) {
        case TempCase::kDir: mkdirs(c.name); break;
        case TempCase::kLink: ASSERT_EQ(symlink("other", c.name), 0); break;
        default: spit(c.name, "half a wall");
      }
      if (c.kind == TempCase::kLocked) {
        // Another open file description: its lock meets the save's as
        // another process's would.
        int fd = open(c.name, O_RDONLY);
        ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
        held.push_back(fd);
      }
      if (c.kind == TempCase::kFuture) {
        timespec later[2] = {{time(nullptr) + 3600, 0}, {time(nullptr) + 3600, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, c.name, later, 0), 0);
      }
    }
    if (locked_save) {
      DosFile f;
      ASSERT_EQ(platform::DosOpen(f, "teskorn.dat", OpenMode::kAppend), 0);
      ASSERT_EQ(platform::ReplaceLockedFile(f, bytes("new")), 0);
      platform::DosClose(f);
    } else {
      ASSERT_EQ(platform::ReplaceFile("teskorn.dat", bytes("new")), 0);
    }
    EXPECT_EQ(slurp("TESKORN.DAT"), "new");
    for (const auto& c : kTemps) {
      struct stat st;
      EXPECT_EQ(lstat(c.name, &st) != 0, c.removed) << c.name;
    }
    EXPECT_EQ(slurp("other"), "kept");
    for (int fd : held) close(fd);
  }
}

// Saves killed at random moments: the file is always one whole version,
// and the save after each kill leaves no temporary file behind.
TEST_F(DosTest, KilledSavesNeverTearTheFileAndTheNextSaveCleansUp) {
  constexpr size_t kSize = 64600;  // the writer list's record
  auto version = [](int n) { return std::string(kSize, static_cast<char>('A' + n % 26)); };
  auto whole = [&](const std::string& s) {
    return s.size() == kSize && s.find_first_not_of(s[0]) == std::string::npos;
  };
  auto temporaries = [] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("."))
      if (e.path().filename().string().starts_with(".TESKORN.USR.")) ++n;
    return n;
  };
  spit("TESKORN.USR", version(0));
  std::mt19937 random(1254);
  int left_behind = 0;
  for (int trial = 1; trial <= 300; ++trial) {
    int started[2];
    ASSERT_EQ(pipe(started), 0);
    pid_t pid = fork();
    if (pid == 0) {
      // Saves as the door's Quit does, over and over until killed.
      for (int n = trial;; ++n) {
        DosFile f;
        if (platform::DosOpen(f, "TESKORN.USR", OpenMode::kAppend) != 0) _exit(1);
        if (platform::ReplaceLockedFile(f, bytes(version(n))) != 0) _exit(2);
        platform::DosClose(f);
        if (n == trial && write(started[1], "s", 1) != 1) _exit(3);
      }
    }
    close(started[1]);
    char c;
    ASSERT_EQ(read(started[0], &c, 1), 1);
    close(started[0]);
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random)));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child failed: " << WEXITSTATUS(status);
    ASSERT_TRUE(whole(slurp("TESKORN.USR"))) << "torn file after trial " << trial;
    if (temporaries() > 0) ++left_behind;

    ASSERT_EQ(platform::ReplaceFile("TESKORN.USR", bytes(version(0))), 0);
    ASSERT_EQ(temporaries(), 0) << "left after the save that followed trial " << trial;
  }
  // The kills did land inside saves, or the test showed nothing.
  EXPECT_GT(left_behind, 0);
}

// A directory the program may not write still lets it save a file it may
// write there: written over in place, mode kept, longer files cut and
// shorter ones grown to the new size, with and without holding the file's
// lock.
TEST_F(DosTest, ReplaceFileInADirectoryIMayNotWriteRewritesInPlace) {
  mkdirs("rodir");
  spit("rodir/TESKORN.DAT", "old wall, rather long");
  chmod("rodir/TESKORN.DAT", 0640);
  spit("rodir/TESKORN.USR", "old list, rather long");
  spit("rodir/EXITINFO.BBS", "short");
  chmod("rodir", 0555);
  mkdirs("owned");
  int code = as_ordinary_user(dir_, [] {
    bool a_in_place = false, b_in_place = false, c_in_place = true, d_in_place = false;
    int a = platform::ReplaceFile("rodir/teskorn.dat", bytes("new"), &a_in_place);
    platform::DosFile locked;
    int b = platform::DosOpen(locked, "rodir/TESKORN.USR", platform::OpenMode::kAppend);
    if (b == 0) b = platform::ReplaceLockedFile(locked, bytes("list"), &b_in_place);
    if (b == 0) b = platform::DosWrite(locked, "!", 1);  // the handle still appends
    platform::DosClose(locked);
    // A save in a directory it may write reports no in-place rewrite.
    int c = platform::ReplaceFile("owned/TESKORN.DAT", bytes("x"), &c_in_place);
    int d = platform::ReplaceFile("rodir/exitinfo.bbs", bytes("a longer record"), &d_in_place);
    return (a == 0 && a_in_place ? 0 : 1) | (b == 0 && b_in_place ? 0 : 2) |
           (c == 0 && !c_in_place ? 0 : 4) | (d == 0 && d_in_place ? 0 : 8);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(slurp("rodir/TESKORN.DAT"), "new");
  EXPECT_EQ(slurp("rodir/TESKORN.USR"), "list!");
  EXPECT_EQ(slurp("rodir/EXITINFO.BBS"), "a longer record");
  struct stat st {};
  ASSERT_EQ(stat("rodir/TESKORN.DAT", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(system("test $(ls -A rodir | wc -l) -eq 3"), 0) << "temporary file left behind";
}

// In-place saves killed at random moments, over and over, as the door's Quit
// makes them (the lock held through an append handle) and as a whole-file
// replace does. The file never changes size while its size is right: it
// holds one version, or the newer version's first bytes and the older one's
// rest, since the write goes over the old record from its start and nothing
// is cut first. A file of the wrong size before the save is either as it
// was or has the record's size; it is never shorter than both.
TEST_F(DosTest, KilledInPlaceSavesNeverShortenTheFile) {
  constexpr size_t kSize = 64600;  // the writer list's record
  auto version = [](int n) { return std::string(kSize, static_cast<char>('A' + n % 26)); };
  mkdirs("rodir");
  const std::string path = "rodir/TESKORN.USR";
  spit(path, version(0));
  bool as_root = geteuid() == 0;
  // The child saves as an ordinary user who may write the file but not the
  // directory; the test, as root, resets the file as it likes.
  if (as_root) {
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  } else {
    chmod("rodir", 0555);
  }
  // Starting sizes: mostly the record's, sometimes shorter or longer.
  auto start_of = [&](int trial) {
    if (trial % 10 == 3) return std::string(kSize / 2 + 7, 'z');
    if (trial % 10 == 7) return std::string(kSize * 2, 'z');
    return version(trial);
  };
  std::mt19937 random(1532);
  int mixed = 0;
  for (int trial = 1; trial <= 300; ++trial) {
    std::string before = start_of(trial);
    spit(path, before);
    pid_t pid = fork();
    if (pid == 0) {
      if (as_root && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(9);
      for (int n = trial + 1;; ++n) {
        bool in_place = false;
        if (n % 2 == 0) {
          DosFile f;
          if (platform::DosOpen(f, "RODIR/teskorn.usr", OpenMode::kAppend) != 0) _exit(1);
          if (platform::ReplaceLockedFile(f, bytes(version(n)), &in_place) != 0) _exit(2);
        } else if (platform::ReplaceFile("RODIR/teskorn.usr", bytes(version(n)), &in_place) != 0) {
          _exit(3);
        }
        if (!in_place) _exit(4);
      }
    }
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random)));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child failed: " << WEXITSTATUS(status);
    std::string s = slurp(path);
    SCOPED_TRACE("trial " + std::to_string(trial));
    if (s == before) continue;
    // What lay under the record's bytes before a save: the file as it was
    // (grown with zeros where it was short), or the version saved before.
    std::string under = before;
    if (before.size() > kSize && s.size() == before.size()) {
      // Killed before the cut: the record written over the front.
      EXPECT_EQ(s.substr(kSize), before.substr(kSize));
      s.resize(kSize);
    }
    under.resize(kSize, '\0');
    ASSERT_EQ(s.size(), kSize) << "the file was cut or left short";
    size_t change = s.find_first_not_of(s[0]);
    if (change == std::string::npos) continue;
    ++mixed;
    // One newer version's front over the rest of what lay under it.
    std::string tail = s.substr(change);
    char newer = s[0];
    std::string older = version(newer == 'A' ? 25 : newer - 'A' - 1);
    EXPECT_TRUE(tail == older.substr(change) || tail == under.substr(change))
        << "not one version's front over the one before: " << newer << " then " << tail[0];
  }
  // How many kills landed inside a write; none is possible on a fast disk.
  RecordProperty("kills_inside_a_write", mixed);
}

// ---------------------------------------------------------------------------
// Environment, program path, directories

TEST_F(DosTest, ProgramPathIsAbsoluteWithSymlinksKept) {
  mkdirs("bbs/bin");
  spit("bbs/bin/liner", "#!/bin/sh\n");
  chmod("bbs/bin/liner", 0755);
  mkdirs("door");
  ASSERT_EQ(symlink((dir_ + "/bbs/bin/liner").c_str(), "door/liner"), 0);
  std::string old_path = platform::GetEnv("PATH");
  setenv("PATH", (dir_ + "/nothing:" + dir_ + "/bbs/bin").c_str(), 1);
  struct Case {
    std::string argv0, expected;
  };
  const Case cases[] = {
      {"door/liner", dir_ + "/door/liner"},
      {"./door/./liner", dir_ + "/door/liner"},
      {dir_ + "/door/liner", dir_ + "/door/liner"},
      {"liner", dir_ + "/bbs/bin/liner"},
  };
  for (const auto& c : cases) {
    std::string arg0 = c.argv0, arg1 = "-x";
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    platform::SetProgramArgs(2, argv);
    EXPECT_EQ(platform::ProgramPath(), c.expected) << c.argv0;
    EXPECT_EQ(platform::ProgramArgs(), std::vector<std::string>{"-x"});
  }
  // The start-up directory counts, not the current one.
  ASSERT_EQ(chdir("bbs"), 0);
  EXPECT_EQ(platform::ProgramPath(), dir_ + "/bbs/bin/liner");
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  setenv("PATH", old_path.c_str(), 1);
}

TEST_F(DosTest, ChangeDirIgnoresCase) {
  mkdirs("Door/Work");
  EXPECT_EQ(platform::ChangeDir("DOOR\\WORK"), 0);
  EXPECT_EQ(platform::GetCurrentDir(), dir_ + "/Door/Work");
  EXPECT_EQ(platform::ChangeDir("nowhere"), 3);
  EXPECT_EQ(platform::GetCurrentDir(), dir_ + "/Door/Work");
}

TEST(DosEnv, CommandProcessorFallsBack) {
  struct Case {
    const char* comspec;
    const char* shell;
    std::string expected;
  };
  const Case cases[] = {
      {"/usr/bin/dosshell", "/bin/bash", "/usr/bin/dosshell"},
      {nullptr, "/bin/bash", "/bin/bash"},
      {"", "/bin/zsh", "/bin/zsh"},
      {nullptr, nullptr, "/bin/sh"},
  };
  std::string comspec = platform::GetEnv("COMSPEC"), shell = platform::GetEnv("SHELL");
  for (const auto& c : cases) {
    c.comspec ? setenv("COMSPEC", c.comspec, 1) : unsetenv("COMSPEC");
    c.shell ? setenv("SHELL", c.shell, 1) : unsetenv("SHELL");
    EXPECT_EQ(platform::CommandProcessor(), c.expected);
  }
  EXPECT_EQ(platform::GetEnv("LINER_SURELY_UNSET_VARIABLE"), "");
  setenv("COMSPEC", comspec.c_str(), 1);
  setenv("SHELL", shell.c_str(), 1);
}

// ---------------------------------------------------------------------------
// Running programs

TEST_F(DosTest, RunProgramPassesParametersUntouched) {
  int error = -1;
  // Blanks, quotes and shell characters reach the program as they are.
  int code = platform::RunProgram(
      "/bin/sh", {"-c", "printf '%s|' \"$@\" > out.txt; exit 7", "sh", "a b", "$HOME;x", "'q'"}, -1,
      &error);
  EXPECT_EQ(code, 7);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(slurp("out.txt"), "a b|$HOME;x|'q'|");
}

TEST_F(DosTest, RunProgramFindsScriptsIgnoringCase) {
  mkdirs("Scripts");
  spit("Scripts/run.sh", "#!/bin/sh\necho ran \"$1\" > ran.txt\n");
  chmod("Scripts/run.sh", 0755);
  int error = -1;
  EXPECT_EQ(platform::RunProgram("SCRIPTS\\RUN.SH", {"now"}, -1, &error), 0);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(slurp("ran.txt"), "ran now\n");
}

TEST_F(DosTest, RunProgramNotFound) {
  struct Case {
    std::string program;
    int error;
  };
  spit("notexec", "data");
  const Case cases[] = {
      {"no-such-program-anywhere", 2},
      {"/nonexistent/prog", 2},
      {"", 2},
  };
  for (const auto& c : cases) {
    int error = 0;
    EXPECT_EQ(platform::RunProgram(c.program, {}, -1, &error), -1) << c.program;
    EXPECT_EQ(error, c.error) << c.program;
  }
  // Without an execute bit not even root may run it.
  int error = 0;
  chmod("notexec", 0644);
  EXPECT_EQ(platform::RunProgram("./notexec", {}, -1, &error), -1);
  EXPECT_EQ(error, 5);
}

}  // namespace
