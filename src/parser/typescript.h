// TypeScript and TSX: the JavaScript symbols plus interfaces, type aliases, enums and namespaces.
#pragma once

#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "parser/format.h"

namespace parser::typescript {

void extract(const TSTree* tree, std::string_view text, std::vector<SymbolEntry>& symbols);

}  // namespace parser::typescript
