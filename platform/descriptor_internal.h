// A descriptor the platform opened itself and must close: moved, never
// copied, closed when its owner forgets it or at the latest when the
// program ends. Nothing outside platform/ includes this header.
#pragma once

#include <unistd.h>

#include <utility>

namespace platform::internal {

struct OwnedFd {
  int fd = -1;

  OwnedFd() = default;
  explicit OwnedFd(int owned) : fd(owned) {}
  OwnedFd(OwnedFd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd = std::exchange(other.fd, -1);
    }
    return *this;
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() { reset(); }

  void reset() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
};

}  // namespace platform::internal
