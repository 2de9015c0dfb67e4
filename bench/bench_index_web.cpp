// Indexes every JavaScript, TypeScript and TSX file under the given directories and reports, per
// language, files/s, MB/s and the share of the time spent in tree-sitter's own parse, the floor
// indexing cannot go below. With --syntax-errors it lists instead the files whose syntax tree
// holds an error, with the first one's position (bench/compare_typescript.py reads the list).
//
// Usage: bench_index_web [--syntax-errors] DIR...
#include <cstring>
#include <map>
#include <optional>

#include "index_bench.h"
#include "parser/languages.h"

using namespace index_bench;

namespace {

std::optional<std::string> web_language(const fs::path& path) {
  std::string extension = path.extension().string();
  if (extension.empty()) return std::nullopt;
  std::optional<std::string_view> language =
      parser::languages::detect_language(extension.substr(1));
  if (!language || (*language != "javascript" && *language != "typescript" && *language != "tsx")) {
    return std::nullopt;
  }
  return std::string(*language);
}

// Files by language, each list sorted by path.
std::map<std::string, std::vector<SourceFile>> read_sources(const std::vector<std::string>& roots) {
  std::map<std::string, std::vector<SourceFile>> files;
  for (const std::string& root : roots) {
    auto is_web_file = [](const fs::path& path) { return web_language(path).has_value(); };
    for (SourceFile& file : collect_files(root, is_web_file)) {
      files[*web_language(file.path)].push_back(std::move(file));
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
  for (const auto& [language, list] : files) {
    std::printf("%s\n", language.c_str());
    Timings best = time_index(list, language, 3);
    print_timings(best, "  ");
    ok = ok && best.failures == 0;
  }
  return ok ? 0 : 1;
}
