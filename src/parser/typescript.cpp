// TypeScript and TSX: the JavaScript symbols plus interfaces, type aliases, enums and namespaces.
#include "parser/typescript.h"

namespace parser::typescript {

void extract(const TSTree*, std::string_view, std::vector<SymbolEntry>&) {}

}  // namespace parser::typescript
