// C: functions, structs, unions, enums, typedefs and includes.
#include "parser/c_lang.h"

#include <algorithm>
#include <array>
#include <optional>

#include "parser/helpers.h"

namespace parser::c_lang {

namespace {

constexpr int kMaxWalkDepth = 150;

// What the walk carries from a node to its children. The parent's kind tells a file-scope
// declaration from a local one without asking the tree for parents, which costs a descent
// from the root each time.
struct Scope {
  std::string_view parent_kind;
  int depth = 0;
};

// Where a symbol could start: every '{', '#' and ':', and the words struct, union, enum,
// typedef, for and extern. In a subtree the grammar read without errors, every symbol needs
// one of them: definitions and member lists open a brace, macros and includes a directive,
// specifiers and aliases their keyword, and a declaration outside a block sits in a for
// clause, a linkage specification or after a label. Whatever holds none of them is not walked;
// false alarms (`format`, a ':' in a conditional) only cost the walk.
constexpr uint8_t kWordByte = 1, kMarkByte = 2, kMarkWordStart = 4;

constexpr std::array<uint8_t, 256> kByteFlags = [] {
  std::array<uint8_t, 256> flags{};
  for (int c = 0; c < 256; ++c) {
    bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '_';
    if (word) flags[c] = kWordByte;
  }
  flags['{'] = flags['#'] = flags[':'] = kMarkByte;
  for (char c : {'s', 'u', 'e', 't', 'f'}) flags[static_cast<unsigned char>(c)] |= kMarkWordStart;
  return flags;
}();

uint8_t byte_flags(char c) { return kByteFlags[static_cast<unsigned char>(c)]; }

bool is_mark_word(std::string_view word) {
  return word == "struct" || word == "union" || word == "enum" || word == "typedef" ||
         word == "for" || word == "extern";
}

// Finds marks lazily, front to back. The walk asks about a node before its children and its
// children in order, so a question starts where the last one did or later: each byte is read at
// most once, and only bytes of nodes the walk asks about (not comments, not macro bodies).
class MarkScanner {
 public:
  explicit MarkScanner(std::string_view text) : text_(text) {}

  bool any_within(uint32_t start, uint32_t end) {
    // [from_, to_) holds no mark; to_ is one when found_ is set.
    if (start < from_ || start > to_) {
      from_ = to_ = start;
      found_ = false;
    }
    while (!found_ && to_ < end && to_ < text_.size()) step();
    return found_ && to_ < end;
  }

 private:
  // Past one byte that is not a mark, or one word that is not a marking word (no mark starts
  // inside a word), or onto a mark (found_). A word running on into a non-ASCII byte is taken
  // as it stands, which can only make a false alarm.
  void step() {
    uint8_t flags = byte_flags(text_[to_]);
    if (!(flags & kWordByte)) {
      found_ = flags & kMarkByte;
      if (!found_) ++to_;
      return;
    }
    size_t end = word_end(to_);
    bool word_start = to_ == 0 || !(byte_flags(text_[to_ - 1]) & kWordByte);
    found_ = (flags & kMarkWordStart) && word_start && is_mark_word(text_.substr(to_, end - to_));
    if (!found_) to_ = end;
  }

  size_t word_end(size_t pos) const {
    while (pos < text_.size() && (byte_flags(text_[pos]) & kWordByte)) ++pos;
    return pos;
  }

  std::string_view text_;
  size_t from_ = 0, to_ = 0;
  bool found_ = false;
};

struct Walk {
  std::string_view text;
  std::vector<SymbolEntry>& symbols;
  MarkScanner marks;
};

// A macro definition's parts (name, parameters, value) are tokens. A block's own opening brace
// marks nothing below it: what it holds starts after the brace.
bool may_hold_symbols(TSNode node, std::string_view kind, Walk& walk) {
  if (kind == "translation_unit" || ts_node_has_error(node)) return true;
  if (kind == "preproc_def" || kind == "preproc_function_def") return false;
  uint32_t start = ts_node_start_byte(node);
  if (kind == "compound_statement") ++start;
  return walk.marks.any_within(start, ts_node_end_byte(node));
}

// MAX_ITEMS and ÄNDERUNG are constants; max_items, LIMIT2 and X are variables.
bool is_all_capitals(std::string_view name) {
  if (name.size() < 2) return false;
  size_t pos = 0;
  while (pos < name.size()) {
    char32_t cp = next_code_point(name, pos);
    bool upper =
        (cp >= U'A' && cp <= U'Z') || cp == U'_' || (cp >= 0x80 && is_unicode_uppercase(cp));
    if (!upper) return false;
  }
  return true;
}

bool is_conditional_group(std::string_view kind) {
  return kind == "preproc_if" || kind == "preproc_ifdef" || kind == "preproc_elif" ||
         kind == "preproc_elifdef" || kind == "preproc_else";
}

// The members of a struct or enum body, also those written inside #if groups: which branch
// the preprocessor keeps is unknown here, so every branch's members count.
template <typename Visit>
void for_each_member(TSNode body, Visit&& visit, int depth = 0) {
  for_each_child(body, [&](TSNode child) {
    if (!is_conditional_group(node_kind(child))) return visit(child);
    if (depth < kMaxWalkDepth) for_each_member(child, visit, depth + 1);
  });
}

bool has_child_of_kind(TSNode node, std::string_view kind) {
  bool found = false;
  for_each_child(node, [&](TSNode child) { found = found || node_kind(child) == kind; });
  return found;
}

std::string field_declarator_name(TSNode node, std::string_view text, Dialect dialect) {
  std::optional<TSNode> declarator = field_child(node, "declarator");
  if (!declarator) return {};
  return extract_declarator_name(*declarator, text, dialect);
}

void push_public(Walk& walk, std::string name, const char* kind, TSNode node) {
  push_symbol(walk.symbols, std::move(name), kind, node_line_range(node), std::nullopt,
              "public");
}

void extract_function(TSNode definition, Walk& walk) {
  std::string name = field_declarator_name(definition, walk.text, Dialect::C);
  if (name.empty()) return;
  push_symbol(walk.symbols, std::move(name), "function", node_line_range(definition),
              std::nullopt, static_visibility(definition, walk.text));
}

// The kind a file-scope declarator gives, or nullptr when it names nothing we keep: arrays,
// types and qualifiers among the declaration's children are passed over.
const char* declarator_kind(TSNode declarator, std::string_view kind, const std::string& name) {
  if (kind == "function_declarator") return "function";
  if (kind == "identifier") return "variable";
  if (kind == "pointer_declarator") {
    return has_child_of_kind(declarator, "function_declarator") ? "function" : "variable";
  }
  if (kind == "init_declarator") return is_all_capitals(name) ? "constant" : "variable";
  return nullptr;
}

// `int a, *b, c = 1;` gives three variables; `int table[16];` gives none.
void extract_declaration(TSNode declaration, Walk& walk) {
  LineRange lines = node_line_range(declaration);
  const char* visibility = static_visibility(declaration, walk.text);
  for_each_child(declaration, [&](TSNode child) {
    std::string_view kind = node_kind(child);
    std::string name = kind == "init_declarator"
                           ? field_declarator_name(child, walk.text, Dialect::C)
                           : extract_declarator_name(child, walk.text, Dialect::C);
    if (name.empty()) return;
    const char* symbol_kind = declarator_kind(child, kind, name);
    if (!symbol_kind) return;
    push_symbol(walk.symbols, std::move(name), symbol_kind, lines, std::nullopt, visibility);
  });
}

// Only plain fields (`int x, y;`) are properties: pointer, array and function declarators hide
// the field name one level down and give nothing; nested definitions are not visited.
void extract_fields(TSNode body, const std::string& struct_name, Walk& walk) {
  for_each_member(body, [&](TSNode field) {
    if (node_kind(field) != "field_declaration") return;
    LineRange lines = node_line_range(field);
    for_each_child(field, [&](TSNode child) {
      if (node_kind(child) != "field_identifier") return;
      push_symbol(walk.symbols, struct_name + "." + name_text(child, walk.text), "property",
                  lines, struct_name, "public");
    });
  });
}

// Every named specifier is a symbol where it is written, also without a body: `struct node;`
// and a parameter `struct node *n` each give "node". Unions are structs here.
void extract_struct_or_union(TSNode specifier, Walk& walk) {
  std::optional<TSNode> name_node = field_child(specifier, "name");
  if (!name_node) return;
  std::string name = name_text(*name_node, walk.text);
  if (name.empty()) return;
  push_public(walk, name, "struct", specifier);
  if (std::optional<TSNode> body = field_child(specifier, "body")) {
    extract_fields(*body, name, walk);
  }
}

void walk_node(TSNode node, Scope scope, Walk& walk);

void walk_children(TSNode node, std::string_view kind, const Scope& scope, Walk& walk) {
  Scope inner{kind, scope.depth + 1};
  for_each_child(node, [&](TSNode child) { walk_node(child, inner, walk); });
}

void walk_node(TSNode node, Scope scope, Walk& walk) {
  // Every node that gives a symbol has children; most nodes are tokens.
  if (scope.depth > kMaxWalkDepth || ts_node_child_count(node) == 0) return;
  std::string_view kind = node_kind(node);
  if (kind == "struct_specifier" || kind == "union_specifier") {
    return extract_struct_or_union(node, walk);
  }
  if (kind == "function_definition") {
    extract_function(node, walk);
  } else if (kind == "declaration") {
    if (!is_block_scope(scope.parent_kind)) extract_declaration(node, walk);
  } else if (kind == "preproc_def" || kind == "preproc_function_def") {
    extract_macro(node, walk.text, walk.symbols);
  } else if (kind == "enum_specifier") {
    extract_enum(node, walk.text, nullptr, walk.symbols);
  } else if (kind == "type_definition") {
    extract_typedef(node, walk.text, nullptr, walk.symbols);
  } else if (kind == "preproc_include") {
    extract_include(node, walk.text, walk.symbols);
  }
  if (may_hold_symbols(node, kind, walk)) walk_children(node, kind, scope, walk);
}

}  // namespace

std::string name_text(TSNode node, std::string_view text) {
  std::string name = node_text(node, text);
  name.erase(std::remove(name.begin(), name.end(), '\r'), name.end());
  return name;
}

std::string extract_declarator_name(TSNode declarator, std::string_view text, Dialect dialect) {
  std::string_view kind = node_kind(declarator);
  if (kind == "identifier" || kind == "field_identifier") return name_text(declarator, text);
  if (kind == "pointer_declarator" || kind == "array_declarator" ||
      kind == "function_declarator") {
    return field_declarator_name(declarator, text, dialect);
  }
  if (kind == "parenthesized_declarator") {
    std::string name;
    for_each_child(declarator, [&](TSNode child) {
      if (name.empty()) name = extract_declarator_name(child, text, dialect);
    });
    return name;
  }
  if (dialect == Dialect::C) return {};
  if (kind == "operator_name" || kind == "destructor_name" || kind == "qualified_identifier") {
    return name_text(declarator, text);
  }
  // The C++ grammar gives a reference declarator no "declarator" field, though it wraps one
  // like a pointer declarator does; without looking inside, `T& get()` would name nothing.
  if (kind == "reference_declarator") {
    if (std::optional<TSNode> inner = field_child(declarator, "declarator")) {
      return extract_declarator_name(*inner, text, dialect);
    }
    if (ts_node_named_child_count(declarator) == 0) return {};
    return extract_declarator_name(ts_node_named_child(declarator, 0), text, dialect);
  }
  return {};
}

bool has_storage_class(TSNode node, std::string_view text, std::string_view word) {
  bool found = false;
  for_each_child(node, [&](TSNode child) {
    if (!found && node_kind(child) == "storage_class_specifier") {
      found = node_bytes(child, text) == word;
    }
  });
  return found;
}

const char* static_visibility(TSNode node, std::string_view text) {
  return has_storage_class(node, text, "static") ? "private" : "public";
}

bool is_block_scope(std::string_view parent_kind) {
  // Declarations directly under a definition are the parameters of a K&R definition.
  return parent_kind == "compound_statement" || parent_kind == "case_statement" ||
         parent_kind == "function_definition";
}

void extract_macro(TSNode directive, std::string_view text, std::vector<SymbolEntry>& symbols) {
  std::optional<TSNode> name = field_child(directive, "name");
  if (!name) return;
  const char* kind = node_kind(directive) == "preproc_function_def" ? "macro" : "constant";
  push_symbol(symbols, name_text(*name, text), kind, node_line_range(directive), std::nullopt,
              "public");
}

void extract_include(TSNode directive, std::string_view text,
                     std::vector<SymbolEntry>& symbols) {
  std::optional<TSNode> path_node = field_child(directive, "path");
  if (!path_node) return;
  std::string path = name_text(*path_node, text);
  size_t first = path.find_first_not_of("<\"");
  size_t last = path.find_last_not_of(">\"");
  std::string name =
      first == std::string::npos || last < first ? "" : path.substr(first, last - first + 1);
  push_symbol(symbols, std::move(name), "import", node_line_range(directive), std::nullopt,
              "private");
}

void extract_enum(TSNode specifier, std::string_view text, const std::string* enclosing,
                  std::vector<SymbolEntry>& symbols) {
  std::optional<TSNode> name_node = field_child(specifier, "name");
  if (!name_node) return;
  std::string own_name = name_text(*name_node, text);
  if (own_name.empty()) return;
  std::string name = qualified_name(enclosing, own_name);
  std::optional<std::string> parent;
  if (enclosing) parent = *enclosing;
  push_symbol(symbols, name, "enum", node_line_range(specifier), parent, "public");
  std::optional<TSNode> body = field_child(specifier, "body");
  if (!body) return;
  for_each_member(*body, [&](TSNode enumerator) {
    if (node_kind(enumerator) != "enumerator") return;
    std::optional<TSNode> member = field_child(enumerator, "name");
    if (!member) return;
    push_symbol(symbols, name + "." + name_text(*member, text), "constant",
                node_line_range(enumerator), name, "public");
  });
}

// Only the declared names count: in `typedef __u32 uid_t;` the existing type __u32 is a plain
// name too, but it is what the alias stands for, not a new name.
void extract_typedef(TSNode definition, std::string_view text, const std::string* enclosing,
                     std::vector<SymbolEntry>& symbols) {
  std::optional<TSNode> aliased_type = field_child(definition, "type");
  LineRange lines = node_line_range(definition);
  std::optional<std::string> parent;
  if (enclosing) parent = *enclosing;
  for_each_child(definition, [&](TSNode child) {
    std::string_view kind = node_kind(child);
    if (kind != "type_identifier" && kind != "identifier") return;
    if (aliased_type && ts_node_eq(child, *aliased_type)) return;
    push_symbol(symbols, qualified_name(enclosing, name_text(child, text)), "type_alias", lines,
                parent, "public");
  });
}

void extract(const TSTree* tree, std::string_view text, std::vector<SymbolEntry>& symbols) {
  Walk walk{text, symbols, MarkScanner(text)};
  walk_node(ts_tree_root_node(tree), Scope{}, walk);
}

}  // namespace parser::c_lang
