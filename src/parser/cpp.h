// C++: the C symbols plus namespaces, classes and their members.
#pragma once

#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "parser/format.h"

namespace parser::cpp {

void extract(const TSTree* tree, std::string_view text, std::vector<SymbolEntry>& symbols);

}  // namespace parser::cpp
