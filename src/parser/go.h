// Go: functions, methods named after their receiver type, types, constants, variables and imports.
#pragma once

#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "parser/format.h"

namespace parser::go {

void extract(const TSTree* tree, std::string_view text, std::vector<SymbolEntry>& symbols);

}  // namespace parser::go
