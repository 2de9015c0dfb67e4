// The symbol record every language extractor emits, one per declaration it finds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace parser {

// First and last line of a symbol, counted from 1, both inclusive.
struct LineRange {
  uint32_t line_start = 0;
  uint32_t line_end = 0;
};

struct SymbolEntry {
  std::string name;  // as the entity will show it, e.g. "Worker.run"
  std::string kind;  // e.g. "method"; indexing renames "field", "procedure" and "trait_impl"
  std::optional<std::string> parent;      // e.g. "Worker"; absent at top level
  std::optional<std::string> visibility;  // e.g. "public", "internal"
  uint32_t line_start = 0;
  uint32_t line_end = 0;
};

void push_symbol(std::vector<SymbolEntry>& symbols, std::string name, std::string kind,
                 LineRange lines, std::optional<std::string> parent = std::nullopt,
                 std::optional<std::string> visibility = std::nullopt);

}  // namespace parser
