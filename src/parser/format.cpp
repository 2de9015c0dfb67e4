// Appending symbols to an extractor's list.
#include "parser/format.h"

#include <utility>

namespace parser {

// Appends one SymbolEntry at the end of the list, so symbols keep the order the extractor found
// them in, moving each string argument in and copying the two lines from the range.
void push_symbol(std::vector<SymbolEntry>& symbols, std::string name, std::string kind,
                 LineRange lines, std::optional<std::string> parent,
                 std::optional<std::string> visibility) {
  symbols.push_back(SymbolEntry{std::move(name), std::move(kind), std::move(parent),
                                std::move(visibility), lines.line_start, lines.line_end});
}

}  // namespace parser
