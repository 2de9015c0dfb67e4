// Ruby: modules, classes, methods, constants and requires.
#include "parser/ruby.h"

namespace parser::ruby {

void extract(const TSTree*, std::string_view, std::vector<SymbolEntry>&) {}

}  // namespace parser::ruby
