// DOS file services on Linux: case-blind path resolution, files opened with
// DOS sharing modes, whole-file reads and atomic replacement.
//
// Names: "\" reads as "/"; each component is matched against its directory
// ignoring ASCII case, an exact match first, so DOS programs' upper-case names
// find the files a Linux sysop wrote in any case. A component without a match
// keeps its spelling (a new file gets the program's name for it).
//
// Sharing modes become advisory flock() locks held while the file is open:
// a shared lock for reads that deny writers, an exclusive one for every
// write mode, none for full sharing. Waiting for a lock retries a
// non-blocking flock with short sleeps for about two seconds, then fails
// like a DOS sharing violation (error 5). Between the tries the program's
// LockWaitHook runs, so a wait never deafens the program to its caller's
// hang-up or a signal; it may end the program, and the descriptor being
// opened closes itself as the stack unwinds. Writers replace whole files by
// renaming a new file over the old one, so a waiter may end up holding the
// lock of a file that no longer has a name: after locking, the open file is
// compared with what the path names now and opened again when it differs.
//
// Only regular files are files here. A name that is a FIFO, a device or a
// socket (after following links) is refused before it is opened, and every
// open is non-blocking until the descriptor is known to be a regular file,
// so no open ever waits for a writer or reader at the other end of a FIFO
// or touches a device. For reading such a name is "file not found" (2), the
// missing file that every reader already copes with; for writing, and a
// directory in any mode, it is "access denied" (5).
//
// Links are followed for reading only. Nothing that writes ever follows a
// link in the last component of a name (O_NOFOLLOW, lstat, O_EXCL for new
// files), and a link there is refused like any other name that is no file:
// a link planted in a directory others may write can then never turn a
// save, a log line or a new file into a write somewhere else. New files get
// 0666 less the umask; a replaced file keeps its read and write bits.
//
// Saves write a temporary file ".<name>.XXXXXX" beside the target and rename
// it over the target. The temporary file is flock-locked from its first
// moment until the rename, so a save that was killed leaves an unlocked
// one; the next save of the same name removes those (see
// remove_stale_temporaries).
#include "platform/clock_internal.h"
#include "platform/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <vector>

namespace platform {

void (*LockWaitHook)() = nullptr;

DosFile::DosFile(DosFile&& other) noexcept : fd(other.fd), path(std::move(other.path)) {
  other.fd = -1;
}

DosFile& DosFile::operator=(DosFile&& other) noexcept {
  if (this != &other) {
    DosClose(*this);
    fd = other.fd;
    path = std::move(other.path);
    other.fd = -1;
  }
  return *this;
}

DosFile::~DosFile() { DosClose(*this); }

namespace {

constexpr int64_t kLockWaitNs = 2'000'000'000;  // a lock not had by then: error 5
constexpr int64_t kLockFirstSleepNs = 2'000'000;
constexpr int64_t kLockMaxSleepNs = 50'000'000;

using internal::monotonic_ns;

// Sleeps for ns or until a signal arrives, whichever is first.
void nap_ns(int64_t ns) {
  timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
  nanosleep(&ts, nullptr);
}

// A descriptor that closes itself unless it is handed on.
struct OwnedFd {
  int fd = -1;
  explicit OwnedFd(int f) : fd(f) {}
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() {
    if (fd >= 0) close(fd);
  }
  int release() {
    int f = fd;
    fd = -1;
    return f;
  }
};

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    uint8_t x = static_cast<uint8_t>(a[i]), y = static_cast<uint8_t>(b[i]);
    if (x >= 'a' && x <= 'z') x -= 32;
    if (y >= 'a' && y <= 'z') y -= 32;
    if (x != y) return false;
  }
  return true;
}

// The entry of dir whose name equals want ignoring case; the smallest such
// name when several do, so the choice does not depend on directory order.
bool find_ignoring_case(const std::string& dir, std::string_view want, std::string& found) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  bool any = false;
  while (dirent* e = readdir(d)) {
    std::string_view name = e->d_name;
    if (!same_ignoring_case(name, want)) continue;
    if (!any || name < found) found = std::string(name);
    any = true;
  }
  closedir(d);
  return any;
}

std::string parent_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool is_directory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool writes(OpenMode mode) {
  return mode != OpenMode::kRead && mode != OpenMode::kReadShared && mode != OpenMode::kReadNoWait;
}

// The error for a name that exists but is no regular file: the missing file
// of a reader, a file that may not be written for a writer; a directory is
// never opened as a file.
int not_a_file_error(mode_t type, OpenMode mode) {
  if (S_ISDIR(type) || writes(mode)) return kAccessDenied;
  return kFileNotFound;
}

// DOS error for a failed call on a path: a missing last component is "file
// not found", a missing or non-directory component on the way "path not
// found".
int path_error(int err, const std::string& path) {
  switch (err) {
    case ENOENT: return is_directory(parent_of(path)) ? kFileNotFound : kPathNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kPathNotFound;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case EBADF: return kInvalidHandle;
    default: return kAccessDenied;  // EACCES, EPERM, EROFS, EISDIR, ETXTBSY, EBUSY ...
  }
}

int io_error(int err, int fallback) {
  switch (err) {
    case EBADF: return kInvalidHandle;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS: return kAccessDenied;
    default: return fallback;
  }
}

int open_flags(OpenMode mode) {
  switch (mode) {
    case OpenMode::kRead:
    case OpenMode::kReadShared:
    case OpenMode::kReadNoWait: return O_RDONLY;
    case OpenMode::kReadWrite:
    case OpenMode::kReadWriteShared: return O_RDWR;
    // No O_TRUNC: the old contents may only go once the lock is held.
    case OpenMode::kCreate: return O_RDWR | O_CREAT;
    case OpenMode::kAppend: return O_WRONLY | O_CREAT | O_APPEND;
  }
  return O_RDONLY;
}

int lock_kind(OpenMode mode) {
  switch (mode) {
    case OpenMode::kRead:
    case OpenMode::kReadNoWait: return LOCK_SH;
    case OpenMode::kReadShared:
    case OpenMode::kReadWriteShared: return 0;
    default: return LOCK_EX;
  }
}

// Takes the lock, waiting up to the deadline without spinning; the
// program's hook runs after each pause (and may end the program).
bool take_lock(int fd, int kind, int64_t deadline) {
  int64_t pause = kLockFirstSleepNs;
  for (;;) {
    if (flock(fd, kind | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return false;
    int64_t left = deadline - monotonic_ns();
    if (left <= 0) return false;
    nap_ns(std::min(pause, left));
    pause = std::min(pause * 2, kLockMaxSleepNs);
    if (LockWaitHook) LockWaitHook();
  }
}

// True when fd is still the file that path names; with follow false the
// name itself must be that file (a link to it is not).
bool still_named(int fd, const std::string& path, bool follow = true) {
  struct stat by_fd, by_name;
  if (fstat(fd, &by_fd) != 0) return false;
  if ((follow ? stat(path.c_str(), &by_name) : lstat(path.c_str(), &by_name)) != 0) return false;
  return by_fd.st_dev == by_name.st_dev && by_fd.st_ino == by_name.st_ino;
}

mode_t current_umask() {
  mode_t mask = umask(022);
  umask(mask);
  return mask;
}

bool write_all(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void sync_directory(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

bool write_all_at(int fd, const uint8_t* data, size_t size, off_t at) {
  while (size > 0) {
    ssize_t n = pwrite(fd, data, size, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
    at += n;
  }
  return true;
}

// Makes a file that is shorter than size that long in one step, its space
// taken where the file system can reserve it.
int grow_to(int fd, off_t size) {
  if (fallocate(fd, 0, 0, size) == 0) return kOk;
  if (errno != EOPNOTSUPP && errno != ENOSYS) return io_error(errno, kDiskWriteError);
  if (ftruncate(fd, size) != 0) return io_error(errno, kDiskWriteError);
  return kOk;
}

// Writes data over a file through a descriptor open for writing on it,
// without ever making it shorter than data: a shorter file first grows to
// data's size at once, data goes over the old bytes from the start and is
// flushed, and only then is a longer file cut to data's size. Nothing is cut
// first, so a kill or a crash in the middle leaves a file of the right size
// (or one as long as before) that holds new bytes up to some point and old
// ones after it; a size that was right stays right throughout.
int write_over(int fd, std::span<const uint8_t> data) {
  struct stat st;
  if (fstat(fd, &st) != 0) return io_error(errno, kDiskWriteError);
  off_t size = static_cast<off_t>(data.size());
  if (st.st_size < size) {
    int error = grow_to(fd, size);
    if (error != kOk) return error;
  }
  if (!write_all_at(fd, data.data(), data.size(), 0)) return io_error(errno, kDiskWriteError);
  if (fsync(fd) != 0 && errno != EINVAL) return kDiskWriteError;
  if (st.st_size > size) {
    if (ftruncate(fd, size) != 0) return io_error(errno, kDiskWriteError);
    if (fsync(fd) != 0 && errno != EINVAL) return kDiskWriteError;
  }
  return kOk;
}

// The in-place save through fd. A descriptor opened for appending would put
// every write at the end (pwrite included, on Linux), so it writes at the
// given offsets for the length of the save.
int rewrite_in_place(int fd, std::span<const uint8_t> data) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return io_error(errno, kDiskWriteError);
  bool append = (flags & O_APPEND) != 0;
  if (append && fcntl(fd, F_SETFL, flags & ~O_APPEND) != 0) return io_error(errno, kDiskWriteError);
  int error = write_over(fd, data);
  if (append) fcntl(fd, F_SETFL, flags);
  return error;
}

// Temporary files of a save: "." + the target's name + "." + six letters or
// digits (mkostemp's alphabet), in the target's directory.
constexpr std::string_view kTempSuffix = ".XXXXXX";
constexpr int kTempTries = 8;

bool is_temporary_of(std::string_view name, std::string_view base) {
  if (name.size() != base.size() + 1 + kTempSuffix.size()) return false;
  if (name[0] != '.' || name.substr(1, base.size()) != base || name[base.size() + 1] != '.')
    return false;
  std::string_view suffix = std::string_view(name).substr(base.size() + 2);
  return std::all_of(suffix.begin(), suffix.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

bool not_later(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec <= b.tv_nsec);
}

// Removes what saves of base that were killed before their rename left in
// dir: temporary files that are regular files, that nobody holds the lock
// of (a save holds its temporary file's lock from the moment the file is
// named until the rename) and that were last changed no later than this
// save's own temporary file was made. A save in progress keeps its file.
void remove_stale_temporaries(const std::string& dir, std::string_view base, const timespec& born) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(d))
    if (is_temporary_of(e->d_name, base)) names.emplace_back(e->d_name);
  closedir(d);
  for (const std::string& name : names) {
    std::string path = dir;
    path += '/';
    path += name;
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && not_later(st.st_mtim, born) &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 && still_named(fd, path, false))
      unlink(path.c_str());
    close(fd);
  }
}

// Makes the temporary file for a save of target, locked. A save cleaning up
// at the same moment may find it in the instant between its creation and
// its lock and remove it; then another name is made.
int make_temporary(const std::string& target, std::string& temp) {
  for (int attempt = 0; attempt < kTempTries; ++attempt) {
    temp = parent_of(target) + "/." + target.substr(target.find_last_of('/') + 1) +
           std::string(kTempSuffix);
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && still_named(fd, temp, false)) return fd;
    close(fd);  // the cleaner that holds it or took it away removes it
  }
  errno = EBUSY;
  return -1;
}

// Writes data to a new file beside target and renames it over target. The
// new file keeps the old one's read and write bits (and owner, where
// allowed). It is locked exclusively from its creation; with lock_fd its
// descriptor is handed back in *lock_fd, so the caller's lock never lapses.
// Once the new file has the name, temporary files of earlier, killed saves
// of target are removed. Where no new file can be made beside it (a
// directory the program may not write, holding a file it may), the file is
// written over in place instead and *in_place is set: through in_place_fd
// when the caller holds one open for writing (and *lock_fd stays -1), else
// through a descriptor of its own. Only a regular file is replaced:
// anything else under the name, a link too, is error 5. The name is never
// resolved through a link, and rename() replaces a name, not what a link
// there points to, so nothing outside target's directory is ever touched.
int replace_path(const std::string& target, std::span<const uint8_t> data, int* lock_fd,
                 int in_place_fd, bool* in_place) {
  if (in_place) *in_place = false;
  struct stat old;
  bool existed = false;
  if (lstat(target.c_str(), &old) == 0) {
    if (!S_ISREG(old.st_mode)) return kAccessDenied;
    existed = true;
    // rename() would replace a read-only file in a writable directory;
    // a file the program may not write must stay as it is.
    if (access(target.c_str(), W_OK) != 0) return path_error(errno, target);
  }
  std::string dir = parent_of(target);
  if (!existed && !is_directory(dir)) return kPathNotFound;
  std::string temp;
  int fd = make_temporary(target, temp);
  if (fd < 0 && existed && (errno == EACCES || errno == EPERM)) {
    if (in_place) *in_place = true;
    if (in_place_fd >= 0) return rewrite_in_place(in_place_fd, data);
    OwnedFd own(open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (own.fd < 0) return errno == ELOOP ? kAccessDenied : path_error(errno, target);
    struct stat st;
    if (fstat(own.fd, &st) != 0 || !S_ISREG(st.st_mode)) return kAccessDenied;
    return rewrite_in_place(own.fd, data);
  }
  if (fd < 0) return path_error(errno, temp);
  int error = kOk;
  struct stat born;
  mode_t mode = existed ? (old.st_mode & 0666) : (0666 & ~current_umask());
  if (fstat(fd, &born) != 0 || !write_all(fd, data.data(), data.size())) {
    error = io_error(errno, kDiskWriteError);
  } else if (fsync(fd) != 0 && errno != EINVAL) {
    error = kDiskWriteError;
  } else if (fchmod(fd, mode) != 0) {
    error = io_error(errno, kAccessDenied);
  }
  if (error == kOk && existed && (old.st_uid != geteuid() || old.st_gid != getegid())) {
    if (fchown(fd, old.st_uid, old.st_gid) != 0) {
      // Not allowed for an ordinary user: the file becomes the program's.
    }
  }
  if (error == kOk && rename(temp.c_str(), target.c_str()) != 0) error = path_error(errno, target);
  if (error != kOk) {
    close(fd);
    unlink(temp.c_str());
    return error;
  }
  sync_directory(dir);
  size_t slash = target.find_last_of('/');
  remove_stale_temporaries(dir, std::string_view(target).substr(slash + 1), born.st_mtim);
  if (lock_fd) {
    *lock_fd = fd;
  } else {
    close(fd);
  }
  return kOk;
}

}  // namespace

namespace {

bool exists_as_written(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Joins prefix (empty, or ending in "/") and parts[from, to) with "/".
std::string joined(const std::string& prefix, const std::vector<std::string>& parts, size_t from,
                   size_t to) {
  std::string out = prefix;
  for (size_t i = from; i < to; ++i) {
    if (i > from) out += '/';
    out += parts[i];
  }
  return out;
}

// How many of parts[from..] exist as written below prefix, which exists:
// the largest j such that prefix + parts[from, j) names something. Existing
// prefixes of a name are prefixes of each other, so the whole name is tried
// first, then its parent (a new file in a directory that exists), then a
// halving search: a handful of looks however deep the name.
size_t existing_depth(const std::string& prefix, const std::vector<std::string>& parts,
                      size_t from) {
  size_t n = parts.size();
  if (from == n || exists_as_written(joined(prefix, parts, from, n))) return n;
  if (n - from == 1) return from;
  if (exists_as_written(joined(prefix, parts, from, n - 1))) return n - 1;
  size_t lo = from, hi = n - 1;  // lo exists (or is from), hi does not
  while (hi - lo > 1) {
    size_t mid = lo + (hi - lo) / 2;
    if (exists_as_written(joined(prefix, parts, from, mid))) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return lo;
}

}  // namespace

std::string ResolvePath(std::string_view name) {
  std::string path(name);
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.empty()) return path;
  std::vector<std::string> parts;
  for (size_t pos = 0; pos <= path.size();) {
    size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    if (end > pos) parts.push_back(path.substr(pos, end - pos));
    pos = end + 1;
  }
  // out is what is resolved so far: empty or ending in "/" (or "/" itself).
  std::string out = path[0] == '/' ? "/" : "";
  size_t i = 0;
  while (i < parts.size()) {
    size_t j = existing_depth(out, parts, i);
    if (j > i) {
      out = joined(out, parts, i, j);
      i = j;
      if (i == parts.size()) break;
      out += '/';
    }
    // parts[i] does not exist as written: its directory is read once for
    // an entry of the same name in another case.
    const std::string& part = parts[i];
    std::string found;
    if (part == "." || part == "..") {
      found = part;
    } else if (!find_ignoring_case(out, part, found)) {
      // Nothing below a missing component exists: the rest as written.
      out = joined(out, parts, i, parts.size());
      break;
    }
    out += found;
    if (++i < parts.size()) out += '/';
  }
  // A trailing separator in the name stays.
  if (path.back() == '/' && !out.empty() && out.back() != '/') out += '/';
  return out;
}

std::string DosNameIn(const std::vector<std::string>& names, std::string_view want) {
  std::string found;
  for (const std::string& name : names) {
    if (name == want) return name;
    if (same_ignoring_case(name, want) && (found.empty() || name < found)) found = name;
  }
  return found;
}

std::vector<std::string> DosDirectoryNames(std::string_view dir) {
  std::vector<std::string> names;
  std::string path = ResolvePath(dir);
  DIR* d = opendir(path.empty() ? "." : path.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    std::string_view entry = e->d_name;
    if (entry != "." && entry != "..") names.emplace_back(entry);
  }
  closedir(d);
  return names;
}

int DosOpen(DosFile& file, std::string_view name, OpenMode mode) {
  DosClose(file);
  file.path = ResolvePath(name);
  if (file.path.empty()) return kFileNotFound;
  // Writing never goes through a link: the name itself must be the file.
  bool follow = !writes(mode);
  int flags = open_flags(mode) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW);
  int kind = lock_kind(mode);
  // One try for kReadNoWait: its deadline has passed when the lock is first
  // refused.
  int64_t deadline = monotonic_ns() + (mode == OpenMode::kReadNoWait ? 0 : kLockWaitNs);
  for (;;) {
    // What the name is decides before anything is opened: opening a FIFO
    // waits for its other end, and opening a device may act on it.
    struct stat st;
    int looked = follow ? stat(file.path.c_str(), &st) : lstat(file.path.c_str(), &st);
    if (looked == 0 && !S_ISREG(st.st_mode)) return not_a_file_error(st.st_mode, mode);
    OwnedFd fd(open(file.path.c_str(), flags, 0666));
    if (fd.fd < 0) {
      if (errno == EINTR) continue;
      // A socket, or a FIFO put in place of the file since the look.
      if (errno == ENXIO) return not_a_file_error(S_IFIFO, mode);
      // A link put in place of the file since the look.
      if (errno == ELOOP && !follow && lstat(file.path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        return kAccessDenied;
      return path_error(errno, file.path);
    }
    // The name may have changed between the look and the open.
    if (fstat(fd.fd, &st) != 0) return io_error(errno, kAccessDenied);
    if (!S_ISREG(st.st_mode)) return not_a_file_error(st.st_mode, mode);
    int status = fcntl(fd.fd, F_GETFL);
    if (status < 0 || fcntl(fd.fd, F_SETFL, status & ~O_NONBLOCK) != 0)
      return io_error(errno, kAccessDenied);
    if (kind != 0) {
      if (!take_lock(fd.fd, kind, deadline)) return kAccessDenied;
      // The file may have been replaced or removed while we waited.
      if (!still_named(fd.fd, file.path, follow)) {
        if (monotonic_ns() >= deadline) return kAccessDenied;
        continue;
      }
    }
    if (mode == OpenMode::kCreate && ftruncate(fd.fd, 0) != 0)
      return io_error(errno, kDiskWriteError);
    file.fd = fd.release();
    return kOk;
  }
}

int DosRead(DosFile& file, void* data, size_t size, size_t* got) {
  size_t total = 0;
  int error = kOk;
  if (file.fd < 0) {
    error = kFileNotOpen;
  } else {
    auto* p = static_cast<uint8_t*>(data);
    while (total < size) {
      ssize_t n = read(file.fd, p + total, size - total);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = io_error(errno, kDiskReadError);
        break;
      }
      if (n == 0) break;
      total += static_cast<size_t>(n);
    }
  }
  if (got) *got = total;
  return error;
}

int DosWrite(DosFile& file, const void* data, size_t size) {
  if (file.fd < 0) return kFileNotOpen;
  if (!write_all(file.fd, static_cast<const uint8_t*>(data), size))
    return io_error(errno, kDiskWriteError);
  return kOk;
}

int DosSeek(DosFile& file, int64_t offset) {
  if (file.fd < 0) return kFileNotOpen;
  if (offset < 0 || lseek(file.fd, static_cast<off_t>(offset), SEEK_SET) < 0)
    return io_error(offset < 0 ? EINVAL : errno, kDiskReadError);
  return kOk;
}

int64_t DosFileSize(DosFile& file) {
  struct stat st;
  if (file.fd < 0 || fstat(file.fd, &st) != 0) return -1;
  return st.st_size;
}

int DosTruncate(DosFile& file) {
  if (file.fd < 0) return kFileNotOpen;
  off_t here = lseek(file.fd, 0, SEEK_CUR);
  if (here < 0) return io_error(errno, kDiskWriteError);
  if (ftruncate(file.fd, here) != 0)
    return errno == EINVAL ? kAccessDenied : io_error(errno, kDiskWriteError);
  return kOk;
}

void DosClose(DosFile& file) {
  if (file.fd >= 0) close(file.fd);  // also drops the lock
  file.fd = -1;
}

// Only files are deleted: a link, FIFO, device, socket or directory under
// the name is not the program's to remove.
int DosDelete(std::string_view name) {
  std::string path = ResolvePath(name);
  if (path.empty()) return kFileNotFound;
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return kAccessDenied;
  if (unlink(path.c_str()) != 0) return path_error(errno, path);
  return kOk;
}

bool DosIsLink(std::string_view name) {
  std::string path = ResolvePath(name);
  struct stat st;
  return !path.empty() && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A directory entry that DOS would find: a file or a directory, not a FIFO,
// device or socket.
bool DosExists(std::string_view name) {
  std::string path = ResolvePath(name);
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 &&
         (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
}

int DosReadFile(std::string_view name, std::vector<uint8_t>& data, OpenMode mode,
                size_t max_bytes) {
  data.clear();
  DosFile file;
  int error = DosOpen(file, name, mode);
  if (error != kOk) return error;
  int64_t size = DosFileSize(file);
  if (size > 0)
    data.resize(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(size), max_bytes)));
  // Read to the end (or the cap) even if the file grew since fstat.
  size_t total = 0;
  while (total < max_bytes) {
    if (total == data.size()) data.resize(std::min(data.size() + 4096, max_bytes));
    size_t got = 0;
    error = DosRead(file, data.data() + total, data.size() - total, &got);
    total += got;
    if (error != kOk || got == 0) break;
  }
  data.resize(total);
  DosClose(file);
  return error;
}

int ReplaceFile(std::string_view name, std::span<const uint8_t> data, bool* in_place) {
  if (in_place) *in_place = false;
  std::string path = ResolvePath(name);
  if (path.empty()) return kFileNotFound;
  return replace_path(path, data, nullptr, -1, in_place);
}

int CreateNewFile(std::string_view name, std::span<const uint8_t> data) {
  std::string path = ResolvePath(name);
  if (path.empty()) return kFileNotFound;
  std::string dir = parent_of(path);
  if (!is_directory(dir)) return kPathNotFound;
  std::string temp;
  OwnedFd fd(make_temporary(path, temp));
  if (fd.fd < 0) return path_error(errno, temp);
  int error = kOk;
  if (!write_all(fd.fd, data.data(), data.size())) {
    error = io_error(errno, kDiskWriteError);
  } else if (fsync(fd.fd) != 0 && errno != EINVAL) {
    error = kDiskWriteError;
  } else if (fchmod(fd.fd, 0666 & ~current_umask()) != 0) {
    error = io_error(errno, kAccessDenied);
  } else if (link(temp.c_str(), path.c_str()) != 0) {
    // link() fails on a name that is taken, where rename() would replace it.
    error = errno == EEXIST ? int{kFileExists} : path_error(errno, path);
  }
  unlink(temp.c_str());
  if (error == kOk) sync_directory(dir);
  return error;
}

int ReplaceLockedFile(DosFile& locked, std::span<const uint8_t> data, bool* in_place) {
  if (in_place) *in_place = false;
  if (locked.fd < 0) return kFileNotOpen;
  int new_fd = -1;
  int error = replace_path(locked.path, data, &new_fd, locked.fd, in_place);
  if (error != kOk || new_fd < 0) return error;  // failed, or rewritten in place
  // The caller goes on with the new file, already locked; waiters on the old
  // one find it nameless once they get its lock and open the new one.
  int old_flags = fcntl(locked.fd, F_GETFL);
  if (old_flags >= 0 && (old_flags & O_APPEND)) fcntl(new_fd, F_SETFL, O_APPEND);
  close(locked.fd);
  locked.fd = new_fd;
  return kOk;
}

int DosFileKind(std::string_view name, FileKind& kind) {
  kind = FileKind::kMissing;
  std::string path = ResolvePath(name);
  if (path.empty()) return kFileNotFound;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return path_error(errno, path);
  kind = S_ISREG(st.st_mode)   ? FileKind::kRegular
         : S_ISDIR(st.st_mode) ? FileKind::kDirectory
                               : FileKind::kOther;
  return kOk;
}

std::string DosFileIdentity(std::string_view name) {
  std::string path = ResolvePath(name);
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return {};
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
         std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_ctim.tv_sec) + "." +
         std::to_string(st.st_ctim.tv_nsec);
}

}  // namespace platform
