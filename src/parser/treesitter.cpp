// Parses a source file with its tree-sitter grammar and runs the language's extractor.
#include "parser/treesitter.h"

#include <limits>
#include <string>

#include "parser/languages.h"

namespace parser::treesitter {

namespace {

struct ParserDeleter {
  void operator()(TSParser* parser) const { ts_parser_delete(parser); }
};
using ParserPtr = std::unique_ptr<TSParser, ParserDeleter>;

bool is_component_file(std::string_view language) {
  return language == "vue" || language == "svelte" || language == "astro" ||
         language == "html";
}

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

Result<std::vector<SymbolEntry>> parse_file(std::string_view text, std::string_view language,
                                            std::string_view path) {
  // Script blocks of component files are extracted by their own module, still to come;
  // until then such a file has no symbols.
  if (is_component_file(language)) return std::vector<SymbolEntry>{};
  Result<TreePtr> tree = parse_tree(text, language, path);
  if (!tree) return Error{tree.error()};
  std::vector<SymbolEntry> symbols;
  languages::find_language(language)->extract(tree->get(), text, symbols);
  return symbols;
}

}  // namespace parser::treesitter
