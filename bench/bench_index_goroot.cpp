// Indexes every .go file of the Go toolchain's sources and reports files/s, MB/s and the share
// of the time spent in tree-sitter's own parse, the floor indexing cannot go below, and in the
// Go extractor's walk alone.
//
// Usage: bench_index_goroot [SOURCE_DIR]   (default: $(go env GOROOT)/src of `go` on the PATH)
#include "index_bench.h"
#include "parser/go.h"

using namespace index_bench;

namespace {

constexpr int kRuns = 2;

// Best time of the Go extractor's walk over trees parsed beforehand, outside the clock.
double time_go_walk(const std::vector<SourceFile>& files, size_t& symbols) {
  double best = 1e300;
  for (int run = 0; run < kRuns; ++run) {
    double walk = 0;
    symbols = 0;
    for (const SourceFile& file : files) {
      auto tree = parser::treesitter::parse_tree(file.text, "go", file.path);
      if (!tree) continue;
      std::vector<parser::SymbolEntry> found;
      double start = cpu_seconds();
      parser::go::extract(tree->get(), file.text, found);
      walk += cpu_seconds() - start;
      symbols += found.size();
    }
    best = std::min(best, walk);
  }
  return best;
}

std::string go_sources() {
  std::string goroot = command_output("go env GOROOT");
  return goroot.empty() ? goroot : goroot + "/src";
}

}  // namespace

int main(int argc, char** argv) {
  std::string root = argc > 1 ? argv[1] : go_sources();
  std::vector<SourceFile> files = collect_files(root, has_extension({".go"}));
  if (files.empty()) {
    std::fprintf(stderr, "no .go files under '%s'\n", root.c_str());
    return 1;
  }
  Timings best = time_index(files, "go", kRuns);
  size_t symbols = 0;
  double walk = time_go_walk(files, symbols);
  std::printf("sources:           %s\n", root.c_str());
  print_timings(best);
  std::printf("Go extractor walk: %.3f s  (%.1f%% of indexing, %.1f%% of the parse), "
              "%zu symbols\n",
              walk, 100 * walk / best.index, 100 * walk / best.parse, symbols);
  return best.failures == 0 ? 0 : 1;
}
