// Indexes C and C++ corpora and reports, per language, MB/s and the share of the time spent
// in tree-sitter's own parse; then times two large generated C files (a 5 MB table of
// initialisers and a header of 20,000 prototypes), which must index within a few seconds.
// Times are the process's CPU time, so that a busy machine does not blur them.
//
// Usage: bench_index_cfamily [C_DIR [CPP_DIR]]
//   C_DIR:   every .c and .h file below it is indexed as C   (default /usr/include, without
//            its c++ folder)
//   CPP_DIR: every file below it is indexed as C++           (default the newest
//            /usr/include/c++/<version>)
#include <algorithm>
#include <ctime>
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

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// `skip` is a folder not to descend into (the C++ library below /usr/include).
template <typename Wanted>
std::vector<SourceFile> read_files(const fs::path& root, const fs::path& skip, Wanted&& wanted) {
  std::vector<SourceFile> files;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); it != fs::end(it);
       it.increment(error)) {
    if (error) break;
    if (!skip.empty() && it->path() == skip) {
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

// Best time of each pass over kRuns rounds; the passes take turns within a round, so that a
// busy neighbour or a cold cache weighs on all of them alike.
struct Timings {
  double index = 1e300, parse = 1e300;
  size_t entities = 0, failures = 0;
};

template <typename Pass>
void time_pass(double& best, Pass&& pass) {
  double start = cpu_seconds();
  pass();
  best = std::min(best, cpu_seconds() - start);
}

Timings time_corpus(const std::vector<SourceFile>& files, const std::string& language,
                    int runs) {
  Timings best;
  for (int run = 0; run < runs; ++run) {
    time_pass(best.index, [&] {
      best.entities = best.failures = 0;
      for (const SourceFile& file : files) {
        auto result = parse_single_file(file.text, file.path, language);
        if (result) best.entities += result->size();
        else ++best.failures;
      }
    });
    time_pass(best.parse, [&] {
      for (const SourceFile& file : files) {
        (void)parser::treesitter::parse_tree(file.text, language, file.path);
      }
    });
  }
  return best;
}

void report(const char* title, const std::vector<SourceFile>& files, const Timings& t) {
  size_t bytes = 0;
  for (const SourceFile& file : files) bytes += file.text.size();
  double megabytes = bytes / 1e6;
  std::printf("%-22s %5zu files %7.1f MB %8zu entities %zu failures | index %7.3f s "
              "%6.2f MB/s | parse %5.1f%%\n",
              title, files.size(), megabytes, t.entities, t.failures, t.index,
              megabytes / t.index, 100 * t.parse / t.index);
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
  auto is_c = [](const fs::path& p) { return p.extension() == ".c" || p.extension() == ".h"; };
  auto any_file = [](const fs::path&) { return true; };
  std::vector<SourceFile> c_files = read_files(c_root, "/usr/include/c++", is_c);
  std::vector<SourceFile> cpp_files = read_files(cpp_root, {}, any_file);
  if (c_files.empty() || cpp_files.empty()) {
    std::fprintf(stderr, "no C files under '%s' or no C++ files under '%s'\n",
                 c_root.c_str(), cpp_root.c_str());
    return 1;
  }
  std::printf("C corpus:   %s\nC++ corpus: %s\n", c_root.c_str(), cpp_root.c_str());
  Timings c_times = time_corpus(c_files, "c", kRuns);
  report("c", c_files, c_times);
  Timings cpp_times = time_corpus(cpp_files, "cpp", kRuns);
  report("cpp", cpp_files, cpp_times);

  std::vector<SourceFile> table{{"table.c", initialiser_table(5'000'000)}};
  report("c: 5 MB initialisers", table, time_corpus(table, "c", 1));
  std::vector<SourceFile> header{{"prototypes.h", prototype_header(20'000)}};
  report("c: 20,000 prototypes", header, time_corpus(header, "c", 1));
  return c_times.failures + cpp_times.failures == 0 ? 0 : 1;
}
