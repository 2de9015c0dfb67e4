// Indexes every .py file of a Python standard library and reports files/s, MB/s and the share
// of the time spent in tree-sitter's own parse, the floor indexing cannot go below.
//
// Usage: bench_index_stdlib [STDLIB_DIR]   (default: the stdlib of `python3` on the PATH)
#include <algorithm>
#include <chrono>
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
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 3;

struct SourceFile {
  std::string path;
  std::string text;
};

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string default_stdlib() {
  FILE* pipe = popen("python3 -c 'import sysconfig; print(sysconfig.get_paths()[\"stdlib\"])'",
                     "r");
  if (!pipe) return {};
  char buffer[4096];
  std::string out;
  while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
  pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::vector<SourceFile> read_python_files(const fs::path& root) {
  std::vector<SourceFile> files;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); it != fs::end(it);
       it.increment(error)) {
    if (error) break;
    // Installed third-party packages live inside the stdlib directory but are not part of it.
    if (it->is_directory(error) && it->path().filename() == "site-packages") {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file(error) || it->path().extension() != ".py") continue;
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
  Clock::time_point start = Clock::now();
  pass();
  best = std::min(best, seconds_since(start));
}

}  // namespace

int main(int argc, char** argv) {
  std::string root = argc > 1 ? argv[1] : default_stdlib();
  std::vector<SourceFile> files = read_python_files(root);
  if (files.empty()) {
    std::fprintf(stderr, "no .py files under '%s'\n", root.c_str());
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
        auto result = parse_single_file(file.text, file.path, "python");
        if (result) entities += result->size();
        else ++failures;
      }
    });
    time_pass(best.extract, [&] {
      for (const SourceFile& file : files) {
        (void)parser::treesitter::parse_file(file.text, "python", file.path);
      }
    });
    time_pass(best.parse, [&] {
      for (const SourceFile& file : files) {
        (void)parser::treesitter::parse_tree(file.text, "python", file.path);
      }
    });
  }
  double index_time = best.index, extract_time = best.extract, parse_time = best.parse;

  double megabytes = bytes / 1e6;
  std::printf("stdlib:            %s\n", root.c_str());
  std::printf("files:             %zu (%.1f MB), %zu entities, %zu failures\n", files.size(),
              megabytes, entities, failures);
  std::printf("index (all):       %.3f s  %.0f files/s  %.2f MB/s\n", index_time,
              files.size() / index_time, megabytes / index_time);
  std::printf("parse + extract:   %.3f s  (%.1f%% of indexing)\n", extract_time,
              100 * extract_time / index_time);
  std::printf("tree-sitter parse: %.3f s  (%.1f%% of indexing)\n", parse_time,
              100 * parse_time / index_time);
  return failures == 0 ? 0 : 1;
}
