// Indexes the real-world-shaped C# files of the extractor corpus, repeated to a few MB, and
// reports MB/s (of processor time) and the share of the time spent in tree-sitter's own parse.
// The files are indexed one by one (as a repository diff does) and once more joined into one
// large file (not valid C#: usings and file-scoped namespaces then stand mid-file).
//
// Usage: bench_index_csharp [CORPUS_FILE [MEGABYTES]]
//        (default: tests/extract/csharp.txt, run from the top of the source tree; 4 MB)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "index/index.h"
#include "parser/treesitter.h"

namespace {

constexpr int kRuns = 5;

// Processor time of this process rather than wall time: on a machine shared with builds the
// wall clock measures the neighbours as much as the indexing.
double cpu_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// The sources of the corpus cases titled "file: ...".
std::vector<std::string> read_corpus_files(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> files;
  bool in_source = false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("=== ", 0) == 0) {
      in_source = line.rfind("=== file:", 0) == 0;
      if (in_source) files.emplace_back();
    } else if (line == "---") {
      in_source = false;
    } else if (in_source) {
      files.back() += line + "\n";
    }
  }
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

Timings time_files(const std::vector<std::string>& files, size_t& entities, size_t& failures) {
  Timings best;
  for (int run = 0; run < kRuns; ++run) {
    time_pass(best.index, [&] {
      entities = failures = 0;
      for (const std::string& file : files) {
        auto result = parse_single_file(file, "bench.cs", "csharp");
        if (result) entities += result->size();
        else ++failures;
      }
    });
    time_pass(best.extract, [&] {
      for (const std::string& file : files) {
        (void)parser::treesitter::parse_file(file, "csharp", "bench.cs");
      }
    });
    time_pass(best.parse, [&] {
      for (const std::string& file : files) {
        (void)parser::treesitter::parse_tree(file, "csharp", "bench.cs");
      }
    });
  }
  return best;
}

void report(const char* title, const std::vector<std::string>& files) {
  size_t bytes = 0;
  for (const std::string& file : files) bytes += file.size();
  size_t entities = 0, failures = 0;
  Timings best = time_files(files, entities, failures);
  double megabytes = bytes / 1e6;
  std::printf("%s: %zu files (%.1f MB), %zu entities, %zu failures\n", title, files.size(),
              megabytes, entities, failures);
  std::printf("  index (all):       %.3f s  %.2f MB/s\n", best.index, megabytes / best.index);
  std::printf("  parse + extract:   %.3f s  (%.1f%% of indexing)\n", best.extract,
              100 * best.extract / best.index);
  std::printf("  tree-sitter parse: %.3f s  (%.1f%% of indexing)\n", best.parse,
              100 * best.parse / best.index);
}

}  // namespace

int main(int argc, char** argv) {
  std::string corpus = argc > 1 ? argv[1] : "tests/extract/csharp.txt";
  double target_megabytes = argc > 2 ? std::atof(argv[2]) : 4.0;
  std::vector<std::string> originals = read_corpus_files(corpus);
  if (originals.empty()) {
    std::fprintf(stderr, "no \"=== file:\" cases in '%s'\n", corpus.c_str());
    return 1;
  }
  size_t original_bytes = 0;
  for (const std::string& file : originals) original_bytes += file.size();
  size_t copies = std::max<size_t>(1, static_cast<size_t>(target_megabytes * 1e6 / original_bytes));

  std::vector<std::string> files;
  std::string joined;
  for (size_t copy = 0; copy < copies; ++copy) {
    for (const std::string& file : originals) {
      files.push_back(file);
      joined += file;
    }
  }
  std::printf("corpus: %s (%zu files, %zu bytes, repeated %zu times)\n", corpus.c_str(),
              originals.size(), original_bytes, copies);
  report("separate files", files);
  report("one joined file", {joined});
  return 0;
}
