// Go: functions, methods named after their receiver type, types, constants, variables and imports.
#include "parser/go.h"

namespace parser::go {

void extract(const TSTree*, std::string_view, std::vector<SymbolEntry>&) {}

}  // namespace parser::go
