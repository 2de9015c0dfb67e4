// Times diff_files' pipeline on a generated 3,000+ line Python module pair and the share of it
// spent indexing; also the output document for the same pair.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "drivers/diff.h"
#include "index/index.h"
#include "output/output.h"

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed wall time since `start` in milliseconds, as a fraction so short phases still register.
double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One version of the module: classes of methods and free functions; version 1 renames every
// tenth function, changes every seventh body and re-indents comments here and there.
std::string python_module(int version) {
  std::string text = "\"\"\"Generated module.\"\"\"\nimport os\nimport sys\n\nLIMIT = " +
                     std::to_string(10 + version) + "\n\n\n";
  for (int c = 0; c < 60; ++c) {
    text += "class Service" + std::to_string(c) + ":\n";
    for (int m = 0; m < 8; ++m) {
      text += "    def handle_" + std::to_string(m) + "(self, request, timeout=" +
              std::to_string(m + (version && m == 3 ? 1 : 0)) + "):\n";
      // Version 1 adds a comment line where (c + m) % 5 == 0, e.g. c = 2, m = 3, which shifts
      // later lines without changing code.
      if (version && (c + m) % 5 == 0) text += "        # checked upstream\n";
      text += "        value = request.get('" + std::to_string(m) + "')\n";
      // (c * m) % 7 == 0 holds for all of class 0, for every handle_0 and for all of Service7, so
      // those bodies change in version 1.
      text += "        return value * " + std::to_string((version && (c * m) % 7 == 0) ? m + 1 : m) + "\n\n";
    }
    text += "\n";
  }
  for (int f = 0; f < 300; ++f) {
    // Every tenth function is renamed in version 1, 30 of the 300, which the matcher sees as
    // removals plus additions.
    std::string name = (version && f % 10 == 0 ? "process_item_" : "handle_item_") + std::to_string(f);
    // Each function adds five lines; with 34 lines per class the old side comes to 7 + 2040 + 1500
    // = 3547 lines.
    text += "def " + name + "(item):\n    total = item + " + std::to_string(f) + "\n    return total\n\n\n";
  }
  return text;
}

}  // namespace

int main() {
  char dir_template[] = "/tmp/quarn-bench-files-XXXXXX";
  const char* dir = mkdtemp(dir_template);
  // mkdtemp returns null when the directory cannot be made; nothing is written then.
  if (!dir) return 1;
  std::string old_path = std::string(dir) + "/old.py", new_path = std::string(dir) + "/new.py";
  std::string old_text = python_module(0), new_text = python_module(1);
  // The temporary stream closes at the end of the statement, so the file is complete before
  // compute_file_diff reads it.
  std::ofstream(old_path) << old_text;
  std::ofstream(new_path) << new_text;

  constexpr int kRuns = 5;
  // Each figure keeps the minimum over kRuns runs, so it starts from a value any run beats.
  double best_total = 1e300, best_index = 1e300, best_output = 1e300;
  size_t diffs = 0;
  for (int run = 0; run < kRuns; ++run) {
    Clock::time_point start = Clock::now();
    DiffOptions options;
    options.keep_sources = true;
    Result<DiffResult> result = compute_file_diff(old_path, new_path, options);
    if (!result) {
      std::fprintf(stderr, "%s\n", result.error().c_str());
      return 1;
    }
    // The output time is also part of best_total, which is why it is printed as a share of it.
    Clock::time_point output_start = Clock::now();
    std::string json = diff_output_to_json(DiffOutput::from_result(*result, kWithContext, kContextLines));
    best_output = std::min(best_output, ms_since(output_start));
    best_total = std::min(best_total, ms_since(start));
    diffs = result->diffs.size();

    // Indexing is timed on the in-memory texts, outside best_total; its results are discarded,
    // only the time counts.
    start = Clock::now();
    Result<std::vector<Entity>> old_entities = parse_single_file(old_text, new_path, "python");
    Result<std::vector<Entity>> new_entities = parse_single_file(new_text, new_path, "python");
    best_index = std::min(best_index, ms_since(start));
  }
  unlink(old_path.c_str());
  unlink(new_path.c_str());
  // rmdir only removes an empty directory, hence the two unlinks first.
  rmdir(dir);

  size_t lines = static_cast<size_t>(std::count(new_text.begin(), new_text.end(), '\n'));
  std::printf("module pair: %zu lines new side, %zu entity diffs\n", lines, diffs);
  std::printf("diff_files pipeline + output: %.1f ms (best of %d)\n", best_total, kRuns);
  std::printf("  indexing both sides:        %.1f ms (%.0f%%)\n", best_index, 100 * best_index / best_total);
  std::printf("  output document + JSON:     %.1f ms (%.0f%%)\n", best_output, 100 * best_output / best_total);
  return 0;
}
