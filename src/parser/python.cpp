// Python: classes, functions and methods, variables and constants, imported names.
#include "parser/python.h"

#include <optional>
#include <string>
#include <unordered_set>

#include "parser/helpers.h"
#include "base/text.h"

namespace parser::python {

namespace {

constexpr int kMaxWalkDepth = 150;

using NameSet = std::unordered_set<std::string>;

// The kinds under which, in a tree without syntax errors, a definition, an assignment statement
// or an import can appear (besides classes and functions, walked on their own). Expressions are
// not among them: a lambda or comprehension holds no statement, so an error-free expression is
// not descended, which saves visiting most of the tree. Subtrees with errors are walked whole.
constexpr std::string_view kStatementContainers[] = {
    "module",        "block",         "decorated_definition", "if_statement",
    "elif_clause",   "else_clause",   "for_statement",        "while_statement",
    "try_statement", "except_clause", "finally_clause",       "with_statement",
    "match_statement", "case_clause",
};

bool may_hold_statements(TSNode node, std::string_view kind) {
  for (std::string_view container : kStatementContainers) {
    if (kind == container) return true;
  }
  return ts_node_has_error(node);
}

// What the walk carries from a node to its children.
struct Scope {
  const std::string* parent = nullptr;  // full name of the innermost class or function
  const NameSet* exported = nullptr;    // the module's __all__; only ever set at module level
  int depth = 0;
};

struct Walk {
  std::string_view text;
  std::vector<SymbolEntry>& symbols;
};

std::string qualified_name(const Scope& scope, std::string_view name) {
  return parser::qualified_name(scope.parent, name);
}

std::optional<std::string> parent_of(const Scope& scope) { return parent_name(scope.parent); }

// "__name" is name-mangled, so private; "_name" and dunders are internal by convention; once a
// module lists its API in __all__, every module-level name outside it is internal.
std::string detect_python_visibility(std::string_view name, const NameSet* exported) {
  if (name.size() >= 2 && starts_with(name, "__") && !ends_with(name, "__")) return "private";
  if (exported) return exported->count(std::string(name)) ? "public" : "internal";
  return starts_with(name, "_") ? "internal" : "public";
}

// MAX_SIZE and ÄNDERUNG are constants; Max, MAX_2 and X are variables.
bool is_constant_name(std::string_view name) {
  if (utf8_length(name) < 2) return false;
  size_t pos = 0;
  while (pos < name.size()) {
    char32_t cp = next_code_point(name, pos);
    bool upper =
        (cp >= U'A' && cp <= U'Z') || cp == U'_' || (cp >= 0x80 && is_unicode_uppercase(cp));
    if (!upper) return false;
  }
  return true;
}

// The assignment of `x = 1` (or `x: int = 1`), the first child of its expression_statement.
std::optional<TSNode> statement_assignment(TSNode statement) {
  std::optional<TSNode> first = first_child(statement);
  if (!first || node_kind(*first) != "assignment") return std::nullopt;
  return first;
}

// The identifier an assignment binds; tuple, attribute and subscript targets bind none.
std::optional<std::string> assigned_identifier(TSNode assignment, std::string_view text) {
  std::optional<TSNode> left = field_child(assignment, "left");
  if (!left || node_kind(*left) != "identifier") return std::nullopt;
  return node_text(*left, text);
}

// A tuple written without parentheses (`__all__ = "a", "b"`) is an "expression_list" in the
// grammar; it is the same tuple to Python, so it exports the same names.
std::optional<NameSet> extract_string_list(TSNode node, std::string_view text) {
  std::string_view kind = node_kind(node);
  if (kind != "list" && kind != "tuple" && kind != "expression_list") return std::nullopt;
  NameSet names;
  for_each_child(node, [&](TSNode child) {
    if (node_kind(child) != "string") return;
    std::string name = strip_string_quotes(node_text(child, text));
    if (!name.empty()) names.insert(std::move(name));
  });
  return names;
}

// Only the first module-level `__all__ = [...]` counts: later edits to it are not followed.
std::optional<NameSet> find_exported_names(TSNode root, std::string_view text) {
  std::optional<NameSet> exported;
  bool decided = false;
  for_each_child(root, [&](TSNode child) {
    if (decided || node_kind(child) != "expression_statement") return;
    std::optional<TSNode> assignment = statement_assignment(child);
    if (!assignment) return;
    std::optional<std::string> target = assigned_identifier(*assignment, text);
    std::optional<TSNode> right = field_child(*assignment, "right");
    if (!target || *target != "__all__" || !right) return;
    decided = true;
    exported = extract_string_list(*right, text);
  });
  return exported;
}

void extract_assignment(TSNode assignment, const Scope& scope, Walk& walk) {
  std::optional<std::string> name = assigned_identifier(assignment, walk.text);
  if (!name || *name == "__all__") return;
  const char* kind = is_constant_name(*name) ? "constant" : "variable";
  push_symbol(walk.symbols, qualified_name(scope, *name), kind, node_line_range(assignment),
              parent_of(scope), detect_python_visibility(*name, scope.exported));
}

void push_import(Walk& walk, std::string name, LineRange lines) {
  push_symbol(walk.symbols, std::move(name), "import", lines, std::nullopt, "private");
}

// The imported name of an `x as y` clause is x; the alias is a local choice.
std::optional<std::string> aliased_import_name(TSNode aliased, std::string_view text) {
  std::optional<TSNode> name = field_child(aliased, "name");
  if (!name) return std::nullopt;
  return node_text(*name, text);
}

void extract_import(TSNode statement, Walk& walk) {
  LineRange lines = node_line_range(statement);
  for_each_child(statement, [&](TSNode child) {
    std::string_view kind = node_kind(child);
    if (kind == "dotted_name") {
      push_import(walk, node_text(child, walk.text), lines);
    } else if (kind == "aliased_import") {
      std::optional<std::string> name = aliased_import_name(child, walk.text);
      if (name) push_import(walk, std::move(*name), lines);
    }
  });
}

// `from a.b import c` gives a.b.c, `from . import x` gives ..x, `from pkg import *` gives pkg.*.
void extract_import_from(TSNode statement, Walk& walk) {
  LineRange lines = node_line_range(statement);
  std::optional<TSNode> module_node = field_child(statement, "module_name");
  std::string module = module_node ? node_text(*module_node, walk.text) : std::string();
  auto full_name = [&](const std::string& name) {
    return module.empty() ? name : module + "." + name;
  };
  for_each_child(statement, [&](TSNode child) {
    if (module_node && ts_node_eq(child, *module_node)) return;
    std::string_view kind = node_kind(child);
    if (kind == "identifier" || kind == "dotted_name") {
      push_import(walk, full_name(node_text(child, walk.text)), lines);
    } else if (kind == "aliased_import") {
      std::optional<std::string> name = aliased_import_name(child, walk.text);
      if (name) push_import(walk, full_name(*name), lines);
    } else if (kind == "wildcard_import") {
      push_import(walk, full_name("*"), lines);
    }
  });
}

void walk_node(TSNode node, Scope scope, Walk& walk);

void walk_children(TSNode node, const Scope& scope, Walk& walk) {
  Scope inner = scope;
  inner.depth = scope.depth + 1;
  for_each_child(node, [&](TSNode child) { walk_node(child, inner, walk); });
}

// A class or function: its body is walked with the definition as parent, so everything
// inside is named after it.
void visit_definition(TSNode node, const char* kind, const Scope& scope, Walk& walk) {
  std::optional<TSNode> name_node = field_child(node, "name");
  if (!name_node) return;
  std::string own_name = node_text(*name_node, walk.text);
  std::string full_name = qualified_name(scope, own_name);
  push_symbol(walk.symbols, full_name, kind, node_line_range(node), parent_of(scope),
              detect_python_visibility(own_name, scope.exported));
  std::optional<TSNode> body = field_child(node, "body");
  if (!body) return;
  Scope inner{&full_name, nullptr, scope.depth};
  walk_children(*body, inner, walk);
}

void walk_node(TSNode node, Scope scope, Walk& walk) {
  if (scope.depth > kMaxWalkDepth) return;
  std::string_view kind = node_kind(node);
  if (kind == "class_definition") return visit_definition(node, "class", scope, walk);
  if (kind == "function_definition") {
    return visit_definition(node, scope.parent ? "method" : "function", scope, walk);
  }
  if (kind == "comment" || kind == "string" || kind == "concatenated_string") return;
  if (kind == "expression_statement") {
    if (std::optional<TSNode> assignment = statement_assignment(node)) {
      extract_assignment(*assignment, scope, walk);
    }
  } else if (kind == "import_statement") {
    extract_import(node, walk);
  } else if (kind == "import_from_statement") {
    extract_import_from(node, walk);
  }
  // Decorated definitions, blocks, control flow and ERROR nodes: their children are walked in
  // the same scope.
  if (may_hold_statements(node, kind)) walk_children(node, scope, walk);
}

}  // namespace

void extract(const TSTree* tree, std::string_view text, std::vector<SymbolEntry>& symbols) {
  TSNode root = ts_tree_root_node(tree);
  std::optional<NameSet> exported = find_exported_names(root, text);
  Walk walk{text, symbols};
  walk_node(root, Scope{nullptr, exported ? &*exported : nullptr, 0}, walk);
}

}  // namespace parser::python
