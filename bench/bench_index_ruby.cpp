// Indexes every Ruby file of the Ruby library and reports files/s, MB/s and the share of the
// processor time spent in tree-sitter's own parse, the floor indexing cannot go below.
//
// Usage: bench_index_ruby [ROOT]   (default: /usr/lib/ruby, the standard library and its gems)
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "index/index.h"
#include "parser/treesitter.h"

namespace {

namespace fs = std::filesystem;
constexpr int kRuns = 5;
constexpr const char* kDefaultRoot = "/usr/lib/ruby";

struct SourceFile {
  std::string path;
  std::string text;
};

// Processor time of this process rather than wall time: on a shared machine the time spent
// waiting for a core would otherwise be counted as indexing.
double cpu_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

bool is_ruby_file(const fs::path& path) {
  std::string extension = path.extension().string();
  return extension == ".rb" || extension == ".rake" || extension == ".gemspec";
}

std::vector<SourceFile> read_ruby_files(const fs::path& root) {
  std::vector<SourceFile> files;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); it != fs::end(it);
       it.increment(error)) {
    if (error) break;
    if (!it->is_regular_file(error) || !is_ruby_file(it->path())) continue;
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

}  // namespace

int main(int argc, char** argv) {
  std::string root = argc > 1 ? argv[1] : kDefaultRoot;
  std::vector<SourceFile> files = read_ruby_files(root);
  if (files.empty()) {
    std::fprintf(stderr, "no Ruby files under '%s'\n", root.c_str());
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
        auto result = parse_single_file(file.text, file.path, "ruby");
        if (result) entities += result->size();
        else ++failures;
      }
    });
    time_pass(best.extract, [&] {
      for (const SourceFile& file : files) {
        (void)parser::treesitter::parse_file(file.text, "ruby", file.path);
      }
    });
    time_pass(best.parse, [&] {
      for (const SourceFile& file : files) {
        (void)parser::treesitter::parse_tree(file.text, "ruby", file.path);
      }
    });
  }

  double megabytes = bytes / 1e6;
  std::printf("root:              %s\n", root.c_str());
  std::printf("files:             %zu (%.1f MB), %zu entities, %zu failures\n", files.size(),
              megabytes, entities, failures);
  std::printf("index (all):       %.3f s cpu  %.0f files/s  %.2f MB/s\n", best.index,
              files.size() / best.index, megabytes / best.index);
  std::printf("parse + extract:   %.3f s  (%.1f%% of indexing)\n", best.extract,
              100 * best.extract / best.index);
  std::printf("tree-sitter parse: %.3f s  (%.1f%% of indexing)\n", best.parse,
              100 * best.parse / best.index);
  return failures == 0 ? 0 : 1;
}
