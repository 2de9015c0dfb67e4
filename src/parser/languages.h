// The source languages: file extensions, tree-sitter grammars and extractors.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "parser/format.h"
#include "base/result.h"

namespace parser::languages {

// Walks a parsed tree of `text` and appends what it finds; never fails.
using Extractor = void (*)(const TSTree* tree, std::string_view text,
                           std::vector<SymbolEntry>& symbols);

struct LanguageEntry {
  std::string_view name;  // e.g. "python", "tsx"
  const TSLanguage* (*grammar)();
  Extractor extract;
};

// The language of a file extension given without its dot ("py", "h++"), compared exactly.
std::optional<std::string_view> detect_language(std::string_view extension);

// The grammar row of a language, or nullptr when it has no tree-sitter grammar.
const LanguageEntry* find_language(std::string_view name);

// Fails with "unsupported language: {}" for a language without a grammar.
Result<const TSLanguage*> get_language(std::string_view name);

}  // namespace parser::languages
