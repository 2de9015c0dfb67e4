// Java: types and their members, with visibility from the modifiers text.
#include "parser/java.h"

#include <optional>
#include <string>

#include "parser/helpers.h"

namespace parser::java {

namespace {

constexpr int kMaxWalkDepth = 150;

// Type declarations and the kind each one yields; a record is Java's plain data carrier, so it
// is reported as a struct.
struct TypeKind {
  std::string_view node_kind;
  const char* kind;
};

constexpr TypeKind kTypeKinds[] = {
    {"class_declaration", "class"},
    {"interface_declaration", "interface"},
    {"enum_declaration", "enum"},
    {"record_declaration", "struct"},
    {"annotation_type_declaration", "annotation"},
};

const char* type_kind_of(std::string_view node_kind) {
  for (const TypeKind& row : kTypeKinds) {
    if (row.node_kind == node_kind) return row.kind;
  }
  return nullptr;
}

// What the walk carries from a node to its children.
struct Scope {
  const std::string* enclosing = nullptr;  // innermost type, qualified: "Outer.Inner"
  int depth = 0;
};

struct Walk {
  std::string_view text;
  std::vector<SymbolEntry>& symbols;
  // One cursor moves over the whole tree and stands on the node being walked: a cursor per
  // node, as for_each_child makes, costs an allocation for every node of the file.
  TSTreeCursor cursor;
};

std::string qualified_name(const Scope& scope, std::string_view name) {
  return parser::qualified_name(scope.enclosing, name);
}

std::optional<std::string> parent_of(const Scope& scope) { return parent_name(scope.enclosing); }

// The words and annotations of the first "modifiers" child, without the comments the grammar
// keeps among them: a `/*non-public*/` note or a `// not statically typed` remark is no
// modifier. Nothing when the declaration has no modifiers.
std::optional<std::string> modifiers_text(TSNode declaration, std::string_view text) {
  std::optional<TSNode> modifiers;
  for_each_child(declaration, [&](TSNode child) {
    if (!modifiers && node_kind(child) == "modifiers") modifiers = child;
  });
  if (!modifiers) return std::nullopt;
  std::string words;
  for_each_child(*modifiers, [&](TSNode child) {
    std::string_view kind = node_kind(child);
    if (kind == "line_comment" || kind == "block_comment") return;
    if (!words.empty()) words += ' ';
    words += node_text(child, text);
  });
  return words;
}

// A substring test, annotations included: an annotation whose text holds the word counts as
// the modifier itself.
bool has_modifier(const std::optional<std::string>& modifiers, std::string_view word) {
  return modifiers && modifiers->find(word) != std::string::npos;
}

// Protected and package-private members are both visible beyond the type, so both are
// "internal".
std::string extract_java_visibility(const std::optional<std::string>& modifiers) {
  if (has_modifier(modifiers, "public")) return "public";
  if (has_modifier(modifiers, "protected")) return "internal";
  if (has_modifier(modifiers, "private")) return "private";
  return "internal";
}

std::string extract_java_visibility(TSNode declaration, std::string_view text) {
  return extract_java_visibility(modifiers_text(declaration, text));
}

void walk_node(Scope scope, Walk& walk);

// Walks each child of the cursor's node and puts the cursor back on that node.
void walk_children(const Scope& scope, Walk& walk) {
  if (!ts_tree_cursor_goto_first_child(&walk.cursor)) return;
  Scope inner{scope.enclosing, scope.depth + 1};
  do {
    walk_node(inner, walk);
  } while (ts_tree_cursor_goto_next_sibling(&walk.cursor));
  ts_tree_cursor_goto_parent(&walk.cursor);
}

// Walks the children of the cursor node's child `target`, leaving the cursor where it was.
void walk_children_of(TSNode target, const Scope& scope, Walk& walk) {
  if (!ts_tree_cursor_goto_first_child(&walk.cursor)) return;
  do {
    if (ts_node_eq(ts_tree_cursor_current_node(&walk.cursor), target)) {
      walk_children(scope, walk);
      break;
    }
  } while (ts_tree_cursor_goto_next_sibling(&walk.cursor));
  ts_tree_cursor_goto_parent(&walk.cursor);
}

// Members of a type are named after it; a type without a name (error recovery) hides its body.
void extract_class(TSNode node, const char* kind, const Scope& scope, Walk& walk) {
  std::optional<TSNode> name_node = field_child(node, "name");
  if (!name_node) return;
  std::string full_name = qualified_name(scope, node_text(*name_node, walk.text));
  push_symbol(walk.symbols, full_name, kind, node_line_range(node), parent_of(scope),
              extract_java_visibility(node, walk.text));
  std::optional<TSNode> body = field_child(node, "body");
  if (!body) return;
  Scope inner{&full_name, scope.depth};
  walk_children_of(*body, inner, walk);
}

// Methods and constructors alike: one symbol over the whole declaration, annotations included.
void extract_callable(TSNode node, const char* kind, const Scope& scope, Walk& walk) {
  std::optional<TSNode> name_node = field_child(node, "name");
  if (!name_node) return;
  push_symbol(walk.symbols, qualified_name(scope, node_text(*name_node, walk.text)), kind,
              node_line_range(node), parent_of(scope), extract_java_visibility(node, walk.text));
}

void extract_method(TSNode node, const Scope& scope, Walk& walk) {
  extract_callable(node, "method", scope, walk);
}

void extract_constructor(TSNode node, const Scope& scope, Walk& walk) {
  extract_callable(node, "constructor", scope, walk);
}

// One symbol per declarator, all over the lines of the whole declaration, so `int a, b;` gives
// a and b with the same text. Interface constants come here too: they are implicitly static
// and final, but only the written modifiers decide the kind.
void extract_field(TSNode node, const Scope& scope, Walk& walk) {
  std::optional<std::string> modifiers = modifiers_text(node, walk.text);
  bool constant = has_modifier(modifiers, "static") && has_modifier(modifiers, "final");
  const char* kind = constant ? "constant" : "property";
  std::string visibility = extract_java_visibility(modifiers);
  LineRange lines = node_line_range(node);
  for_each_child(node, [&](TSNode child) {
    if (node_kind(child) != "variable_declarator") return;
    std::optional<TSNode> name_node = field_child(child, "name");
    if (!name_node) return;
    push_symbol(walk.symbols, qualified_name(scope, node_text(*name_node, walk.text)), kind, lines,
                parent_of(scope), visibility);
  });
}

// `import java.util.*;` names java.util; `import static a.B.c;` names a.B.c.
void extract_named_paths(TSNode node, const char* kind, const char* visibility, Walk& walk) {
  LineRange lines = node_line_range(node);
  for_each_child(node, [&](TSNode child) {
    std::string_view child_kind = node_kind(child);
    if (child_kind != "scoped_identifier" && child_kind != "identifier") return;
    push_symbol(walk.symbols, node_text(child, walk.text), kind, lines, std::nullopt, visibility);
  });
}

void extract_import(TSNode node, Walk& walk) {
  extract_named_paths(node, "import", "private", walk);
}

void extract_package(TSNode node, Walk& walk) {
  extract_named_paths(node, "module", "public", walk);
}

// Everything but a type declaration goes on into its children with the same enclosing type:
// a local class in a method of Outer is Outer.Local, and an anonymous class's methods are
// members of the type that writes it.
void walk_node(Scope scope, Walk& walk) {
  if (scope.depth > kMaxWalkDepth) return;
  TSNode node = ts_tree_cursor_current_node(&walk.cursor);
  std::string_view kind = node_kind(node);
  if (const char* type_kind = type_kind_of(kind)) {
    return extract_class(node, type_kind, scope, walk);
  }
  if (kind == "method_declaration") {
    extract_method(node, scope, walk);
  } else if (kind == "constructor_declaration") {
    extract_constructor(node, scope, walk);
  } else if (kind == "field_declaration" || kind == "constant_declaration") {
    extract_field(node, scope, walk);
  } else if (kind == "import_declaration") {
    extract_import(node, walk);
  } else if (kind == "package_declaration") {
    extract_package(node, walk);
  }
  walk_children(scope, walk);
}

}  // namespace

void extract(const TSTree* tree, std::string_view text, std::vector<SymbolEntry>& symbols) {
  Walk walk{text, symbols, ts_tree_cursor_new(ts_tree_root_node(tree))};
  walk_node(Scope{nullptr, 0}, walk);
  ts_tree_cursor_delete(&walk.cursor);
}

}  // namespace parser::java
