// Benchmark: write system calls and time for sending characters to the
// caller's line one FOSSIL call at a time, the way the door sends them
// (status, then transmit). The line is a socketpair whose far end a
// thread reads. Usage: platform_line_writes [characters] [telnet]
// Run it under `strace -c -f -e trace=write,sendto` to see the kernel's count.
#include "platform/fossil_line.h"
#include "platform/platform.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  long count = argc > 1 ? std::atol(argv[1]) : 10000;
  bool telnet = argc > 2 && std::strcmp(argv[2], "telnet") == 0;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 1;
  std::string value = std::string(telnet ? "telnet:" : "") + "fd:" + std::to_string(sv[0]);
  setenv("FOSSIL_COM1", value.c_str(), 1);
  if (platform::FossilInitPort(0) != platform::kFossilSignature) return 1;

  long received = 0;
  std::thread reader([&] {
    char buf[65536];
    for (;;) {
      pollfd p{sv[1], POLLIN, 0};
      if (poll(&p, 1, 500) != 1) break;
      ssize_t n = read(sv[1], buf, sizeof buf);
      if (n <= 0) break;
      received += n;
    }
  });

  auto start = std::chrono::steady_clock::now();
  uint64_t before = platform::FossilWriteCalls();
  for (long i = 0; i < count; ++i)
    if (platform::FossilPortStatus(0) & platform::kStatusCarrier)
      platform::FossilTransmit(0, static_cast<uint8_t>('0' + i % 10));
  platform::FossilService();
  uint64_t writes = platform::FossilWriteCalls() - before;
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  platform::FossilDeinitPort(0);
  reader.join();
  std::printf("characters %ld  received %ld  write calls %llu  %.3f ms  %.1f ns/char\n", count,
              received, static_cast<unsigned long long>(writes), secs * 1e3,
              secs * 1e9 / static_cast<double>(count));
  return received == count ? 0 : 2;
}
