// What the indexing benches share: reading a corpus, timing in CPU seconds best of N, and the
// parse-alone versus full-index figures they print.
#pragma once

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "index/index.h"
#include "parser/treesitter.h"

namespace index_bench {

namespace fs = std::filesystem;

struct SourceFile {
  std::string path;
  std::string text;
};

// Processor time of this process rather than wall time: the machine is shared, and a
// neighbour's load would otherwise be counted as ours.
inline double cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// The first line a shell command prints, used to ask a toolchain where its sources are.
inline std::string command_output(const char* command) {
  FILE* pipe = popen(command, "r");
  if (!pipe) return {};
  char buffer[4096];
  std::string out;
  while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
  pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

using PathTest = std::function<bool(const fs::path&)>;

// Every wanted file below `root`, sorted by path so that runs are comparable; directories
// `skip_directory` accepts are not entered. Unreadable parts of the tree end the walk quietly.
inline std::vector<SourceFile> collect_files(const fs::path& root, const PathTest& wanted,
                                             const PathTest& skip_directory = nullptr) {
  std::vector<SourceFile> files;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); it != fs::end(it);
       it.increment(error)) {
    if (error) break;
    if (skip_directory && it->is_directory(error) && skip_directory(it->path())) {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file(error) || !wanted(it->path())) continue;
    files.push_back(SourceFile{it->path().string(), read_file(it->path())});
  }
  std::sort(files.begin(), files.end(),
            [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
  return files;
}

inline PathTest has_extension(std::vector<std::string> extensions) {
  return [extensions = std::move(extensions)](const fs::path& path) {
    return std::find(extensions.begin(), extensions.end(), path.extension().string()) !=
           extensions.end();
  };
}

inline size_t total_bytes(const std::vector<SourceFile>& files) {
  size_t bytes = 0;
  for (const SourceFile& file : files) bytes += file.text.size();
  return bytes;
}

template <typename Pass>
void time_pass(double& best, Pass&& pass) {
  double start = cpu_seconds();
  pass();
  best = std::min(best, cpu_seconds() - start);
}

// Best CPU seconds of `runs` calls.
template <typename Run>
double best_of(int runs, Run&& run) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) time_pass(best, run);
  return best;
}

// Best time of each pass: the whole index, tree-sitter's parse with the extractor's walk, and
// the parse alone, the floor indexing cannot go below. `extract` stays 0 when not measured.
struct Timings {
  double index = 1e300, extract = 0, parse = 1e300;
  size_t files = 0, bytes = 0, entities = 0, failures = 0;
};

enum class Passes { index_and_parse, index_extract_and_parse };

// The passes take turns within a round, so that a busy neighbour or a cold cache weighs on all
// of them alike.
inline Timings time_index(const std::vector<SourceFile>& files, const std::string& language,
                          int runs, Passes passes = Passes::index_extract_and_parse) {
  Timings best;
  best.files = files.size();
  best.bytes = total_bytes(files);
  double extract = 1e300;
  for (int run = 0; run < runs; ++run) {
    time_pass(best.index, [&] {
      best.entities = best.failures = 0;
      for (const SourceFile& file : files) {
        auto result = parse_single_file(file.text, file.path, language);
        if (result) best.entities += result->size();
        else ++best.failures;
      }
    });
    if (passes == Passes::index_extract_and_parse) {
      time_pass(extract, [&] {
        for (const SourceFile& file : files) {
          (void)parser::treesitter::parse_file(file.text, language, file.path);
        }
      });
    }
    time_pass(best.parse, [&] {
      for (const SourceFile& file : files) {
        (void)parser::treesitter::parse_tree(file.text, language, file.path);
      }
    });
  }
  if (passes == Passes::index_extract_and_parse) best.extract = extract;
  return best;
}

inline double megabytes(const Timings& t) { return t.bytes / 1e6; }

// The figures every corpus bench prints, each line led by `indent`.
inline void print_timings(const Timings& t, const char* indent = "") {
  std::printf("%sfiles:             %zu (%.1f MB), %zu entities, %zu failures\n", indent, t.files,
              megabytes(t), t.entities, t.failures);
  std::printf("%sindex (all):       %.3f s  %.0f files/s  %.2f MB/s\n", indent, t.index,
              t.files / t.index, megabytes(t) / t.index);
  if (t.extract > 0) {
    std::printf("%sparse + extract:   %.3f s  (%.1f%% of indexing)\n", indent, t.extract,
                100 * t.extract / t.index);
    std::printf("%stree-sitter parse: %.3f s  (%.1f%% of indexing; extraction %.1f%%)\n", indent,
                t.parse, 100 * t.parse / t.index, 100 * (t.extract - t.parse) / t.index);
  } else {
    std::printf("%stree-sitter parse: %.3f s  (%.1f%% of indexing)\n", indent, t.parse,
                100 * t.parse / t.index);
  }
}

}  // namespace index_bench
