// JavaScript: functions, classes and their members, variables, imports and exports.
#include "parser/javascript.h"

namespace parser::javascript {

void extract(const TSTree*, std::string_view, std::vector<SymbolEntry>&) {}

}  // namespace parser::javascript
