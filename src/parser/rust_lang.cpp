// Rust: items, impl members, trait members and the items written inside macro invocations.
#include "parser/rust_lang.h"

namespace parser::rust_lang {

void extract(const TSTree*, std::string_view, std::vector<SymbolEntry>&) {}

}  // namespace parser::rust_lang
