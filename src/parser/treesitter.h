// Parses a source file with its tree-sitter grammar and runs the language's extractor.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "parser/format.h"
#include "base/result.h"

namespace parser::treesitter {

struct TreeDeleter {
  void operator()(TSTree* tree) const { ts_tree_delete(tree); }
};
using TreePtr = std::unique_ptr<TSTree, TreeDeleter>;

// The syntax tree of `text` in a language of the grammar table. A tree with syntax errors is
// still a tree; only an unknown language, a refused grammar or no tree at all fail.
Result<TreePtr> parse_tree(std::string_view text, std::string_view language,
                           std::string_view path);

// The symbols of one source file, in the order the language's extractor meets them.
Result<std::vector<SymbolEntry>> parse_file(std::string_view text, std::string_view language,
                                            std::string_view path);

}  // namespace parser::treesitter
