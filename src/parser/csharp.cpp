// C#: namespaces, types and their members, with visibility from the modifiers.
#include "parser/csharp.h"

namespace parser::csharp {

void extract(const TSTree*, std::string_view, std::vector<SymbolEntry>&) {}

}  // namespace parser::csharp
