// Indexes the real-world-shaped C# files of the extractor corpus, repeated to a few MB, and
// reports MB/s (of processor time) and the share of the time spent in tree-sitter's own parse.
// The files are indexed one by one (as a repository diff does) and once more joined into one
// large file (not valid C#: usings and file-scoped namespaces then stand mid-file).
//
// Usage: bench_index_csharp [CORPUS_FILE [MEGABYTES]]
//        (default: tests/extract/csharp.txt, run from the top of the source tree; 4 MB)
#include <cstdlib>

#include "index_bench.h"

using namespace index_bench;

namespace {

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

void report(const char* title, const std::vector<SourceFile>& files) {
  std::printf("%s:\n", title);
  print_timings(time_index(files, "csharp", 5), "  ");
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

  std::vector<SourceFile> files;
  SourceFile joined{"bench.cs", {}};
  for (size_t copy = 0; copy < copies; ++copy) {
    for (const std::string& file : originals) {
      files.push_back(SourceFile{"bench.cs", file});
      joined.text += file;
    }
  }
  std::printf("corpus: %s (%zu files, %zu bytes, repeated %zu times)\n", corpus.c_str(),
              originals.size(), original_bytes, copies);
  report("separate files", files);
  report("one joined file", {joined});
  return 0;
}
