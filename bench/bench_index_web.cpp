// Indexes every JavaScript, TypeScript and TSX file under the given directories and reports, per
// language, files/s, MB/s and the share of the time spent in tree-sitter's own parse, the floor
// indexing cannot go below. Times are the process's CPU time, so that a machine shared with
// other work still gives comparable figures. With --syntax-errors it lists instead the files whose syntax tree
// holds an error, with the first one's position (bench/compare_typescript.py reads the list).
//
// Usage: bench_index_web [--syntax-errors] DIR...
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "index/index.h"
#include "parser/languages.h"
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

bool is_web_language(std::string_view language) {
  return language == "javascript" || language == "typescript" || language == "tsx";
}

// Files by language, each list sorted by path.
std::map<std::string, std::vector<SourceFile>> read_sources(const std::vector<std::string>& roots) {
  std::map<std::string, std::vector<SourceFile>> files;
  for (const std::string& root : roots) {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); it != fs::end(it);
         it.increment(error)) {
      if (error) break;
      if (!it->is_regular_file(error)) continue;
      std::string extension = it->path().extension().string();
      if (extension.empty()) continue;
      std::optional<std::string_view> language = parser::languages::detect_language(extension.substr(1));
      if (!language || !is_web_language(*language)) continue;
      std::ifstream in(it->path(), std::ios::binary);
      std::stringstream buffer;
      buffer << in.rdbuf();
      files[std::string(*language)].push_back(SourceFile{it->path().string(), buffer.str()});
    }
  }
  for (auto& [language, list] : files) {
    std::sort(list.begin(), list.end(),
              [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
  }
  return files;
}

std::optional<TSNode> first_error(TSNode node);

std::optional<TSNode> first_error_among_children(TSNode node) {
  std::optional<TSNode> found;
  TSTreeCursor cursor = ts_tree_cursor_new(node);
  if (ts_tree_cursor_goto_first_child(&cursor)) {
    do {
      found = first_error(ts_tree_cursor_current_node(&cursor));
    } while (!found && ts_tree_cursor_goto_next_sibling(&cursor));
  }
  ts_tree_cursor_delete(&cursor);
  return found;
}

// The first ERROR or MISSING node in source order; inside an ERROR node, the first one it holds
// if any, since a grammar that gives up on a whole file makes one ERROR node of all of it.
std::optional<TSNode> first_error(TSNode node) {
  if (ts_node_is_missing(node)) return node;
  if (!ts_node_has_error(node)) return std::nullopt;
  std::optional<TSNode> inner = first_error_among_children(node);
  if (ts_node_is_error(node) && !inner) return node;
  return inner;
}

int list_syntax_errors(const std::map<std::string, std::vector<SourceFile>>& files) {
  for (const auto& [language, list] : files) {
    for (const SourceFile& file : list) {
      auto tree = parser::treesitter::parse_tree(file.text, language, file.path);
      if (!tree) continue;
      std::optional<TSNode> error = first_error(ts_tree_root_node(tree->get()));
      if (!error) continue;
      TSPoint at = ts_node_start_point(*error);
      std::printf("%s\t%u:%u\n", file.path.c_str(), at.row + 1, at.column + 1);
    }
  }
  return 0;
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

bool report_language(const std::string& language, const std::vector<SourceFile>& files) {
  size_t bytes = 0;
  for (const SourceFile& file : files) bytes += file.text.size();
  size_t entities = 0, failures = 0;
  Timings best;
  for (int run = 0; run < kRuns; ++run) {
    time_pass(best.index, [&] {
      entities = failures = 0;
      for (const SourceFile& file : files) {
        auto result = parse_single_file(file.text, file.path, language);
        if (result) entities += result->size();
        else ++failures;
      }
    });
    time_pass(best.extract, [&] {
      for (const SourceFile& file : files) {
        (void)parser::treesitter::parse_file(file.text, language, file.path);
      }
    });
    time_pass(best.parse, [&] {
      for (const SourceFile& file : files) {
        (void)parser::treesitter::parse_tree(file.text, language, file.path);
      }
    });
  }
  double megabytes = bytes / 1e6;
  std::printf("%s\n", language.c_str());
  std::printf("  files:             %zu (%.1f MB), %zu entities, %zu failures\n", files.size(),
              megabytes, entities, failures);
  std::printf("  index (all):       %.3f s  %.0f files/s  %.2f MB/s\n", best.index,
              files.size() / best.index, megabytes / best.index);
  std::printf("  parse + extract:   %.3f s  (%.1f%% of indexing)\n", best.extract,
              100 * best.extract / best.index);
  std::printf("  tree-sitter parse: %.3f s  (%.1f%% of indexing; extraction %.1f%%)\n",
              best.parse, 100 * best.parse / best.index,
              100 * (best.extract - best.parse) / best.index);
  return failures == 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool syntax_errors = false;
  std::vector<std::string> roots;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--syntax-errors") == 0) syntax_errors = true;
    else roots.push_back(argv[i]);
  }
  if (roots.empty()) {
    std::fprintf(stderr, "usage: bench_index_web [--syntax-errors] DIR...\n");
    return 2;
  }
  std::map<std::string, std::vector<SourceFile>> files = read_sources(roots);
  if (syntax_errors) return list_syntax_errors(files);
  if (files.empty()) {
    std::fprintf(stderr, "no JavaScript or TypeScript files under the given directories\n");
    return 1;
  }
  bool ok = true;
  for (const auto& [language, list] : files) ok = report_language(language, list) && ok;
  return ok ? 0 : 1;
}
