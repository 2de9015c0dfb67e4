// Ruby: modules, classes, methods, constants, instance and class variables, required paths.
#include "parser/ruby.h"

#include <algorithm>
#include <optional>
#include <string>

#include "base/text.h"
#include "parser/helpers.h"

namespace parser::ruby {

namespace {

constexpr int kMaxWalkDepth = 150;

// Calls to these load another file; each plain string argument is recorded as an import.
constexpr std::string_view kLoadingMethods[] = {"require", "require_relative", "load"};

// What the walk carries from a node to its children.
struct Scope {
  // Qualified name of the innermost class, module, method or singleton method. Methods count
  // too, so what a method defines or assigns is named below it (User.initialize.@name).
  const std::string* enclosing = nullptr;
  int depth = 0;
};

struct Walk {
  std::string_view text;
  std::vector<SymbolEntry>& symbols;
};

std::string qualified_name(const Scope& scope, std::string_view name) {
  return parser::qualified_name(scope.enclosing, name);
}

std::optional<std::string> enclosing_of(const Scope& scope) { return parent_name(scope.enclosing); }

// Ruby has no visibility in a name; a leading underscore is the community's "do not call".
// The `private` keyword is not followed: it acts at run time on whatever comes after it.
std::string underscore_visibility(std::string_view name) {
  return starts_with(name, "_") ? "private" : "public";
}

void walk_node(TSNode node, Scope scope, Walk& walk);

// A heredoc's text follows the line that opens it and the grammar puts it after the statement,
// as the statement's next sibling, so an assignment node such as `USAGE = <<~TEXT` ends before
// the text it assigns. The statement's first symbol (the constant of `USAGE = <<~TEXT`, the
// method of `def help = <<~TEXT`) takes the heredoc's lines as well, so that an edit to the text
// is an edit to it. Only the first: a line of many assignments each opening a heredoc would
// otherwise give every one of them the lines of all, and indexing would hash them all again.
// Several heredocs opened on one line follow each other, each starting where the one before
// ends, and are gathered into one range.
struct PendingHeredocs {
  size_t symbol = 0;                         // the statement's first symbol
  uint32_t opening_line = 0, last_line = 0;  // 0: none gathered
};

void apply_heredocs(PendingHeredocs& pending, Walk& walk) {
  if (pending.opening_line == 0) return;
  SymbolEntry& symbol = walk.symbols[pending.symbol];
  if (symbol.line_end == pending.opening_line) {
    symbol.line_end = std::max(symbol.line_end, pending.last_line);
  }
  pending = PendingHeredocs{};
}

void gather_heredoc(TSNode heredoc, size_t statement_symbols, PendingHeredocs& pending,
                    Walk& walk) {
  uint32_t opening_line = ts_node_start_point(heredoc).row + 1;
  uint32_t last_line = node_line_range(heredoc).line_end;
  if (pending.opening_line != 0 && opening_line == pending.last_line) {
    pending.last_line = last_line;
    return;
  }
  apply_heredocs(pending, walk);
  if (statement_symbols >= walk.symbols.size()) return;  // the statement gave no symbol
  pending = PendingHeredocs{statement_symbols, opening_line, last_line};
}

void walk_children(TSNode node, const Scope& inner, Walk& walk) {
  // Most nodes are leaves; asking first spares them a cursor.
  if (ts_node_child_count(node) == 0) return;
  // First symbol of the last child that is neither a heredoc's text nor a comment: a comment
  // after the opening `<<~TEXT` on its line comes between the statement and the text.
  size_t statement_symbols = walk.symbols.size();
  PendingHeredocs pending;
  for_each_child(node, [&](TSNode child) {
    std::string_view kind = node_kind(child);
    if (kind == "heredoc_body") {
      gather_heredoc(child, statement_symbols, pending, walk);
    } else if (kind != "comment") {
      apply_heredocs(pending, walk);
      statement_symbols = walk.symbols.size();
    }
    walk_node(child, inner, walk);
  });
  apply_heredocs(pending, walk);
}

// Classes, modules, methods and singleton methods: the symbol, then the body walked below it.
// Without a name (error recovery) nothing inside is read either.
void extract_definition(TSNode node, std::string_view kind, bool underscore_rule,
                        const Scope& scope, Walk& walk) {
  std::optional<TSNode> name_node = field_child(node, "name");
  if (!name_node) return;
  std::string own_name = node_text(*name_node, walk.text);
  std::string full_name = qualified_name(scope, own_name);
  std::string visibility = underscore_rule ? underscore_visibility(own_name) : "public";
  push_symbol(walk.symbols, full_name, std::string(kind), node_line_range(node),
              enclosing_of(scope), std::move(visibility));
  std::optional<TSNode> body = field_child(node, "body");
  if (!body) return;
  walk_children(*body, Scope{&full_name, scope.depth + 1}, walk);
}

// `class Admin::User` is named as written: Shop.Admin::User inside module Shop.
void extract_class(TSNode node, const Scope& scope, Walk& walk) {
  extract_definition(node, "class", false, scope, walk);
}

void extract_module(TSNode node, const Scope& scope, Walk& walk) {
  extract_definition(node, "module", false, scope, walk);
}

// A def outside any class, module or method is a function; `def` inside `class << self` is
// a method of the class, since the singleton class is not an enclosing name.
void extract_method(TSNode node, const Scope& scope, Walk& walk) {
  extract_definition(node, scope.enclosing ? "method" : "function", true, scope, walk);
}

// `def self.build` is named without its receiver: User.build.
void extract_singleton_method(TSNode node, const Scope& scope, Walk& walk) {
  extract_definition(node, "method", false, scope, walk);
}

// Constants, instance and class variables anywhere, plain variables at the top of the file.
// Element, attribute and multiple assignments give nothing.
void extract_assignment(TSNode node, const Scope& scope, Walk& walk) {
  std::optional<TSNode> left = field_child(node, "left");
  if (!left) return;
  std::string_view kind = node_kind(*left);
  LineRange lines = node_line_range(node);
  std::string name = node_text(*left, walk.text);
  if (kind == "identifier") {
    if (scope.enclosing) return;
    std::string visibility = underscore_visibility(name);
    push_symbol(walk.symbols, std::move(name), "variable", lines, std::nullopt,
                std::move(visibility));
  } else if (kind == "constant") {
    push_symbol(walk.symbols, qualified_name(scope, name), "constant", lines,
                enclosing_of(scope), "public");
  } else if (kind == "instance_variable" || kind == "class_variable") {
    const char* visibility = kind == "class_variable" ? "internal" : "private";
    push_symbol(walk.symbols, qualified_name(scope, name), "property", lines,
                enclosing_of(scope), visibility);
  }
}

bool is_loading_method(std::string_view method) {
  for (std::string_view loading : kLoadingMethods) {
    if (method == loading) return true;
  }
  return false;
}

// `require 'json'` imports json; a computed path (`require File.join(dir, 'x')`) is not known
// before run time and gives nothing.
void extract_require(TSNode call, Walk& walk) {
  std::optional<TSNode> method = field_child(call, "method");
  if (!method || !is_loading_method(node_text(*method, walk.text))) return;
  std::optional<TSNode> arguments = field_child(call, "arguments");
  if (!arguments) return;
  LineRange lines = node_line_range(call);
  for_each_child(*arguments, [&](TSNode argument) {
    std::string_view kind = node_kind(argument);
    if (kind != "string" && kind != "string_content") return;
    std::string path = strip_string_quotes(node_text(argument, walk.text));
    if (path.empty()) return;
    push_symbol(walk.symbols, std::move(path), "import", lines, std::nullopt, "private");
  });
}

void walk_node(TSNode node, Scope scope, Walk& walk) {
  if (scope.depth > kMaxWalkDepth) return;
  std::string_view kind = node_kind(node);
  if (kind == "class") return extract_class(node, scope, walk);
  if (kind == "module") return extract_module(node, scope, walk);
  if (kind == "method") return extract_method(node, scope, walk);
  if (kind == "singleton_method") return extract_singleton_method(node, scope, walk);
  if (kind == "assignment") extract_assignment(node, scope, walk);
  if (kind == "call") extract_require(node, walk);
  // Blocks, conditions, `class << self`, arguments and ERROR nodes: a def or a constant can
  // sit anywhere in an expression, so every child is read in the same scope.
  walk_children(node, Scope{scope.enclosing, scope.depth + 1}, walk);
}

}  // namespace

void extract(const TSTree* tree, std::string_view text, std::vector<SymbolEntry>& symbols) {
  Walk walk{text, symbols};
  walk_node(ts_tree_root_node(tree), Scope{}, walk);
}

}  // namespace parser::ruby
