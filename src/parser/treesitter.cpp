// Parses a source file with its tree-sitter grammar and runs the language's extractor.
#include "parser/treesitter.h"

#include <time.h>

#include <cstdio>
#include <limits>
#include <string>

#include "parser/helpers.h"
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

Result<ParserPtr> make_parser(std::string_view language) {
  Result<const TSLanguage*> grammar = languages::get_language(language);
  if (!grammar) return Error{grammar.error()};
  ParserPtr parser(ts_parser_new());
  if (!ts_parser_set_language(parser.get(), *grammar)) {
    return Error{refused_grammar_message(*grammar)};
  }
  return parser;
}

// The runtime measures input in 32-bit offsets.
bool fits_runtime(std::string_view text) {
  return text.size() <= std::numeric_limits<uint32_t>::max();
}

// The runtime calls the progress callback once per hundred parse operations. Real code takes
// 4 to 11 checks per KiB on average and at most 56 (a synthetic, deeply nested file), while
// error recovery on a few hundred hostile bytes can run for minutes, each check costing
// milliseconds. So a parse gets a budget of checks proportional to its size and, as a last
// resort for checks that grow ever slower, of thread CPU time; past either it gives up.
constexpr uint64_t kParseChecksBase = 256;
constexpr uint64_t kParseChecksPerKiB = 256;
constexpr double kParseSecondsBase = 1.0;
constexpr double kParseSecondsPerMiB = 4.0;
constexpr uint64_t kChecksPerClockRead = 16;

double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct ParseBudget {
  uint64_t checks_left;
  double cpu_deadline;
};

ParseBudget budget_for(std::string_view text) {
  double mib = static_cast<double>(text.size()) / (1024.0 * 1024.0);
  return {kParseChecksBase + kParseChecksPerKiB * (text.size() / 1024),
          thread_cpu_seconds() + kParseSecondsBase + kParseSecondsPerMiB * mib};
}

bool budget_spent(TSParseState* state) {
  ParseBudget& budget = *static_cast<ParseBudget*>(state->payload);
  if (budget.checks_left == 0) return true;
  --budget.checks_left;
  return budget.checks_left % kChecksPerClockRead == 0 && thread_cpu_seconds() > budget.cpu_deadline;
}

Result<TreePtr> parse_with(TSParser* parser, const TSTree* old_tree, std::string_view text,
                           std::string_view path) {
  ParseBudget budget = budget_for(text);
  TSInput input = text_input(&text);
  TSTree* tree = ts_parser_parse_with_options(parser, old_tree, input, {&budget, budget_spent});
  if (!tree) {
    // A stopped parse would otherwise be resumed by the parser's next call.
    ts_parser_reset(parser);
    return Error{"failed to parse " + std::string(path)};
  }
  return TreePtr(tree);
}

// A byte offset as the runtime counts positions: rows end at "\n" alone, columns are bytes.
TSPoint point_at(const LineIndex& lines, size_t offset) {
  uint32_t line = line_of_offset(lines, offset);
  return {line - 1, static_cast<uint32_t>(offset - lines.starts[line - 1])};
}

// Where `start` moves to when the text from `from` to `to` follows it.
TSPoint point_after(TSPoint start, TSPoint from, TSPoint to) {
  if (to.row > from.row) return {start.row + (to.row - from.row), to.column};
  return {start.row, start.column + (to.column - from.column)};
}

// The changes in the order the runtime applies them, each in the coordinates the text has once
// the ones before it are made: the new text up to the change, the old text after it.
void apply_changes(TSTree* tree, std::string_view old_text, std::string_view new_text,
                   const std::vector<TextChange>& changes) {
  LineIndex old_lines = build_line_index(old_text), new_lines = build_line_index(new_text);
  for (const TextChange& change : changes) {
    TSInputEdit edit{};
    edit.start_byte = static_cast<uint32_t>(change.new_start);
    edit.old_end_byte = static_cast<uint32_t>(change.new_start + (change.old_end - change.old_start));
    edit.new_end_byte = static_cast<uint32_t>(change.new_end);
    edit.start_point = point_at(new_lines, change.new_start);
    edit.old_end_point = point_after(edit.start_point, point_at(old_lines, change.old_start),
                                     point_at(old_lines, change.old_end));
    edit.new_end_point = point_at(new_lines, change.new_end);
    ts_tree_edit(tree, &edit);
  }
}

}  // namespace

bool has_syntax_error(const TSTree* tree) { return ts_node_has_error(ts_tree_root_node(tree)); }

Result<TreePtr> parse_tree(std::string_view text, std::string_view language,
                           std::string_view path) {
  Result<ParserPtr> parser = make_parser(language);
  if (!parser) return Error{parser.error()};
  if (!fits_runtime(text)) return Error{"failed to parse " + std::string(path)};
  return parse_with(parser->get(), nullptr, text, path);
}

Result<TreePtr> reparse_tree(const TSTree* old_tree, std::string_view old_text,
                             std::string_view new_text, const std::vector<TextChange>& changes,
                             std::string_view language, std::string_view path) {
  if (has_syntax_error(old_tree) || !fits_runtime(old_text)) return parse_tree(new_text, language, path);
  Result<ParserPtr> parser = make_parser(language);
  if (!parser) return Error{parser.error()};
  if (!fits_runtime(new_text)) return Error{"failed to parse " + std::string(path)};
  TreePtr edited(ts_tree_copy(old_tree));
  apply_changes(edited.get(), old_text, new_text, changes);
  Result<TreePtr> tree = parse_with(parser->get(), edited.get(), new_text, path);
  if (tree && !has_syntax_error(tree->get())) return tree;
  return parse_with(parser->get(), nullptr, new_text, path);
}

bool parses_whole_file(std::string_view language) {
  return !sfc::is_component_file(language) && languages::find_language(language) != nullptr;
}

std::vector<SymbolEntry> extract_symbols(const TSTree* tree, std::string_view text,
                                         std::string_view language) {
  std::vector<SymbolEntry> symbols;
  languages::find_language(language)->extract(tree, text, symbols);
  return symbols;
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
  return extract_symbols(tree->get(), text, language);
}

}  // namespace parser::treesitter
