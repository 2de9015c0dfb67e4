// C#: namespaces, types and their members, with visibility from the modifiers.
#pragma once

#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "parser/format.h"

namespace parser::csharp {

void extract(const TSTree* tree, std::string_view text, std::vector<SymbolEntry>& symbols);

}  // namespace parser::csharp
