// Rust: items, impl members, trait members and the items written inside macro invocations.
#include "parser/rust_lang.h"

#include <memory>
#include <optional>
#include <string>

#include "base/text.h"
#include "parser/helpers.h"

extern "C" const TSLanguage* tree_sitter_rust(void);

namespace parser::rust_lang {

namespace {

constexpr int kMaxWalkDepth = 150;

// Items named by their "name" field. Their children are walked afterwards in the same scope:
// entering a module, trait, enum or struct does not change the parent of what lies inside.
struct NamedItem {
  std::string_view node_kind;
  const char* kind;
};

constexpr NamedItem kNamedItems[] = {
    {"mod_item", "module"},         {"struct_item", "struct"},   {"enum_item", "enum"},
    {"trait_item", "interface"},    {"type_item", "type_alias"}, {"const_item", "constant"},
    {"static_item", "constant"},
};

// Leaves as far as symbols go: nothing inside them is walked.
constexpr std::string_view kOpaqueKinds[] = {
    "line_comment", "block_comment", "string_literal", "raw_string_literal",
};

// Nested macro invocations are parsed again at every level, so an argument of n bytes nested
// d deep costs d parses of up to n bytes. In twenty popular crates the arguments parsed add up
// to 8% of the sources, and to at most 1.7 times the size of any one file, so this budget of
// bytes parsed per file never binds on real code; it stops generated nesting from making one
// file cost dozens of parses of itself (the innermost arguments then give nothing).
constexpr size_t kMacroBudgetPerFileByte = 4;
constexpr size_t kMacroBudgetFloor = size_t{1} << 20;

struct ParserDeleter {
  void operator()(TSParser* parser) const { ts_parser_delete(parser); }
};
struct TreeDeleter {
  void operator()(TSTree* tree) const { ts_tree_delete(tree); }
};
using ParserPtr = std::unique_ptr<TSParser, ParserDeleter>;
using TreePtr = std::unique_ptr<TSTree, TreeDeleter>;

// An argument whose tree has an error yields nothing, so its parse stops at the first error
// the parser cannot get around (every version of its stack in error recovery): from there on
// no error-free tree can come out. Error recovery is the costly part of parsing, and most
// arguments (format strings, expressions, quoted code) are not Rust files.
bool stop_at_error(TSParseState* state) { return state->has_error; }

// One parser serves every macro argument of a file; each argument's tree is its own.
struct MacroParser {
  ParserPtr parser;
  bool grammar_refused = false;
  size_t budget = 0;  // bytes of macro arguments that may still be parsed

  // The argument's tree, or nothing when it has a syntax error, the budget is spent or the
  // grammar is refused.
  TreePtr parse_clean(std::string_view source) {
    if (grammar_refused || source.size() > budget) return nullptr;
    budget -= source.size();
    if (!parser) {
      parser.reset(ts_parser_new());
      if (!ts_parser_set_language(parser.get(), tree_sitter_rust())) {
        grammar_refused = true;
        return nullptr;
      }
    }
    TSInput input = text_input(&source);
    TSParseOptions options{nullptr, stop_at_error};
    TreePtr tree(ts_parser_parse_with_options(parser.get(), nullptr, input, options));
    if (!tree) {
      // A stopped parse would otherwise be resumed by the next call.
      ts_parser_reset(parser.get());
      return nullptr;
    }
    if (ts_node_has_error(ts_tree_root_node(tree.get()))) return nullptr;
    return tree;
  }
};

// What the walk carries from a node to its children.
struct Scope {
  const std::string* parent = nullptr;  // enclosing function's full name or impl type text
  int depth = 0;
};

struct Walk {
  std::string_view text;  // the file, or a macro argument while its own tree is walked
  std::vector<SymbolEntry>& symbols;
  MacroParser& macros;
};

std::optional<std::string> parent_of(const Scope& scope) { return parent_name(scope.parent); }

Scope child_scope(const Scope& scope) { return Scope{scope.parent, scope.depth + 1}; }

// The parser's error recovery fills a gap such as the type of `impl<T> {}` with a zero-width
// "missing" node; as a name it would be an empty text, so it counts as no field at all.
std::optional<TSNode> written_field(TSNode node, std::string_view field) {
  std::optional<TSNode> child = field_child(node, field);
  if (child && ts_node_is_missing(*child)) return std::nullopt;
  return child;
}

std::optional<TSNode> first_child_of_kind(TSNode node, std::string_view kind) {
  std::optional<TSNode> found;
  for_each_child(node, [&](TSNode child) {
    if (!found && node_kind(child) == kind) found = child;
  });
  return found;
}

// Names are the text as written, line breaks included (a grouped import spread over lines), but
// without the file's line-end convention: a file converted to CRLF keeps every name.
std::string name_text(TSNode node, std::string_view text) {
  std::string written = node_text(node, text);
  if (written.find('\r') == std::string::npos) return written;
  std::string name;
  name.reserve(written.size());
  for (size_t i = 0; i < written.size(); ++i) {
    bool line_end = written[i] == '\r' && i + 1 < written.size() && written[i + 1] == '\n';
    if (!line_end) name += written[i];
  }
  return name;
}

// pub(crate), pub(super) and pub(in path) reach less than the crate's users; plain pub and
// pub(self) are taken at their word. The test is on the text as written.
std::string extract_visibility(TSNode node, std::string_view text) {
  std::optional<TSNode> modifier = first_child_of_kind(node, "visibility_modifier");
  if (!modifier) return "private";
  std::string written = node_text(*modifier, text);
  bool restricted = written.find("pub(crate)") != std::string::npos ||
                    written.find("pub(super)") != std::string::npos ||
                    written.find("pub(in") != std::string::npos;
  return restricted ? "internal" : "public";
}

void extract_named_symbol(TSNode node, const char* kind, const Scope& scope, Walk& walk) {
  std::optional<TSNode> name = written_field(node, "name");
  if (!name) return;
  push_symbol(walk.symbols, name_text(*name, walk.text), kind, node_line_range(node),
              parent_of(scope), extract_visibility(node, walk.text));
}

void push_import(TSNode path, LineRange lines, const std::string& visibility, Walk& walk) {
  push_symbol(walk.symbols, name_text(path, walk.text), "import", lines, std::nullopt,
              visibility);
}

// A prefixed group (`std::{io, fs}`) stays one import as written; only a bare list is split.
// Lists nest without bound in broken input, so this descent keeps to the walk's depth limit.
void extract_use_paths(TSNode node, LineRange lines, const std::string& visibility, int depth,
                       Walk& walk) {
  if (depth > kMaxWalkDepth || ts_node_is_missing(node)) return;
  std::string_view kind = node_kind(node);
  if (kind == "identifier" || kind == "scoped_identifier" || kind == "use_wildcard" ||
      kind == "scoped_use_list") {
    return push_import(node, lines, visibility, walk);
  }
  if (kind == "use_as_clause") {
    // The alias is the importing file's own choice; what is imported is the path.
    if (std::optional<TSNode> path = written_field(node, "path")) {
      push_import(*path, lines, visibility, walk);
    }
    return;
  }
  for_each_child(node, [&](TSNode child) {
    extract_use_paths(child, lines, visibility, depth + 1, walk);
  });
}

void extract_use(TSNode node, const Scope& scope, Walk& walk) {
  std::optional<TSNode> argument = field_child(node, "argument");
  if (!argument) return;
  extract_use_paths(*argument, node_line_range(node), extract_visibility(node, walk.text),
                    scope.depth + 1, walk);
}

void walk_node(TSNode node, Scope scope, Walk& walk);

void walk_children(TSNode node, const Scope& scope, Walk& walk) {
  Scope inner = child_scope(scope);
  for_each_child(node, [&](TSNode child) { walk_node(child, inner, walk); });
}

// A function reached inside another function, an impl block or a macro argument given a
// parent is a "method" named after it, so nested items read `main.step.inner`.
void extract_function(TSNode node, const Scope& scope, Walk& walk) {
  std::optional<TSNode> name_node = written_field(node, "name");
  if (!name_node) return;
  std::string own_name = name_text(*name_node, walk.text);
  std::string full_name = scope.parent ? *scope.parent + "." + own_name : own_name;
  push_symbol(walk.symbols, full_name, scope.parent ? "method" : "function",
              node_line_range(node), parent_of(scope), extract_visibility(node, walk.text));
  std::optional<TSNode> body = field_child(node, "body");
  if (!body) return;
  walk_children(*body, Scope{&full_name, scope.depth}, walk);
}

// Members are named after the implementing type exactly as written (`HashMap<K, V>.new`); the
// trait, if any, only decides the kind. The block itself has no parent wherever it stands.
void extract_impl(TSNode node, const Scope& scope, Walk& walk) {
  std::optional<TSNode> type_node = written_field(node, "type");
  std::string type_text = type_node ? name_text(*type_node, walk.text) : "Unknown";
  const char* kind = field_child(node, "trait") ? "trait_impl" : "impl";
  push_symbol(walk.symbols, type_text, kind, node_line_range(node), std::nullopt,
              extract_visibility(node, walk.text));
  std::optional<TSNode> body = field_child(node, "body");
  if (!body) return;
  Scope members{&type_text, scope.depth + 1};
  for_each_child(*body, [&](TSNode member) {
    std::string_view member_kind = node_kind(member);
    if (member_kind == "const_item") {
      extract_named_symbol(member, "constant", members, walk);
    } else if (member_kind == "type_item") {
      extract_named_symbol(member, "type_alias", members, walk);
    } else if (member_kind == "function_item") {
      extract_function(member, members, walk);
    } else {
      walk_node(member, members, walk);
    }
  });
}

// The token tree's text without surrounding whitespace and without its own delimiters.
std::string macro_argument_text(TSNode token_tree, std::string_view text) {
  std::string argument = node_text(token_tree, text);
  std::string_view inner = trim(argument);
  if (!inner.empty()) {
    char open = inner.front(), close = inner.back();
    if ((open == '(' && close == ')') || (open == '[' && close == ']') ||
        (open == '{' && close == '}')) {
      inner = inner.substr(1, inner.size() - 2);
    }
  }
  return std::string(inner);
}

// Tells, from the tokens the file's own parse found in a macro's token tree, whether its
// argument can be a file that parses cleanly; when it cannot, it is not parsed at all, which
// spares the parser's error recovery, the costliest part of reading such text. Two signs rule a
// file out:
// - its last token is neither ";" nor a closing bracket, which ends every item and statement
//   (`println!("{}", x)`, `vec![1, 2]`, `assert!(a == b)`);
// - it has a comma outside brackets, which Rust writes only in generics (`<A, B>`), closure
//   parameters (`|a, b|`) and where clauses (`assert_eq!(v[0], w[0])`, `matches!(x, Some(_))`).
// A shebang line ("#!") is a token the tree does not show, so such text is left to the parser,
// as are token trees the file's own parse could not read.
bool may_parse_cleanly(TSNode token_tree, std::string_view text, std::string_view argument) {
  if (ts_node_has_error(token_tree) || argument.find("#!") != std::string_view::npos) {
    return true;
  }
  std::optional<TSNode> before_last, last;  // the last two children that are not comments
  bool comma = false, comma_allowed = false;
  for_each_child(token_tree, [&](TSNode child) {
    std::string_view kind = node_kind(child);
    if (kind == "line_comment" || kind == "block_comment") return;
    if (kind == ",") comma = true;
    // "<" and "|" may come glued to their neighbours ("<<", "||"), and "where" as a word.
    bool opens_list = (!kind.empty() && (kind.front() == '<' || kind.front() == '|')) ||
                      kind == "where" ||
                      (kind == "identifier" && node_text(child, text) == "where");
    if (opens_list) comma_allowed = true;
    before_last = last;
    last = child;
  });
  if (!last || !before_last) return true;
  std::string_view close = node_kind(*last);
  if (close != ")" && close != "]" && close != "}") return true;
  if (comma && !comma_allowed) return false;
  std::string_view kind = node_kind(*before_last);
  return kind == ";" || kind == "token_tree" || kind == "token_repetition";
}

// A macro's argument is parsed again as a file of its own; when it holds nothing but items
// (`thread_local! { static X: u32 = 1; }`) they become symbols with the file's line numbers.
// Arguments that do not parse cleanly, as most expression macros' do not, give nothing.
void try_parse_macro_body(TSNode node, const Scope& scope, Walk& walk) {
  std::optional<TSNode> token_tree = first_child_of_kind(node, "token_tree");
  if (!token_tree) return;
  std::string argument = macro_argument_text(*token_tree, walk.text);
  if (!may_parse_cleanly(*token_tree, walk.text, argument)) return;
  TreePtr tree = walk.macros.parse_clean(argument);
  if (!tree) return;
  TSNode root = ts_tree_root_node(tree.get());
  std::vector<SymbolEntry> found;
  Walk inner{argument, found, walk.macros};
  walk_node(root, child_scope(scope), inner);
  // The argument's first row is the row its token tree starts on.
  uint32_t row = ts_node_start_point(*token_tree).row;
  for (SymbolEntry& symbol : found) {
    symbol.line_start += row;
    symbol.line_end += row;
    walk.symbols.push_back(std::move(symbol));
  }
}

const NamedItem* find_named_item(std::string_view kind) {
  for (const NamedItem& item : kNamedItems) {
    if (item.node_kind == kind) return &item;
  }
  return nullptr;
}

bool is_opaque(std::string_view kind) {
  for (std::string_view opaque : kOpaqueKinds) {
    if (kind == opaque) return true;
  }
  return false;
}

void walk_node(TSNode node, Scope scope, Walk& walk) {
  if (scope.depth > kMaxWalkDepth) return;
  std::string_view kind = node_kind(node);
  if (kind == "function_item") return extract_function(node, scope, walk);
  if (kind == "impl_item") return extract_impl(node, scope, walk);
  if (kind == "macro_invocation") return try_parse_macro_body(node, scope, walk);
  if (is_opaque(kind)) return;
  if (const NamedItem* item = find_named_item(kind)) {
    extract_named_symbol(node, item->kind, scope, walk);
  } else if (kind == "use_declaration") {
    extract_use(node, scope, walk);
  }
  walk_children(node, scope, walk);
}

}  // namespace

void extract(const TSTree* tree, std::string_view text, std::vector<SymbolEntry>& symbols) {
  MacroParser macros;
  macros.budget = kMacroBudgetFloor + kMacroBudgetPerFileByte * text.size();
  Walk walk{text, symbols, macros};
  walk_node(ts_tree_root_node(tree), Scope{}, walk);
}

}  // namespace parser::rust_lang
