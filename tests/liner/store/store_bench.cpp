// Benchmark program for the store (tests/bench/store_bench.py runs it):
// fills a store in DIR with N lines once, then times R save units (a line,
// a meta value, a message taken, a writer count and the generation, as a
// Quit save or an import makes them) and R searches of the archive, and
// prints each time in microseconds, one "save <us>" or "grep <us> <found>
// <text>" a line.
//
//   store_bench DIR [LINES [RUNS]]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "liner/store/store.h"

namespace {

constexpr const char* kWords[] = {"hello", "world", "fidonet", "sysop", "modem",  "ansi",
                                  "door",  "wall",  "liner",   "board", "packet", "node"};

store::Line line_of(int64_t n) {
  store::Line line;
  std::string text = "line " + std::to_string(n);
  for (int w = 0; w < 6; ++w) text += std::string(" ") + kWords[(n * 7 + w * 5) % 12];
  if (text.size() > 60) text.resize(60);
  for (char c : text) line.cells.push_back({static_cast<uint8_t>(c), 7});
  line.author = "Writer " + std::to_string(n % 500);
  line.time = 1700000000 + n * 60;
  return line;
}

int64_t micros_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

bool report(const store::StoreResult& r) {
  if (!r.ok()) std::fprintf(stderr, "store_bench: %s\n", r.message.c_str());
  return r.ok();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: store_bench DIR [LINES [RUNS]]\n");
    return 2;
  }
  std::string path = std::string(argv[1]) + "/" + std::string(store::kStoreName);
  int64_t lines = argc > 2 ? std::atoll(argv[2]) : 100000;
  int runs = argc > 3 ? std::atoi(argv[3]) : 30;
  store::Store db;
  if (!report(store::OpenStore(db, path))) return 1;

  std::optional<std::string> filled;
  if (!report(store::GetMeta(db, "bench_lines", &filled))) return 1;
  int64_t have = filled ? std::atoll(filled->c_str()) : 0;
  if (have < lines) {
    // Filled in units of 5000 lines: as fast as one can, and "bench_lines"
    // tells how far an earlier run got.
    for (int64_t n = have; n < lines;) {
      if (!report(store::BeginUnit(db))) return 1;
      for (int64_t k = 0; k < 5000 && n < lines; ++k, ++n) {
        store::Line line = line_of(n);
        if (!report(store::AddLine(db, line))) return 1;
      }
      if (!report(store::SetMeta(db, "bench_lines", std::to_string(n)))) return 1;
      if (!report(store::CommitUnit(db))) return 1;
    }
  }

  std::vector<store::Writer> writers;
  for (int w = 0; w < 1700; ++w)
    writers.push_back({"Writer " + std::to_string(w), static_cast<uint16_t>(1700 - w)});
  for (int run = 0; run < runs; ++run) {
    auto start = std::chrono::steady_clock::now();
    store::Line line = line_of(lines + run);
    writers[static_cast<size_t>(run % 1700)].lines++;
    bool ok = report(store::BeginUnit(db)) && report(store::AddLine(db, line)) &&
              report(store::SetMeta(db, "files", std::to_string(run))) &&
              report(store::AddTaken(db, {"ibol", "1:2/3 " + std::to_string(run), "W", "t"}, 0)) &&
              report(store::SetWriters(db, writers)) &&
              report(store::BumpGeneration(db, nullptr)) && report(store::CommitUnit(db));
    if (!ok) return 1;
    std::printf("save %lld\n", static_cast<long long>(micros_since(start)));
  }
  const char* greps[] = {"sysop liner", "packet", "line 4242", "zzz"};
  for (int run = 0; run < runs; ++run) {
    store::HistoryFilter filter;
    filter.grep = greps[run % 4];
    std::vector<store::Line> found;
    auto start = std::chrono::steady_clock::now();
    if (!report(store::History(db, filter, found))) return 1;
    std::printf("grep %lld %zu %s\n", static_cast<long long>(micros_since(start)), found.size(),
                greps[run % 4]);
  }
  return 0;
}
