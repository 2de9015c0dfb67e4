// Prints the line ranges where tree-sitter's parse of a file holds syntax errors, so that the
// extractor oracles can tell a disagreement caused by the grammar (an unexpanded macro that
// hides a brace, say) from one caused by the extractor's own rules.
//
// Usage: syntax_error_lines LANGUAGE FILE...
// Output: one line per file, "FILE<TAB>first-last first-last ..." (lines counted from 1): for
// each outermost ERROR or missing node, the lines of the construct it broke: its outermost
// ancestor below the nearest list of declarations (a misread macro can turn the enum after
// it into part of a bogus function; the enum then lies within the broken construct's lines).
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "parser/helpers.h"
#include "parser/treesitter.h"

namespace {

constexpr std::string_view kDeclarationLists[] = {
    "translation_unit", "declaration_list", "field_declaration_list", "preproc_if",
    "preproc_ifdef",    "preproc_else",     "preproc_elif",           "preproc_elifdef",
    "linkage_specification",
};

bool is_declaration_list(TSNode node) {
  for (std::string_view kind : kDeclarationLists) {
    if (parser::node_kind(node) == kind) return true;
  }
  return false;
}

void collect_error_lines(TSNode node, const TSNode* construct,
                         std::vector<parser::LineRange>& out) {
  if (ts_node_is_error(node) || ts_node_is_missing(node)) {
    out.push_back(parser::node_line_range(construct ? *construct : node));
    return;
  }
  if (!ts_node_has_error(node)) return;
  const TSNode* inner = is_declaration_list(node) ? nullptr : (construct ? construct : &node);
  parser::for_each_child(node, [&](TSNode child) { collect_error_lines(child, inner, out); });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: syntax_error_lines LANGUAGE FILE...\n");
    return 2;
  }
  std::string language = argv[1];
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    auto tree = parser::treesitter::parse_tree(text, language, argv[i]);
    std::printf("%s\t", argv[i]);
    if (tree) {
      std::vector<parser::LineRange> ranges;
      collect_error_lines(ts_tree_root_node(tree->get()), nullptr, ranges);
      for (const parser::LineRange& range : ranges) {
        std::printf("%u-%u ", range.line_start, range.line_end);
      }
    }
    std::printf("\n");
  }
  return 0;
}
