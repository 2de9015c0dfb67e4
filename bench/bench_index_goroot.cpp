// Indexes every .go file of the Go toolchain's sources and reports files/s, MB/s and the share
// of the time spent in tree-sitter's own parse, the floor indexing cannot go below, and in the
// Go extractor's walk. Times are CPU time of this process, so that other work on a shared
// machine does not count.
//
// Usage: bench_index_goroot [SOURCE_DIR]   (default: $(go env GOROOT)/src of `go` on the PATH)
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "index/index.h"
#include "parser/go.h"
#include "parser/treesitter.h"

namespace {

namespace fs = std::filesystem;
constexpr int kRuns = 2;

struct SourceFile {
  std::string path;
  std::string text;
};

double cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

std::string default_source_dir() {
  FILE* pipe = popen("go env GOROOT", "r");
  if (!pipe) return {};
  char buffer[4096];
  std::string out;
  while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
  pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out.empty() ? out : out + "/src";
}

std::vector<SourceFile> read_go_files(const fs::path& root) {
  std::vector<SourceFile> files;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); it != fs::end(it);
       it.increment(error)) {
    if (error) break;
    if (!it->is_regular_file(error) || it->path().extension() != ".go") continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    files.push_back(SourceFile{it->path().string(), buffer.str()});
  }
  std::sort(files.begin(), files.end(),
            [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
  return files;
}

// Best time of each pass over kRuns rounds.
struct Timings {
  double index = 1e300, parse = 1e300, extract = 1e300;
};

}  // namespace

int main(int argc, char** argv) {
  std::string root = argc > 1 ? argv[1] : default_source_dir();
  std::vector<SourceFile> files = read_go_files(root);
  if (files.empty()) {
    std::fprintf(stderr, "no .go files under '%s'\n", root.c_str());
    return 1;
  }
  size_t bytes = 0;
  for (const SourceFile& file : files) bytes += file.text.size();

  size_t entities = 0, symbols = 0, failures = 0;
  Timings best;
  for (int run = 0; run < kRuns; ++run) {
    double start = cpu_seconds();
    entities = failures = 0;
    for (const SourceFile& file : files) {
      auto result = parse_single_file(file.text, file.path, "go");
      if (result) entities += result->size();
      else ++failures;
    }
    best.index = std::min(best.index, cpu_seconds() - start);

    double parse = 0, extract = 0;
    symbols = 0;
    for (const SourceFile& file : files) {
      double before_parse = cpu_seconds();
      auto tree = parser::treesitter::parse_tree(file.text, "go", file.path);
      double before_extract = cpu_seconds();
      parse += before_extract - before_parse;
      if (!tree) continue;
      std::vector<parser::SymbolEntry> found;
      parser::go::extract(tree->get(), file.text, found);
      extract += cpu_seconds() - before_extract;
      symbols += found.size();
    }
    best.parse = std::min(best.parse, parse);
    best.extract = std::min(best.extract, extract);
  }

  double megabytes = bytes / 1e6;
  std::printf("sources:           %s\n", root.c_str());
  std::printf("files:             %zu (%.1f MB), %zu entities, %zu failures\n", files.size(),
              megabytes, entities, failures);
  std::printf("index (all):       %.3f s  %.0f files/s  %.2f MB/s\n", best.index,
              files.size() / best.index, megabytes / best.index);
  std::printf("tree-sitter parse: %.3f s  (%.1f%% of indexing)\n", best.parse,
              100 * best.parse / best.index);
  std::printf("Go extractor walk: %.3f s  (%.1f%% of indexing, %.1f%% of the parse), "
              "%zu symbols\n",
              best.extract, 100 * best.extract / best.index, 100 * best.extract / best.parse,
              symbols);
  return failures == 0 ? 0 : 1;
}
