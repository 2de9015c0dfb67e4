// JavaScript: functions, classes and their members, variables, imports and exports.
#pragma once

#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "parser/format.h"

namespace parser::javascript {

void extract(const TSTree* tree, std::string_view text, std::vector<SymbolEntry>& symbols);

}  // namespace parser::javascript
