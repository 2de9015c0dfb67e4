// Parses a source file with its tree-sitter grammar and runs the language's extractor.
#include "parser/treesitter.h"

#include <cstdio>
#include <limits>
#include <string>

#include "parser/languages.h"
#include "parser/sfc.h"

namespace parser::treesitter {

namespace {

struct ParserDeleter {
  void operator()(TSParser* parser) const { ts_parser_delete(parser); }
};
using ParserPtr = std::unique_ptr<TSParser, ParserDeleter>;

std::string refused_grammar_message(const TSLanguage* grammar) {
  return "incompatible language version " + std::to_string(ts_language_abi_version(grammar)) +
         ", expected " + std::to_string(TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION) + " to " +
         std::to_string(TREE_SITTER_LANGUAGE_VERSION);
}

}  // namespace

Result<TreePtr> parse_tree(std::string_view text, std::string_view language,
                           std::string_view path) {
  Result<const TSLanguage*> grammar = languages::get_language(language);
  if (!grammar) return Error{grammar.error()};
  ParserPtr parser(ts_parser_new());
  if (!ts_parser_set_language(parser.get(), *grammar)) {
    return Error{refused_grammar_message(*grammar)};
  }
  // The runtime measures input in 32-bit offsets.
  if (text.size() > std::numeric_limits<uint32_t>::max()) {
    return Error{"failed to parse " + std::string(path)};
  }
  TSTree* tree = ts_parser_parse_string(parser.get(), nullptr, text.data(),
                                        static_cast<uint32_t>(text.size()));
  if (!tree) return Error{"failed to parse " + std::string(path)};
  return TreePtr(tree);
}

namespace {

// A component file never fails: a block that cannot be parsed is reported and skipped, and
// every symbol is moved to the lines of the whole file.
std::vector<SymbolEntry> parse_component_file(std::string_view text, std::string_view language,
                                              std::string_view path) {
  std::vector<SymbolEntry> symbols;
  for (const sfc::ScriptBlock& block : sfc::extract_script_blocks(text, language)) {
    Result<std::vector<SymbolEntry>> block_symbols = parse_file(block.content, block.lang, path);
    if (!block_symbols) {
      std::string warning = "warning: failed to parse " + block.lang + " script block in " +
                            std::string(path) + ": " + block_symbols.error() + "\n";
      std::fwrite(warning.data(), 1, warning.size(), stderr);
      continue;
    }
    uint32_t shift = block.start_line - 1;
    for (SymbolEntry& symbol : *block_symbols) {
      symbol.line_start += shift;
      symbol.line_end += shift;
      symbols.push_back(std::move(symbol));
    }
  }
  return symbols;
}

}  // namespace

Result<std::vector<SymbolEntry>> parse_file(std::string_view text, std::string_view language,
                                            std::string_view path) {
  if (sfc::is_component_file(language)) return parse_component_file(text, language, path);
  Result<TreePtr> tree = parse_tree(text, language, path);
  if (!tree) return Error{tree.error()};
  std::vector<SymbolEntry> symbols;
  languages::find_language(language)->extract(tree->get(), text, symbols);
  return symbols;
}

}  // namespace parser::treesitter
