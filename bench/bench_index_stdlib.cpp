// Indexes every .py file of a Python standard library and reports files/s, MB/s and the share
// of the time spent in tree-sitter's own parse, the floor indexing cannot go below.
//
// Usage: bench_index_stdlib [STDLIB_DIR]   (default: the stdlib of `python3` on the PATH)
#include "index_bench.h"

using namespace index_bench;

int main(int argc, char** argv) {
  std::string root = argc > 1 ? argv[1]
                              : command_output("python3 -c 'import sysconfig; "
                                               "print(sysconfig.get_paths()[\"stdlib\"])'");
  // Installed third-party packages live inside the stdlib directory but are not part of it.
  std::vector<SourceFile> files = collect_files(
      root, has_extension({".py"}), [](const fs::path& p) { return p.filename() == "site-packages"; });
  if (files.empty()) {
    std::fprintf(stderr, "no .py files under '%s'\n", root.c_str());
    return 1;
  }
  Timings best = time_index(files, "python", 3);
  std::printf("stdlib:            %s\n", root.c_str());
  print_timings(best);
  return best.failures == 0 ? 0 : 1;
}
