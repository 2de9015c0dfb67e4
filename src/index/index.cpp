// Single-file indexing: symbols from the syntax tree become entities with fingerprints,
// signatures and markers read from the file's lines.
#include "index/index.h"

#include <map>
#include <string>
#include <tuple>
#include <utility>

#include "index/hasher.h"
#include "documents/json_index.h"
#include "documents/markdown_index.h"
#include "documents/toml_index.h"
#include "documents/yaml_index.h"
#include "index/meta.h"
#include "parser/treesitter.h"
#include "index/signature.h"
#include "base/text.h"

namespace {

// Everything an entity needs from its file, computed once per file.
struct SourceFile {
  std::string_view text;
  std::string_view path;
  std::string_view language;
  LineIndex lines;
};

std::string entity_kind(const std::string& symbol_kind) {
  if (symbol_kind == "field") return "property";
  if (symbol_kind == "procedure") return "function";
  if (symbol_kind == "trait_impl") return "impl";
  return symbol_kind;
}

// Several imports share one statement's lines, so they carry no signature, and hashing the
// statement as their body would mark every name in it changed when one of them changes.
bool is_import_kind(const std::string& kind) {
  return kind == "use" || kind == "package" || kind == "import";
}

bool is_decorator_line(std::string_view line, std::string_view language) {
  std::string_view trimmed = trim(line);
  if (language == "rust") return starts_with(trimmed, "#[") || starts_with(trimmed, "#![");
  if (language == "python" || language == "java" || language == "csharp" ||
      language == "javascript" || language == "typescript" || language == "tsx") {
    return starts_with(trimmed, "@");
  }
  return false;
}

// First line of the unbroken run of decorator lines directly above `start`.
uint32_t marker_start(const SourceFile& file, uint32_t start) {
  uint32_t line = start;
  while (line >= 2 && line - 1 <= file.lines.text_line_count &&
         is_decorator_line(text_line(file.text, file.lines, line - 1), file.language)) {
    --line;
  }
  return line;
}

// A body that shares its line with the signature (`fn f() { 1 }`, `TIMEOUT = 30`, every Ruby
// entity) starts after the entity's last line. Hashing the entity's own lines instead keeps a
// change there from passing as formatting-only.
std::optional<std::string> entity_body_hash(const SourceFile& file, const std::string& kind,
                                            uint32_t body_start, uint32_t start, uint32_t end) {
  if (body_start > end && !is_import_kind(kind)) {
    return body_hash(file.text, file.lines, start, end);
  }
  return body_hash(file.text, file.lines, body_start, end);
}

// What an entity reads from its lines. Symbols that share their lines (every symbol of a
// minified bundle on one line) share it, so it is read once per range: reading it again for each
// symbol would make such a file cost its size times its number of symbols.
struct LineFacts {
  std::string struct_hash;
  Signature signature;
  std::optional<std::string> body_hash;
  std::optional<std::vector<std::string>> meta;
};

using LineFactsCache = std::map<std::tuple<uint32_t, uint32_t, bool>, LineFacts>;

const LineFacts& read_line_facts(const SourceFile& file, const std::string& kind,
                                 uint32_t start, uint32_t end, LineFactsCache& cache) {
  auto key = std::make_tuple(start, end, is_import_kind(kind));
  auto found = cache.find(key);
  if (found != cache.end()) return found->second;
  LineFacts facts;
  facts.struct_hash = struct_hash(extract_raw_bytes(file.text, file.lines, start, end));
  facts.signature = extract_signature(file.text, file.lines, start, end, file.language);
  facts.body_hash = entity_body_hash(file, kind, facts.signature.body_start, start, end);
  facts.meta = extract_markers(file.text, file.lines, marker_start(file, start), end,
                               file.language);
  return cache.emplace(key, std::move(facts)).first->second;
}

Entity build_entity(const SourceFile& file, parser::SymbolEntry& symbol, LineFactsCache& cache) {
  uint32_t start = symbol.line_start, end = symbol.line_end;
  const LineFacts& facts = read_line_facts(file, symbol.kind, start, end, cache);
  Entity entity;
  entity.file = std::string(file.path);
  entity.name = std::move(symbol.name);
  entity.kind = entity_kind(symbol.kind);
  entity.line_start = start;
  entity.line_end = end;
  entity.parent = std::move(symbol.parent);
  entity.visibility = std::move(symbol.visibility);
  entity.struct_hash = facts.struct_hash;
  if (!is_import_kind(symbol.kind)) {
    entity.sig_hash = sig_hash(facts.signature.text);
    entity.sig = facts.signature.text;
  }
  entity.body_hash = facts.body_hash;
  entity.meta = facts.meta;
  return entity;
}

std::vector<Entity> build_entities(std::string_view text, std::string_view path,
                                   std::string_view language,
                                   std::vector<parser::SymbolEntry>& symbols) {
  SourceFile file{text, path, language, build_line_index(text)};
  std::vector<Entity> entities;
  entities.reserve(symbols.size());
  LineFactsCache cache;
  for (parser::SymbolEntry& symbol : symbols) {
    entities.push_back(build_entity(file, symbol, cache));
  }
  return entities;
}

// The same changes, leading from the new text back to the old one.
std::vector<TextChange> reversed(std::vector<TextChange> changes) {
  for (TextChange& change : changes) {
    std::swap(change.old_start, change.new_start);
    std::swap(change.old_end, change.new_end);
  }
  return changes;
}

}  // namespace

Result<std::vector<Entity>> parse_single_file(std::string_view text, std::string_view path,
                                              std::string_view language) {
  if (language == "json") return parse_json_file(text, path);
  if (language == "yaml") return parse_yaml_file(text, path);
  if (language == "toml") return parse_toml_file(text, path);
  if (language == "markdown") return parse_markdown_file(text, path);
  Result<std::vector<parser::SymbolEntry>> symbols =
      parser::treesitter::parse_file(text, language, path);
  if (!symbols) return Error{"parse error: " + symbols.error()};
  return build_entities(text, path, language, *symbols);
}

Result<FileVersions> parse_file_versions(
    std::string_view old_text, std::string_view new_text,
    const std::function<std::vector<TextChange>()>& changes, std::string_view path,
    std::string_view language) {
  namespace treesitter = parser::treesitter;
  if (!treesitter::parses_whole_file(language)) {
    Result<std::vector<Entity>> old_entities = parse_single_file(old_text, path, language);
    if (!old_entities) return Error{old_entities.error()};
    Result<std::vector<Entity>> new_entities = parse_single_file(new_text, path, language);
    if (!new_entities) return Error{new_entities.error()};
    return FileVersions{std::move(*old_entities), std::move(*new_entities)};
  }
  // The new side is parsed first and the old one from its tree. A reparse that ends with errors
  // is done again from nothing, and the side more likely to have errors is the new one (work in
  // progress against a committed version): parsed first, its errors cost nothing twice.
  Result<treesitter::TreePtr> new_tree = treesitter::parse_tree(new_text, language, path);
  if (!new_tree) return Error{"parse error: " + new_tree.error()};
  std::vector<parser::SymbolEntry> new_symbols =
      treesitter::extract_symbols(new_tree->get(), new_text, language);
  // A tree with errors is not reused, so its changed lines are of no use.
  std::vector<TextChange> changes_back;
  if (!treesitter::has_syntax_error(new_tree->get())) changes_back = reversed(changes());
  Result<treesitter::TreePtr> old_tree = treesitter::reparse_tree(
      new_tree->get(), new_text, old_text, changes_back, language, path);
  if (!old_tree) return Error{"parse error: " + old_tree.error()};
  std::vector<parser::SymbolEntry> old_symbols =
      treesitter::extract_symbols(old_tree->get(), old_text, language);
  // The trees go last: released first, their many small blocks would be merged back by the
  // allocator on the first large request below, a cost a bare parse never pays.
  FileVersions versions;
  versions.old_entities = build_entities(old_text, path, language, old_symbols);
  versions.new_entities = build_entities(new_text, path, language, new_symbols);
  return versions;
}

Result<FileVersions> parse_file_versions(std::string_view old_text, std::string_view new_text,
                                         const std::vector<TextChange>& changes,
                                         std::string_view path, std::string_view language) {
  return parse_file_versions(
      old_text, new_text, [&] { return changes; }, path, language);
}
