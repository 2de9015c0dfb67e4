// Parses a source file with its tree-sitter grammar and runs the language's extractor.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "parser/format.h"
#include "base/result.h"
#include "base/text.h"

namespace parser::treesitter {

struct TreeDeleter {
  void operator()(TSTree* tree) const { ts_tree_delete(tree); }
};
using TreePtr = std::unique_ptr<TSTree, TreeDeleter>;

// The syntax tree of `text` in a language of the grammar table. A tree with syntax errors is
// still a tree; only an unknown language, a refused grammar or no tree at all fail.
Result<TreePtr> parse_tree(std::string_view text, std::string_view language,
                           std::string_view path);

// Whether a tree has an error or a missing node anywhere.
bool has_syntax_error(const TSTree* tree);

// The syntax tree of `new_text`, the next version of `old_text` whose tree is `old_tree`,
// parsed reusing every subtree of `old_tree` that `changes` leave alone. A tree with syntax
// errors is never reused, and a reused parse that ends with errors is done again from nothing:
// error recovery is where a reparse could settle otherwise than a fresh parse, while an
// error-free reparse gives the fresh parse's tree.
Result<TreePtr> reparse_tree(const TSTree* old_tree, std::string_view old_text,
                             std::string_view new_text, const std::vector<TextChange>& changes,
                             std::string_view language, std::string_view path);

// Whether a language is parsed through one syntax tree of the whole file (component files
// are parsed block by block).
bool parses_whole_file(std::string_view language);

// The symbols the language's extractor finds in a tree of `text`.
std::vector<SymbolEntry> extract_symbols(const TSTree* tree, std::string_view text,
                                         std::string_view language);

// The symbols of one source file, in the order the language's extractor meets them.
Result<std::vector<SymbolEntry>> parse_file(std::string_view text, std::string_view language,
                                            std::string_view path);

}  // namespace parser::treesitter
