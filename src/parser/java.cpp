// Java: types and their members, with visibility from the modifiers text.
#include "parser/java.h"

namespace parser::java {

void extract(const TSTree*, std::string_view, std::vector<SymbolEntry>&) {}

}  // namespace parser::java
