// Python: classes, functions and methods, variables and constants, imported names.
#pragma once

#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "parser/format.h"

namespace parser::python {

// Names are qualified with every enclosing class and function ("Worker.run", "outer.inner");
// visibility follows the underscore conventions and, at module level, the module's __all__.
void extract(const TSTree* tree, std::string_view text, std::vector<SymbolEntry>& symbols);

}  // namespace parser::python
