// C++: the C symbols plus namespaces, classes and their members.
#include "parser/cpp.h"

namespace parser::cpp {

void extract(const TSTree*, std::string_view, std::vector<SymbolEntry>&) {}

}  // namespace parser::cpp
