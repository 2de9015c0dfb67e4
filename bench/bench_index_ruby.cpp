// Indexes every Ruby file of the Ruby library and reports files/s, MB/s and the share of the
// processor time spent in tree-sitter's own parse, the floor indexing cannot go below.
//
// Usage: bench_index_ruby [ROOT]   (default: /usr/lib/ruby, the standard library and its gems)
#include "index_bench.h"

using namespace index_bench;

int main(int argc, char** argv) {
  std::string root = argc > 1 ? argv[1] : "/usr/lib/ruby";
  std::vector<SourceFile> files = collect_files(root, has_extension({".rb", ".rake", ".gemspec"}));
  if (files.empty()) {
    std::fprintf(stderr, "no Ruby files under '%s'\n", root.c_str());
    return 1;
  }
  Timings best = time_index(files, "ruby", 5);
  std::printf("root:              %s\n", root.c_str());
  print_timings(best);
  return best.failures == 0 ? 0 : 1;
}
