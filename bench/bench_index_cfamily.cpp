// Indexes C and C++ corpora and reports, per language, MB/s and the share of the time spent
// in tree-sitter's own parse; then times two large generated C files (a 5 MB table of
// initialisers and a header of 20,000 prototypes), which must index within a few seconds.
//
// Usage: bench_index_cfamily [C_DIR [CPP_DIR]]
//   C_DIR:   every .c and .h file below it is indexed as C   (default /usr/include, without
//            its c++ folder)
//   CPP_DIR: every file below it is indexed as C++           (default the newest
//            /usr/include/c++/<version>)
#include "index_bench.h"

using namespace index_bench;

namespace {

fs::path newest_cpp_library() {
  fs::path newest;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/usr/include/c++", error)) {
    if (newest.empty() || entry.path().filename().string() > newest.filename().string()) {
      newest = entry.path();
    }
  }
  return newest;
}

Timings report(const char* title, const std::vector<SourceFile>& files,
               const std::string& language, int runs) {
  Timings t = time_index(files, language, runs, Passes::index_and_parse);
  std::printf("%-22s %5zu files %7.1f MB %8zu entities %zu failures | index %7.3f s "
              "%6.2f MB/s | parse %5.1f%%\n",
              title, t.files, megabytes(t), t.entities, t.failures, t.index,
              megabytes(t) / t.index, 100 * t.parse / t.index);
  return t;
}

// static const int table[] = { 0, 1, 2, ... }; rows of 16 numbers until `bytes` is reached.
std::string initialiser_table(size_t bytes) {
  std::string text = "static const int table[] = {\n";
  int value = 0;
  while (text.size() < bytes) {
    for (int column = 0; column < 16; ++column) text += std::to_string(value++) + ", ";
    text += "\n";
  }
  text += "};\n";
  return text;
}

std::string prototype_header(int count) {
  std::string text = "#ifndef GENERATED_H\n#define GENERATED_H\n";
  for (int i = 0; i < count; ++i) {
    text += "extern int generated_function_" + std::to_string(i) +
            "(const char *name, unsigned long size, struct context *ctx);\n";
  }
  text += "#endif\n";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path c_root = argc > 1 ? fs::path(argv[1]) : fs::path("/usr/include");
  fs::path cpp_root = argc > 2 ? fs::path(argv[2]) : newest_cpp_library();
  // The C++ library below /usr/include is not C.
  std::vector<SourceFile> c_files =
      collect_files(c_root, has_extension({".c", ".h"}),
                    [](const fs::path& p) { return p == "/usr/include/c++"; });
  std::vector<SourceFile> cpp_files = collect_files(cpp_root, [](const fs::path&) { return true; });
  if (c_files.empty() || cpp_files.empty()) {
    std::fprintf(stderr, "no C files under '%s' or no C++ files under '%s'\n",
                 c_root.c_str(), cpp_root.c_str());
    return 1;
  }
  std::printf("C corpus:   %s\nC++ corpus: %s\n", c_root.c_str(), cpp_root.c_str());
  Timings c_times = report("c", c_files, "c", 3);
  Timings cpp_times = report("cpp", cpp_files, "cpp", 3);
  report("c: 5 MB initialisers", {{"table.c", initialiser_table(5'000'000)}}, "c", 1);
  report("c: 20,000 prototypes", {{"prototypes.h", prototype_header(20'000)}}, "c", 1);
  return c_times.failures + cpp_times.failures == 0 ? 0 : 1;
}
