// Rust: items, impl members, trait members and the items written inside macro invocations.
#pragma once

#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "parser/format.h"

namespace parser::rust_lang {

// Only functions are qualified: a function inside a function or impl block is the "method"
// `parent.name`, where an impl block's parent is its type as written (`HashMap<K, V>.new`);
// modules, traits, structs and enums keep plain names. The argument of every macro invocation
// is parsed again, and the items it holds are symbols with the file's line numbers.
void extract(const TSTree* tree, std::string_view text, std::vector<SymbolEntry>& symbols);

}  // namespace parser::rust_lang
