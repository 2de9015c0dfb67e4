// Indexes every .java file under a directory (the JDK's own sources serve) and reports files/s,
// MB/s and the share of the time spent in tree-sitter's own parse, the floor indexing cannot go
// below. Then indexes each file again spoiled (NUL bytes, invalid UTF-8, cut short, bytes
// overwritten) and reports the slowest spoiled file: bad input must stay as cheap as good.
//
// Times are the process's CPU time, not wall time, so that neighbours sharing the cores do not
// weigh on the figures.
//
// Usage: bench_index_java DIR   (e.g. java.base unpacked from the JDK's lib/src.zip)
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "index/index.h"
#include "parser/treesitter.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 3;

struct SourceFile {
  std::string path;
  std::string text;
};

double cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

std::vector<SourceFile> read_java_files(const fs::path& root) {
  std::vector<SourceFile> files;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); it != fs::end(it);
       it.increment(error)) {
    if (error) break;
    if (!it->is_regular_file(error) || it->path().extension() != ".java") continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    files.push_back(SourceFile{it->path().string(), buffer.str()});
  }
  std::sort(files.begin(), files.end(),
            [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
  return files;
}

// Best time of each pass over kRuns rounds; the passes take turns within a round, so that a
// busy neighbour or a cold cache weighs on all of them alike.
struct Timings {
  double index = 1e300, extract = 1e300, parse = 1e300;
};

template <typename Pass>
void time_pass(double& best, Pass&& pass) {
  double start = cpu_seconds();
  pass();
  best = std::min(best, cpu_seconds() - start);
}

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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_index_java DIR\n");
    return 2;
  }
  std::vector<SourceFile> files = read_java_files(argv[1]);
  if (files.empty()) {
    std::fprintf(stderr, "no .java files under '%s'\n", argv[1]);
    return 1;
  }
  size_t bytes = 0;
  for (const SourceFile& file : files) bytes += file.text.size();

  size_t entities = 0, failures = 0;
  Timings best;
  for (int run = 0; run < kRuns; ++run) {
    time_pass(best.index, [&] {
      entities = failures = 0;
      for (const SourceFile& file : files) {
        auto result = parse_single_file(file.text, file.path, "java");
        if (result) entities += result->size();
        else ++failures;
      }
    });
    time_pass(best.extract, [&] {
      for (const SourceFile& file : files) {
        (void)parser::treesitter::parse_file(file.text, "java", file.path);
      }
    });
    time_pass(best.parse, [&] {
      for (const SourceFile& file : files) {
        (void)parser::treesitter::parse_tree(file.text, "java", file.path);
      }
    });
  }

  Noise noise;
  size_t spoiled_files = 0, spoiled_failures = 0;
  double slowest = 0;
  std::string slowest_path;
  for (const SourceFile& file : files) {
    for (int how = 0; how < 4; ++how) {
      std::string spoiled = spoil(file.text, how, noise);
      double start = cpu_seconds();
      if (!parse_single_file(spoiled, file.path, "java")) ++spoiled_failures;
      double taken = cpu_seconds() - start;
      ++spoiled_files;
      if (taken > slowest) slowest = taken, slowest_path = file.path;
    }
  }

  double megabytes = bytes / 1e6;
  std::printf("sources:           %s\n", argv[1]);
  std::printf("files:             %zu (%.1f MB), %zu entities, %zu failures\n", files.size(),
              megabytes, entities, failures);
  std::printf("index (all):       %.3f s  %.0f files/s  %.2f MB/s\n", best.index,
              files.size() / best.index, megabytes / best.index);
  std::printf("parse + extract:   %.3f s  (%.1f%% of indexing)\n", best.extract,
              100 * best.extract / best.index);
  std::printf("tree-sitter parse: %.3f s  (%.1f%% of indexing)\n", best.parse,
              100 * best.parse / best.index);
  std::printf("spoiled files:     %zu indexed, %zu failures, slowest %.3f s (%s)\n", spoiled_files,
              spoiled_failures, slowest, slowest_path.c_str());
  return failures == 0 && spoiled_failures == 0 ? 0 : 1;
}
