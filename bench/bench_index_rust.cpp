// Indexes every .rs file under a directory of crate sources and reports MB/s and the share of
// the time spent in tree-sitter's own parse; then times generated worst cases of the rule that
// parses macro arguments again: invocations nested as deep as the walk allows around a large
// body, and a file of 1 MB made of small invocations.
//
// Usage: bench_index_rust [CRATES_DIR]   (default: cargo's unpacked registry sources)
#include <cstdlib>

#include "index_bench.h"

using namespace index_bench;

namespace {

constexpr int kRuns = 3;

std::string default_crates_dir() {
  const char* cargo_home = std::getenv("CARGO_HOME");
  const char* home = std::getenv("HOME");
  if (cargo_home) return std::string(cargo_home) + "/registry/src";
  return std::string(home ? home : ".") + "/.cargo/registry/src";
}

int bench_corpus(const std::string& root) {
  std::vector<SourceFile> files = collect_files(root, has_extension({".rs"}));
  if (files.empty()) {
    std::fprintf(stderr, "no .rs files under '%s'\n", root.c_str());
    return 1;
  }
  Timings best = time_index(files, "rust", kRuns);
  std::printf("crates:            %s\n", root.c_str());
  print_timings(best);
  return best.failures == 0 ? 0 : 1;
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

void bench_generated(const char* label, std::string text) {
  Timings t = time_index({{"generated.rs", std::move(text)}}, "rust", kRuns, Passes::index_and_parse);
  std::printf("%-34s %7.2f MB  %8zu entities  index %.3f s  (file parse alone %.3f s)\n", label,
              megabytes(t), t.entities, t.index, t.parse);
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
