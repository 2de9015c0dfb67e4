// Indexes every .rs file under a directory of crate sources and reports MB/s and the share of
// the time spent in tree-sitter's own parse; then times generated worst cases of the rule that
// parses macro arguments again: invocations nested as deep as the walk allows around a large
// body, and a file of 1 MB made of small invocations.
//
// Times are CPU time of the process, best of three.
//
// Usage: bench_index_rust [CRATES_DIR]   (default: cargo's unpacked registry sources)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

constexpr int kRuns = 3;

struct SourceFile {
  std::string path;
  std::string text;
};

// Process CPU time rather than wall time: the machine is shared, and a neighbour's load would
// otherwise be counted as ours.
double cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

std::string default_crates_dir() {
  const char* cargo_home = std::getenv("CARGO_HOME");
  const char* home = std::getenv("HOME");
  if (cargo_home) return std::string(cargo_home) + "/registry/src";
  return std::string(home ? home : ".") + "/.cargo/registry/src";
}

std::vector<SourceFile> read_rust_files(const fs::path& root) {
  std::vector<SourceFile> files;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); it != fs::end(it);
       it.increment(error)) {
    if (error) break;
    if (!it->is_regular_file(error) || it->path().extension() != ".rs") continue;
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

int bench_corpus(const std::string& root) {
  std::vector<SourceFile> files = read_rust_files(root);
  if (files.empty()) {
    std::fprintf(stderr, "no .rs files under '%s'\n", root.c_str());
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
        auto result = parse_single_file(file.text, file.path, "rust");
        if (result) entities += result->size();
        else ++failures;
      }
    });
    time_pass(best.extract, [&] {
      for (const SourceFile& file : files) {
        (void)parser::treesitter::parse_file(file.text, "rust", file.path);
      }
    });
    time_pass(best.parse, [&] {
      for (const SourceFile& file : files) {
        (void)parser::treesitter::parse_tree(file.text, "rust", file.path);
      }
    });
  }
  double megabytes = bytes / 1e6;
  std::printf("crates:            %s\n", root.c_str());
  std::printf("files:             %zu (%.1f MB), %zu entities, %zu failures\n", files.size(),
              megabytes, entities, failures);
  std::printf("index (all):       %.3f s  %.0f files/s  %.2f MB/s\n", best.index,
              files.size() / best.index, megabytes / best.index);
  std::printf("parse + extract:   %.3f s  (%.1f%% of indexing)\n", best.extract,
              100 * best.extract / best.index);
  std::printf("tree-sitter parse: %.3f s  (%.1f%% of indexing)\n", best.parse,
              100 * best.parse / best.index);
  return failures == 0 ? 0 : 1;
}

// A body of small functions, `count` of them, one per line.
std::string function_lines(size_t count, const char* prefix) {
  std::string body;
  for (size_t i = 0; i < count; ++i) {
    body += "fn " + std::string(prefix) + std::to_string(i) + "(x: u32) -> u32 { x + 1 }\n";
  }
  return body;
}

// Invocations nested `levels` deep around a body of small functions.
std::string nested_macros(int levels, size_t functions) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += "wrap! {\n";
  text += function_lines(functions, "f");
  for (int i = 0; i < levels; ++i) text += "}\n";
  return text;
}

// About `bytes` of small invocations: items wrapped one by one, and expression macros in
// function bodies, as log and format calls are in real code.
std::string many_small_macros(size_t bytes) {
  std::string text;
  for (size_t i = 0; text.size() < bytes; ++i) {
    std::string n = std::to_string(i);
    text += "item! { fn g" + n + "() {} }\n";
    text += "fn h" + n + "(v: &[u8]) {\n    println!(\"{} {}\", v.len(), " + n +
            ");\n    assert_eq!(v[0], vec![1, 2][0]);\n}\n";
  }
  return text;
}

void bench_generated(const char* label, const std::string& text) {
  double best = 1e300;
  size_t entities = 0;
  for (int run = 0; run < kRuns; ++run) {
    double start = cpu_seconds();
    auto result = parse_single_file(text, "generated.rs", "rust");
    best = std::min(best, cpu_seconds() - start);
    entities = result ? result->size() : 0;
  }
  double parse = 1e300;
  for (int run = 0; run < kRuns; ++run) {
    double start = cpu_seconds();
    (void)parser::treesitter::parse_tree(text, "rust", "generated.rs");
    parse = std::min(parse, cpu_seconds() - start);
  }
  std::printf("%-34s %7.2f MB  %8zu entities  index %.3f s  (file parse alone %.3f s)\n", label,
              text.size() / 1e6, entities, best, parse);
}

}  // namespace

int main(int argc, char** argv) {
  std::string root = argc > 1 ? argv[1] : default_crates_dir();
  int status = bench_corpus(root);
  std::printf("\nmacro worst cases:\n");
  // 74 levels is the deepest nesting whose innermost argument the walk still reaches.
  bench_generated("74 nested invocations, 1 fn", nested_macros(74, 1));
  bench_generated("74 nested invocations, 2,000 fns", nested_macros(74, 2000));
  bench_generated("74 nested invocations, 20,000 fns", nested_macros(74, 20000));
  bench_generated("8 nested invocations, 20,000 fns", nested_macros(8, 20000));
  bench_generated("1 MB of small invocations", many_small_macros(1 << 20));
  return status;
}
