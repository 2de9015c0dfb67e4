// TypeScript and TSX: the JavaScript symbols plus interfaces, type aliases, enums and namespaces.
#include "parser/typescript.h"

#include "parser/helpers.h"
#include "parser/javascript.h"

namespace parser::typescript {

namespace {

using javascript::Scope;
using javascript::Walk;

constexpr int kMaxWalkDepth = 150;

// Declarations that give one symbol of a fixed kind and name nothing inside them.
struct PlainDeclaration {
  std::string_view node_kind;
  const char* kind;
};

constexpr PlainDeclaration kPlainDeclarations[] = {
    {"enum_declaration", "enum"},
    {"type_alias_declaration", "type_alias"},
};

// Interface members that are symbols; call, construct and index signatures have no name.
constexpr PlainDeclaration kInterfaceMembers[] = {
    {"property_signature", "property"},
    {"method_signature", "method"},
};

const char* plain_declaration_kind(std::string_view node_kind) {
  for (const PlainDeclaration& row : kPlainDeclarations) {
    if (row.node_kind == node_kind) return row.kind;
  }
  return nullptr;
}

const char* interface_member_kind(std::string_view node_kind) {
  for (const PlainDeclaration& row : kInterfaceMembers) {
    if (row.node_kind == node_kind) return row.kind;
  }
  return nullptr;
}

// An accessibility modifier decides first; without one only a `#` name is private. A leading
// "_" means nothing here: TypeScript code says "private" when it means it.
const char* member_visibility(std::string_view name, const std::optional<TSNode>& modifier,
                              std::string_view text) {
  if (modifier) {
    std::string word = node_text(*modifier, text);
    if (word == "private") return "private";
    if (word == "protected") return "internal";
  }
  return !name.empty() && name.front() == '#' ? "private" : "public";
}

void walk_node(TSNode node, Scope scope, Walk& walk);

// Functions and namespaces name everything declared in their bodies; an anonymous one is
// skipped whole.
void extract_scope_declaration(TSNode node, const char* kind, const Scope& scope, Walk& walk) {
  std::optional<std::string> name = javascript::push_named_declaration(node, kind, scope, walk);
  if (name) javascript::walk_body(node, *name, scope, walk, walk_node);
}

// A method names what its body declares: `m() { function f() {} }` in class A gives A.m.f.
void extract_method(TSNode node, const Scope& scope, Walk& walk) {
  std::optional<TSNode> name_node = field_child(node, "name");
  if (!name_node) return;
  std::string own_name = node_text(*name_node, walk.text);
  javascript::MethodHead head = javascript::read_method_head(node);
  std::string name = javascript::qualified_name(scope, own_name);
  push_symbol(walk.symbols, name, head.accessor ? "property" : "method", node_line_range(node),
              javascript::parent_of(scope),
              member_visibility(own_name, head.accessibility, walk.text));
  javascript::walk_body(node, name, scope, walk, walk_node);
}

// Members are part of the interface's contract, so every named one is public.
void extract_interface(TSNode node, const Scope& scope, Walk& walk) {
  std::optional<std::string> name =
      javascript::push_named_declaration(node, "interface", scope, walk);
  if (!name) return;
  std::optional<TSNode> body = field_child(node, "body");
  if (!body) return;
  for_each_child(*body, [&](TSNode member) {
    const char* kind = interface_member_kind(node_kind(member));
    if (!kind) return;
    std::optional<TSNode> member_name = field_child(member, "name");
    if (!member_name) return;
    push_symbol(walk.symbols, *name + "." + node_text(*member_name, walk.text), kind,
                node_line_range(member), *name, "public");
  });
}

void walk_node(TSNode node, Scope scope, Walk& walk) {
  if (scope.depth > kMaxWalkDepth) return;
  std::string_view kind = node_kind(node);
  if (kind == "class_declaration" || kind == "abstract_class_declaration") {
    return javascript::extract_class(node, scope, walk, walk_node);
  }
  if (kind == "function_declaration" || kind == "generator_function_declaration") {
    return extract_scope_declaration(node, javascript::function_kind(scope), scope, walk);
  }
  if (kind == "internal_module" || kind == "module") {
    return extract_scope_declaration(node, "module", scope, walk);
  }
  if (kind == "method_definition") return extract_method(node, scope, walk);
  if (kind == "interface_declaration") return extract_interface(node, scope, walk);
  if (javascript::is_opaque(kind)) return;
  if (const char* plain_kind = plain_declaration_kind(kind)) {
    javascript::push_named_declaration(node, plain_kind, scope, walk);
  } else if (kind == "lexical_declaration" || kind == "variable_declaration") {
    javascript::extract_declaration(node, scope, walk);
  } else if (kind == "import_statement") {
    javascript::extract_import(node, walk);
  }
  javascript::walk_children(node, scope, walk, walk_node);
}

}  // namespace

void extract(const TSTree* tree, std::string_view text, std::vector<SymbolEntry>& symbols) {
  Walk walk{text, symbols};
  walk_node(ts_tree_root_node(tree), Scope{}, walk);
}

}  // namespace parser::typescript
