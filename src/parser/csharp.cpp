// C#: namespaces, types and their members, with visibility from the modifiers.
#include "parser/csharp.h"

#include <optional>
#include <string>

#include "parser/helpers.h"

namespace parser::csharp {

namespace {

constexpr int kMaxWalkDepth = 150;

// Type declarations whose body is a scope of its own, and the entity kind each one gives.
// Records are value types to a reader of the diff, whether declared as class or struct.
struct TypeDeclKind {
  std::string_view node_kind;
  const char* kind;
};
constexpr TypeDeclKind kTypeDecls[] = {
    {"class_declaration", "class"},
    {"struct_declaration", "struct"},
    {"record_declaration", "struct"},
    {"interface_declaration", "interface"},
};

// Members that give exactly one symbol named by their "name" field. Events, indexers,
// operators, conversions, destructors and local functions give none.
struct MemberKind {
  std::string_view node_kind;
  const char* kind;
};
constexpr MemberKind kNamedMembers[] = {
    {"method_declaration", "method"},
    {"constructor_declaration", "constructor"},
    {"property_declaration", "property"},
    {"delegate_declaration", "type_alias"},
};

// The kinds under which, in a tree without syntax errors, a declaration that gives a symbol can
// stand (type and namespace bodies are walked by their owners). Member bodies, statements and
// expressions hold none: local functions, lambdas and locals give nothing, so an error-free
// subtree of theirs is not descended, which saves visiting most of the tree. Subtrees with
// errors are walked whole.
constexpr std::string_view kDeclarationContainers[] = {
    "compilation_unit", "declaration_list", "extension_declaration", "extension_body",
    "preproc_if",       "preproc_elif",     "preproc_else",
};

bool may_hold_declarations(TSNode node, std::string_view kind) {
  for (std::string_view container : kDeclarationContainers) {
    if (kind == container) return true;
  }
  return ts_node_has_error(node);
}

// What the walk carries from a node to its children. The enclosing name changes only inside
// namespace and type bodies.
struct Scope {
  const std::string* enclosing = nullptr;  // qualified name of the innermost namespace or type
  int depth = 0;
};

struct Walk {
  std::string_view text;
  std::vector<SymbolEntry>& symbols;
};

std::string qualified_name(const Scope& scope, std::string_view name) {
  return parser::qualified_name(scope.enclosing, name);
}

std::optional<std::string> parent_of(const Scope& scope) { return parent_name(scope.enclosing); }

bool starts_with_word(std::string_view text, std::string_view word) {
  return text.size() > word.size() && text.substr(0, word.size()) == word &&
         text[word.size()] == ' ';
}

// The first access modifier decides, and protected counts as internal: so `protected internal`
// is internal and `private protected` private. Without any, the member is private.
std::string extract_csharp_visibility(TSNode node, std::string_view text) {
  std::optional<std::string> decided;
  for_each_child(node, [&](TSNode child) {
    if (decided || node_kind(child) != "modifier") return;
    std::string word = node_text(child, text);
    if (word == "public") decided = "public";
    if (word == "private") decided = "private";
    if (word == "internal" || word == "protected") decided = "internal";
  });
  if (decided) return *decided;
  // A declaration recovered from a syntax error may hold its keywords outside modifier nodes.
  std::string whole = node_text(node, text);
  if (starts_with_word(whole, "public")) return "public";
  if (starts_with_word(whole, "protected") || starts_with_word(whole, "internal")) {
    return "internal";
  }
  return "private";
}

// The text of a declaration's head, from its first modifier or keyword up to its variable
// declaration: attributes and initialisers are left out, since their strings and lambdas
// (`[Note("const ")]`, `= static x => x`) say nothing about the declaration's own modifiers.
std::string_view declaration_head(TSNode node, std::string_view text) {
  uint32_t start = ts_node_end_byte(node), end = ts_node_end_byte(node);
  bool head_started = false, head_ended = false;
  for_each_child(node, [&](TSNode child) {
    std::string_view kind = node_kind(child);
    if (head_ended) return;
    if (kind == "variable_declaration") {
      end = ts_node_start_byte(child);
      head_ended = true;
    } else if (!head_started && kind != "attribute_list") {
      start = ts_node_start_byte(child);
      head_started = true;
    }
  });
  if (!head_started || start >= end || end > text.size()) return {};
  return text.substr(start, end - start);
}

// A modifier child, or in recovered code the word standing in the declaration's head.
bool has_csharp_modifier(TSNode node, std::string_view word, std::string_view text) {
  bool found = false;
  for_each_child(node, [&](TSNode child) {
    if (!found && node_kind(child) == "modifier" && node_text(child, text) == word) {
      found = true;
    }
  });
  if (found) return true;
  std::string needle = std::string(word) + " ";
  return declaration_head(node, text).find(needle) != std::string_view::npos;
}

// A name the parser had to invent while recovering from an error is empty; it names nothing.
std::optional<std::string> declared_name(TSNode node, std::string_view text) {
  std::optional<TSNode> name = field_child(node, "name");
  if (!name) return std::nullopt;
  std::string own_name = node_text(*name, text);
  if (own_name.empty()) return std::nullopt;
  return own_name;
}

void push_declaration(TSNode node, std::string_view own_name, const char* kind,
                      const Scope& scope, Walk& walk) {
  push_symbol(walk.symbols, qualified_name(scope, own_name), kind, node_line_range(node),
              parent_of(scope), extract_csharp_visibility(node, walk.text));
}

void walk_node(TSNode node, Scope scope, Walk& walk);
void walk_children(TSNode node, const Scope& scope, Walk& walk);

// Walks the direct children of a namespace or type body with the body's owner as scope, one
// level below the owner.
void walk_body(TSNode owner, const std::string& owner_name, const Scope& owner_scope,
               Walk& walk) {
  std::optional<TSNode> body = field_child(owner, "body");
  if (!body) return;
  walk_children(*body, Scope{&owner_name, owner_scope.depth}, walk);
}

// A block namespace walks its own body. A file-scoped one (`namespace Shop.Core;`) owns
// everything after it in the file, which its caller walks with the returned name as scope.
std::optional<std::string> extract_namespace(TSNode node, const Scope& scope, Walk& walk) {
  std::optional<std::string> own_name = declared_name(node, walk.text);
  if (!own_name) return std::nullopt;
  std::string full_name = qualified_name(scope, *own_name);
  push_symbol(walk.symbols, full_name, "module", node_line_range(node), parent_of(scope),
              "public");
  walk_body(node, full_name, scope, walk);
  return full_name;
}

void extract_type_decl(TSNode node, const char* kind, const Scope& scope, Walk& walk) {
  std::optional<std::string> own_name = declared_name(node, walk.text);
  if (!own_name) return;
  std::string full_name = qualified_name(scope, *own_name);
  push_declaration(node, *own_name, kind, scope, walk);
  walk_body(node, full_name, scope, walk);
}

// The enum's members are public constants named below the enum, in source order.
void extract_enum(TSNode node, const Scope& scope, Walk& walk) {
  std::optional<std::string> own_name = declared_name(node, walk.text);
  if (!own_name) return;
  std::string full_name = qualified_name(scope, *own_name);
  push_declaration(node, *own_name, "enum", scope, walk);
  std::optional<TSNode> body = field_child(node, "body");
  if (!body) return;
  for_each_child(*body, [&](TSNode member) {
    if (node_kind(member) != "enum_member_declaration") return;
    std::optional<std::string> member_name = declared_name(member, walk.text);
    if (!member_name) return;
    push_symbol(walk.symbols, full_name + "." + *member_name, "constant",
                node_line_range(member), full_name, "public");
  });
}

void extract_named_member(TSNode node, const char* kind, const Scope& scope, Walk& walk) {
  std::optional<std::string> own_name = declared_name(node, walk.text);
  if (own_name) push_declaration(node, *own_name, kind, scope, walk);
}

// A declarator without a "name" field is a tuple pattern in recovered code; its first
// identifier, if any, names it.
std::optional<std::string> declarator_name(TSNode declarator, std::string_view text) {
  if (std::optional<std::string> name = declared_name(declarator, text)) return name;
  std::optional<std::string> identifier;
  for_each_child(declarator, [&](TSNode child) {
    if (!identifier && node_kind(child) == "identifier") identifier = node_text(child, text);
  });
  if (identifier && identifier->empty()) return std::nullopt;
  return identifier;
}

// `const` and `static readonly` fields cannot change after start-up, so they are constants.
void extract_field(TSNode node, const Scope& scope, Walk& walk) {
  bool constant = has_csharp_modifier(node, "const", walk.text) ||
                  (has_csharp_modifier(node, "static", walk.text) &&
                   has_csharp_modifier(node, "readonly", walk.text));
  const char* kind = constant ? "constant" : "property";
  std::string visibility = extract_csharp_visibility(node, walk.text);
  LineRange lines = node_line_range(node);
  for_each_child(node, [&](TSNode declaration) {
    if (node_kind(declaration) != "variable_declaration") return;
    for_each_child(declaration, [&](TSNode declarator) {
      if (node_kind(declarator) != "variable_declarator") return;
      std::optional<std::string> name = declarator_name(declarator, walk.text);
      if (!name) return;
      push_symbol(walk.symbols, qualified_name(scope, *name), kind, lines, parent_of(scope),
                  visibility);
    });
  });
}

// `using System.Text;` imports System.Text; the alias directive
// `using Table = System.Collections.Hashtable;` gives the alias and then the aliased name.
void extract_using(TSNode node, Walk& walk) {
  LineRange lines = node_line_range(node);
  for_each_child(node, [&](TSNode child) {
    std::string_view kind = node_kind(child);
    if (kind != "identifier" && kind != "qualified_name") return;
    push_symbol(walk.symbols, node_text(child, walk.text), "import", lines, std::nullopt,
                "private");
  });
}

// The default step. Declarations after a file-scoped namespace are walked once, in the
// namespace's scope, one level deeper: they belong to it, not to the file's top level.
void walk_children(TSNode node, const Scope& scope, Walk& walk) {
  Scope inner{scope.enclosing, scope.depth + 1};
  std::string namespace_name;
  for_each_child(node, [&](TSNode child) {
    if (node_kind(child) != "file_scoped_namespace_declaration") {
      walk_node(child, inner, walk);
      return;
    }
    if (inner.depth > kMaxWalkDepth) return;
    std::optional<std::string> name = extract_namespace(child, inner, walk);
    if (!name) return;
    namespace_name = std::move(*name);
    inner = Scope{&namespace_name, inner.depth + 1};
  });
}

void walk_node(TSNode node, Scope scope, Walk& walk) {
  if (scope.depth > kMaxWalkDepth) return;
  std::string_view kind = node_kind(node);
  if (kind == "namespace_declaration") {
    extract_namespace(node, scope, walk);
    return;
  }
  for (const TypeDeclKind& type : kTypeDecls) {
    if (kind == type.node_kind) return extract_type_decl(node, type.kind, scope, walk);
  }
  for (const MemberKind& member : kNamedMembers) {
    if (kind == member.node_kind) extract_named_member(node, member.kind, scope, walk);
  }
  if (kind == "enum_declaration") {
    extract_enum(node, scope, walk);
  } else if (kind == "field_declaration") {
    extract_field(node, scope, walk);
  } else if (kind == "using_directive") {
    extract_using(node, walk);
  }
  // A member body, walked only when it holds a syntax error, keeps the enclosing type's scope:
  // nothing declared in it is named after the member.
  if (may_hold_declarations(node, kind)) walk_children(node, scope, walk);
}

}  // namespace

void extract(const TSTree* tree, std::string_view text, std::vector<SymbolEntry>& symbols) {
  Walk walk{text, symbols};
  walk_node(ts_tree_root_node(tree), Scope{}, walk);
}

}  // namespace parser::csharp
