// The TCP client: non-blocking sockets, one ppoll per wait with the
// termination signals let through only inside it (so a SIGTERM that comes
// just before the wait still ends it at once), names looked up on a thread
// of their own so that a slow resolver costs a wait no more than its
// deadline. Nothing here ever blocks past a deadline.
#include "platform/tcp_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock_internal.h"
#include "platform/platform.h"

namespace platform {
namespace {

// One address to try, as connect() wants it.
struct Address {
  // Large enough for either family; length records how much of it the address really uses, since
  // connect() is given that size.
  sockaddr_storage storage{};
  socklen_t length = 0;
  int family = AF_INET;
};

// A lookup on its own thread: whoever gives up waiting leaves the thread to
// finish alone, the shared state kept alive by both.
struct Lookup {
  // Guards the fields below, which the lookup thread fills in and the waiting thread reads.
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  int error = 0;
  std::vector<Address> addresses;
};

// Works on its own copies of the host and port, because the caller may have returned long before
// getaddrinfo does.
void run_lookup(const std::shared_ptr<Lookup>& lookup, const std::string& host,
                const std::string& port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int error = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  std::vector<Address> addresses;
  // Keeps at most eight addresses, in the resolver's order, which is also the order TcpConnect
  // tries them in.
  for (addrinfo* a = found; a != nullptr && addresses.size() < 8; a = a->ai_next) {
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    Address address;
    std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
    address.length = a->ai_addrlen;
    address.family = a->ai_family;
    addresses.push_back(address);
  }
  if (found) freeaddrinfo(found);
  // The lock is taken only once the slow work is over. Held across getaddrinfo, it would keep the
  // waiter from reacquiring the mutex when its time runs out.
  std::lock_guard<std::mutex> hold(lookup->mutex);
  lookup->error = error;
  lookup->addresses = std::move(addresses);
  lookup->done = true;
  lookup->done_cv.notify_all();
}

// The addresses of host, or why there are none.
std::string addresses_of(std::string_view host, int port, int64_t deadline_ns,
                         std::vector<Address>& out) {
  std::string name(host);
  Address address;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address.storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address.storage);
  // A numeric address is parsed on the spot and needs no thread. v4 and v6 are two views of the
  // same storage, and family already defaults to AF_INET, so only the IPv6 branch sets it.
  if (inet_pton(AF_INET, name.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    address.length = sizeof(sockaddr_in);
    out.push_back(address);
    return {};
  }
  if (inet_pton(AF_INET6, name.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    address.length = sizeof(sockaddr_in6);
    address.family = AF_INET6;
    out.push_back(address);
    return {};
  }
  auto lookup = std::make_shared<Lookup>();
  try {
    std::thread(run_lookup, lookup, name, std::to_string(port)).detach();
  } catch (const std::system_error&) {
    return "no thread to look up " + name + " with";
  }
  std::unique_lock<std::mutex> hold(lookup->mutex);
  // done is checked again after each wake, and the time left is worked out afresh, so a spurious
  // wake neither ends the wait early nor extends it.
  while (!lookup->done) {
    int64_t left = deadline_ns - SteadyNow();
    if (left <= 0) return "no answer from the resolver for " + name + " in time";
    lookup->done_cv.wait_for(hold, std::chrono::nanoseconds(left));
  }
  if (lookup->error != 0)
    return "cannot look up " + name + " (" + gai_strerror(lookup->error) + ")";
  if (lookup->addresses.empty()) return "no address for " + name;
  out = lookup->addresses;
  return {};
}

// One ppoll on fd for events until the deadline, with the termination
// signals blocked but for the wait itself: 1 ready, 0 timeout, -1 error,
// -2 a termination signal.
int wait_for(int fd, short events, int64_t deadline_ns) {
  // The signals are blocked before TerminateRequested is checked. One that arrives between the
  // check and ppoll stays pending, and ppoll, which restores the old mask while it waits, is then
  // interrupted by it.
  sigset_t blocked, old;
  sigemptyset(&blocked);
  for (int sig : {SIGTERM, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2}) sigaddset(&blocked, sig);
  pthread_sigmask(SIG_BLOCK, &blocked, &old);
  int result = 0;
  for (;;) {
    if (TerminateRequested()) {
      result = -2;
      break;
    }
    // A deadline already past gives 0 without polling, even if fd is ready.
    int64_t left = deadline_ns - SteadyNow();
    if (left <= 0) {
      result = 0;
      break;
    }
    // Splits the rest into seconds and nanoseconds: 2,500,000,000 ns becomes 2 s and 500,000,000
    // ns.
    timespec ts{static_cast<time_t>(left / 1'000'000'000), static_cast<long>(left % 1'000'000'000)};
    pollfd p{fd, events, 0};
    // A negative fd polls no descriptors, which makes this a plain sleep. A timeout or EINTR falls
    // through to the top of the loop, where the termination check and the clock decide the result.
    int n = ppoll(&p, fd < 0 ? 0 : 1, &ts, &old);
    if (n > 0) {
      result = 1;
      break;
    }
    if (n < 0 && errno != EINTR) {
      result = -1;
      break;
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return result;
}

// Tries a single address and returns an empty text on success. The client owns the new socket from
// the start, so each later failure closes it through TcpClose and leaves fd at -1.
std::string connect_one(TcpClient& client, const Address& address, int64_t deadline_ns) {
  int fd = socket(address.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::string("no socket (") + std::strerror(errno) + ")";
  TcpClose(client);
  client.fd = fd;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length) == 0)
    return {};
  if (errno != EINPROGRESS) {
    // The text is taken before TcpClose, since close() may overwrite errno.
    std::string why = std::strerror(errno);
    TcpClose(client);
    return why;
  }
  int ready = wait_for(fd, POLLOUT, deadline_ns);
  if (ready <= 0) {
    TcpClose(client);
    return ready == -2 ? "stopped" : ready == 0 ? "no answer in time" : "the wait failed";
  }
  // Writable means only that the attempt has finished, not that it succeeded; SO_ERROR holds the
  // outcome, with 0 for connected.
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  if (error != 0) {
    TcpClose(client);
    return std::strerror(error);
  }
  return {};
}

}  // namespace

int64_t SteadyNow() { return internal::monotonic_ns(); }

bool SteadySleep(int64_t deadline_ns) { return wait_for(-1, 0, deadline_ns) != -2; }

// The source is left at -1, so its destructor does not close the descriptor that now belongs here.
TcpClient::TcpClient(TcpClient&& other) noexcept : fd(other.fd) { other.fd = -1; }
TcpClient& TcpClient::operator=(TcpClient&& other) noexcept {
  // Without this check a self-move would close the connection it is meant to keep.
  if (this != &other) {
    TcpClose(*this);
    fd = other.fd;
    other.fd = -1;
  }
  return *this;
}
TcpClient::~TcpClient() { TcpClose(*this); }

std::string TcpConnect(TcpClient& client, std::string_view host, int port, int64_t deadline_ns) {
  // Any earlier connection is dropped first, even when the arguments are then rejected.
  TcpClose(client);
  if (host.empty()) return "no host";
  // The range also ensures the port fits the uint16_t cast made for numeric addresses.
  if (port < 1 || port > 65535) return "no such port";
  std::vector<Address> addresses;
  if (std::string why = addresses_of(host, port, deadline_ns, addresses); !why.empty()) return why;
  std::string why;
  // The lookup and all attempts share one deadline. A quick refusal moves on to the next address,
  // and the reason returned is that of the last one tried.
  for (const Address& address : addresses) {
    why = connect_one(client, address, deadline_ns);
    if (why.empty()) {
      // Turns off Nagle's algorithm, so small writes are not held back to be merged with later
      // ones.
      int on = 1;
      setsockopt(client.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      return {};
    }
    // Matches the exact text connect_one returns after a termination signal; the two must change
    // together.
    if (SteadyNow() >= deadline_ns || why == "stopped") break;
  }
  return why;
}

TcpStatus TcpReceive(TcpClient& client, std::string& into, size_t max, int64_t deadline_ns) {
  if (client.fd < 0) return TcpStatus::kError;
  for (;;) {
    char buffer[16384];
    // One call delivers at most one buffer: with max at 40000, no more than 16384 bytes are
    // appended. A max of 0 returns kData with nothing read.
    size_t want = std::min(max, sizeof buffer);
    if (want == 0) return TcpStatus::kData;
    // Reading comes before waiting, so bytes already there are delivered even when the deadline
    // has passed.
    ssize_t n = recv(client.fd, buffer, want, 0);
    if (n > 0) {
      into.append(buffer, static_cast<size_t>(n));
      return TcpStatus::kData;
    }
    if (n == 0) return TcpStatus::kClosed;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return TcpStatus::kError;
    int ready = wait_for(client.fd, POLLIN, deadline_ns);
    if (ready == 0) return TcpStatus::kTimeout;
    if (ready == -2) return TcpStatus::kInterrupted;
    if (ready < 0) return TcpStatus::kError;
  }
}

TcpStatus TcpSend(TcpClient& client, std::string_view data, int64_t deadline_ns) {
  if (client.fd < 0) return TcpStatus::kError;
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a SIGPIPE,
    // which would by default end the process.
    ssize_t n = send(client.fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n > 0) {
      // The socket may take only part: if 4000 of 10000 bytes go out, the loop continues with the
      // other 6000. After a timeout or error, part of the data may therefore already be sent, and
      // the status does not say how much.
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return TcpStatus::kError;
    int ready = wait_for(client.fd, POLLOUT, deadline_ns);
    if (ready == 0) return TcpStatus::kTimeout;
    if (ready == -2) return TcpStatus::kInterrupted;
    if (ready < 0) return TcpStatus::kError;
  }
  return TcpStatus::kData;
}

// Can be called repeatedly: fd becomes -1, so a second call cannot close an unrelated descriptor
// that has since been given the same number.
void TcpClose(TcpClient& client) {
  if (client.fd >= 0) close(client.fd);
  client.fd = -1;
}

}  // namespace platform
