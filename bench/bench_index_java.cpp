// Indexes every .java file under a directory (the JDK's own sources serve) and reports files/s,
// MB/s and the share of the time spent in tree-sitter's own parse, the floor indexing cannot go
// below. Then indexes each file again spoiled (NUL bytes, invalid UTF-8, cut short, bytes
// overwritten) and reports the slowest spoiled file: bad input must stay as cheap as good.
//
// Usage: bench_index_java DIR   (e.g. java.base unpacked from the JDK's lib/src.zip)
#include <cstdint>

#include "index_bench.h"

using namespace index_bench;

namespace {

// A fixed pseudo-random sequence, so that every run spoils the files alike.
struct Noise {
  uint32_t state = 12345;
  uint32_t next() {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  }
};

std::string spoil(const std::string& text, int how, Noise& noise) {
  std::string spoiled = text;
  if (spoiled.empty()) return spoiled;
  constexpr char kBadBytes[] = {'\0', '\xff', '\xc0', '\x80', '\xed', '\xf8'};
  switch (how) {
    case 0:  // NUL bytes
      for (int i = 0; i < 20; ++i) spoiled.insert(noise.next() % spoiled.size(), 1, '\0');
      break;
    case 1:  // invalid UTF-8
      for (int i = 0; i < 20; ++i) {
        spoiled.insert(noise.next() % spoiled.size(), 1, kBadBytes[noise.next() % 6]);
      }
      break;
    case 2:  // cut short, often inside a declaration
      spoiled.resize(noise.next() % spoiled.size());
      break;
    default:  // bytes overwritten
      for (int i = 0; i < 50; ++i) spoiled[noise.next() % spoiled.size()] = char(noise.next());
  }
  return spoiled;
}

struct SpoiledRun {
  size_t files = 0, failures = 0;
  double slowest = 0;
  std::string slowest_path;
};

SpoiledRun index_spoiled(const std::vector<SourceFile>& files) {
  Noise noise;
  SpoiledRun run;
  for (const SourceFile& file : files) {
    for (int how = 0; how < 4; ++how) {
      std::string spoiled = spoil(file.text, how, noise);
      double start = cpu_seconds();
      if (!parse_single_file(spoiled, file.path, "java")) ++run.failures;
      double taken = cpu_seconds() - start;
      ++run.files;
      if (taken > run.slowest) run.slowest = taken, run.slowest_path = file.path;
    }
  }
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_index_java DIR\n");
    return 2;
  }
  std::vector<SourceFile> files = collect_files(argv[1], has_extension({".java"}));
  if (files.empty()) {
    std::fprintf(stderr, "no .java files under '%s'\n", argv[1]);
    return 1;
  }
  Timings best = time_index(files, "java", 3);
  SpoiledRun spoiled = index_spoiled(files);
  std::printf("sources:           %s\n", argv[1]);
  print_timings(best);
  std::printf("spoiled files:     %zu indexed, %zu failures, slowest %.3f s (%s)\n", spoiled.files,
              spoiled.failures, spoiled.slowest, spoiled.slowest_path.c_str());
  return best.failures == 0 && spoiled.failures == 0 ? 0 : 1;
}
