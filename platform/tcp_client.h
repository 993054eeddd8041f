// A TCP client for the networks the wall is shared through: a connection
// made without blocking, reads and writes that wait only until a deadline,
// all of them woken by a termination signal. Deadlines are readings of
// SteadyNow, the machine's monotonic clock, never the replaceable wall
// clock: a test clock or a clock set back cannot stretch a wait.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Nanoseconds on the monotonic clock.
int64_t SteadyNow();

// Sleeps until the deadline; false when a termination signal ended the
// sleep first (TerminateRequested).
bool SteadySleep(int64_t deadline_ns);

// A connection, closed by its owner; moved, never copied.
struct TcpClient {
  int fd = -1;
  TcpClient() = default;
  TcpClient(TcpClient&& other) noexcept;
  TcpClient& operator=(TcpClient&& other) noexcept;
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;
  ~TcpClient();
};

// Connects to host (a name or an address) and port before the deadline;
// an empty text, or why not. A name is looked up in the background: a
// resolver that does not answer costs no more than the deadline.
std::string TcpConnect(TcpClient& client, std::string_view host, int port, int64_t deadline_ns);

enum class TcpStatus {
  kData,         // bytes were appended
  kTimeout,      // the deadline passed with nothing to read
  kClosed,       // the other side closed the connection
  kError,        // the connection failed
  kInterrupted,  // a termination signal arrived (TerminateRequested)
};

// Waits until the deadline for bytes and appends what is there, at most
// max of them, to into.
TcpStatus TcpReceive(TcpClient& client, std::string& into, size_t max, int64_t deadline_ns);
// Writes all of data before the deadline; kData when it went out.
TcpStatus TcpSend(TcpClient& client, std::string_view data, int64_t deadline_ns);
void TcpClose(TcpClient& client);

}  // namespace platform
