// C++: the C symbols plus namespaces, classes and their members.
#include "parser/cpp.h"

#include <optional>

#include "base/text.h"
#include "parser/c_lang.h"
#include "parser/helpers.h"

namespace parser::cpp {

namespace {

using c_lang::Dialect;

constexpr int kMaxWalkDepth = 150;

// What the walk carries from a node to its children.
struct Scope {
  const std::string* enclosing = nullptr;  // e.g. "gfx.Shape"; nullptr at file scope
  const char* visibility = "public";       // given to members declared in this scope
  std::string_view parent_kind;            // tells a local declaration from a member
  int depth = 0;
};

struct Walk {
  std::string_view text;
  std::vector<SymbolEntry>& symbols;
};

std::optional<std::string> parent_of(const Scope& scope) { return parent_name(scope.enclosing); }

// Inside a namespace or class the scope's visibility holds; at file scope `static` decides.
const char* member_visibility(TSNode node, const Scope& scope, std::string_view text) {
  return scope.enclosing ? scope.visibility : c_lang::static_visibility(node, text);
}

// "protected" members are reachable by subclasses only, which is what "internal" means here.
const char* access_visibility(std::string_view label, const char* current) {
  if (label == "public") return "public";
  if (label == "private") return "private";
  if (label == "protected") return "internal";
  return current;
}

std::string access_label(TSNode specifier, std::string_view text) {
  std::string label = node_text(specifier, text);
  while (!label.empty() && label.back() == ':') label.pop_back();
  return std::string(trim(label));
}

std::string field_declarator_name(TSNode node, std::string_view text) {
  std::optional<TSNode> declarator = field_child(node, "declarator");
  if (!declarator) return {};
  return c_lang::extract_declarator_name(*declarator, text, Dialect::Cpp);
}

void walk_node(TSNode node, Scope scope, Walk& walk);

void walk_children(TSNode node, std::string_view kind, const Scope& scope, Walk& walk) {
  Scope inner = scope;
  inner.parent_kind = kind;
  inner.depth = scope.depth + 1;
  for_each_child(node, [&](TSNode child) { walk_node(child, inner, walk); });
}

// Members of a named namespace are qualified by it; an anonymous namespace adds no name and
// makes what it holds private to the file.
void visit_namespace(TSNode definition, const Scope& scope, Walk& walk) {
  std::optional<TSNode> name_node = field_child(definition, "name");
  std::string own_name = name_node ? c_lang::name_text(*name_node, walk.text) : std::string();
  std::optional<TSNode> body = field_child(definition, "body");
  Scope inner = scope;
  inner.visibility = "private";
  std::string name;
  if (!own_name.empty()) {
    name = qualified_name(scope.enclosing, own_name);
    push_symbol(walk.symbols, name, "module", node_line_range(definition), parent_of(scope),
                "public");
    inner.enclosing = &name;
    inner.visibility = "public";
  }
  if (body) walk_children(*body, node_kind(*body), inner, walk);
}

// Members before any access label are private in a class and public in a struct or union.
// Data members are field declarations and give nothing; what the walk recognises in the body
// (inline methods, constructors, nested types, enums, aliases) does.
void extract_class(TSNode specifier, std::string_view kind, const Scope& scope, Walk& walk) {
  std::optional<TSNode> name_node = field_child(specifier, "name");
  if (!name_node) return;
  std::string own_name = c_lang::name_text(*name_node, walk.text);
  if (own_name.empty()) return;
  std::string name = qualified_name(scope.enclosing, own_name);
  bool is_class = kind == "class_specifier";
  push_symbol(walk.symbols, name, is_class ? "class" : "struct", node_line_range(specifier),
              parent_of(scope), "public");
  std::optional<TSNode> body = field_child(specifier, "body");
  if (!body) return;
  Scope inner{&name, is_class ? "private" : "public", node_kind(*body), scope.depth + 1};
  for_each_child(*body, [&](TSNode member) {
    if (node_kind(member) == "access_specifier") {
      inner.visibility = access_visibility(access_label(member, walk.text), inner.visibility);
      return;
    }
    walk_node(member, inner, walk);
  });
}

void extract_function(TSNode definition, const Scope& scope, Walk& walk) {
  std::string name = field_declarator_name(definition, walk.text);
  if (name.empty()) return;
  push_symbol(walk.symbols, qualified_name(scope.enclosing, name),
              scope.enclosing ? "method" : "function", node_line_range(definition),
              parent_of(scope), member_visibility(definition, scope, walk.text));
}

// The symbol kind of one declarator, or nullptr for what names nothing here (types, arrays).
const char* declarator_kind(std::string_view kind, const Scope& scope) {
  if (kind == "function_declarator") return scope.enclosing ? "method" : "function";
  if (kind == "identifier" || kind == "init_declarator" || kind == "pointer_declarator" ||
      kind == "reference_declarator") {
    return scope.enclosing ? "property" : "variable";
  }
  return nullptr;
}

// Unlike C, capitals make no constant and a pointer declarator never makes a function.
void extract_declaration(TSNode declaration, const Scope& scope, Walk& walk) {
  LineRange lines = node_line_range(declaration);
  const char* visibility = member_visibility(declaration, scope, walk.text);
  for_each_child(declaration, [&](TSNode child) {
    std::string_view kind = node_kind(child);
    const char* symbol_kind = declarator_kind(kind, scope);
    if (!symbol_kind) return;
    std::string name = kind == "init_declarator"
                           ? field_declarator_name(child, walk.text)
                           : c_lang::extract_declarator_name(child, walk.text, Dialect::Cpp);
    if (name.empty()) return;
    push_symbol(walk.symbols, qualified_name(scope.enclosing, name), symbol_kind, lines,
                parent_of(scope), visibility);
  });
}

void extract_alias(TSNode declaration, const Scope& scope, Walk& walk) {
  std::optional<TSNode> name_node = field_child(declaration, "name");
  if (!name_node) return;
  push_symbol(walk.symbols,
              qualified_name(scope.enclosing, c_lang::name_text(*name_node, walk.text)),
              "type_alias", node_line_range(declaration), parent_of(scope), "public");
}

// `using std::vector;` imports std::vector and `using namespace std;` imports "namespace std".
void extract_using(TSNode declaration, Walk& walk) {
  std::string text = c_lang::name_text(declaration, walk.text);
  std::string_view rest = text;
  if (starts_with(rest, "using")) rest.remove_prefix(5);
  rest = trim(rest);
  if (ends_with(rest, ";")) rest.remove_suffix(1);
  rest = trim(rest);
  if (rest.empty()) return;
  push_symbol(walk.symbols, std::string(rest), "import", node_line_range(declaration),
              std::nullopt, "private");
}

void walk_node(TSNode node, Scope scope, Walk& walk) {
  if (scope.depth > kMaxWalkDepth) return;
  std::string_view kind = node_kind(node);
  if (kind == "namespace_definition") return visit_namespace(node, scope, walk);
  if (kind == "class_specifier" || kind == "struct_specifier" || kind == "union_specifier") {
    return extract_class(node, kind, scope, walk);
  }
  if (kind == "function_definition") {
    extract_function(node, scope, walk);
  } else if (kind == "declaration") {
    if (!c_lang::is_block_scope(scope.parent_kind)) extract_declaration(node, scope, walk);
  } else if (kind == "enum_specifier") {
    c_lang::extract_enum(node, walk.text, scope.enclosing, walk.symbols);
  } else if (kind == "type_definition") {
    c_lang::extract_typedef(node, walk.text, scope.enclosing, walk.symbols);
  } else if (kind == "alias_declaration") {
    extract_alias(node, scope, walk);
  } else if (kind == "using_declaration") {
    extract_using(node, walk);
  } else if (kind == "preproc_def" || kind == "preproc_function_def") {
    c_lang::extract_macro(node, walk.text, walk.symbols);
  } else if (kind == "preproc_include") {
    c_lang::extract_include(node, walk.text, walk.symbols);
  }
  // Templates, linkage blocks, function bodies and ERROR nodes: the children are walked in the
  // same scope, so a class declared in a method body of Shape is Shape.Local.
  walk_children(node, kind, scope, walk);
}

}  // namespace

void extract(const TSTree* tree, std::string_view text, std::vector<SymbolEntry>& symbols) {
  Walk walk{text, symbols};
  walk_node(ts_tree_root_node(tree), Scope{}, walk);
}

}  // namespace parser::cpp
