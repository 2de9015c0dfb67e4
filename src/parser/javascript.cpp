// JavaScript: functions, classes and their members, variables, imports and exports.
#include "parser/javascript.h"

#include "base/text.h"
#include "parser/helpers.h"

namespace parser::javascript {

namespace {

// Each call to walk_children or walk_body adds one to the depth. A node deeper than this is
// skipped with its whole subtree, so a pathologically nested file cannot exhaust the stack.
constexpr int kMaxWalkDepth = 150;

// A declarator whose value is one of these declares a function: `const f = () => {}`.
constexpr std::string_view kFunctionValueKinds[] = {
    "function", "function_expression", "arrow_function", "generator_function"};

// This is an exact match on the value node's own kind, so a value wrapped in another node, such as
// a parenthesized arrow function, does not count as a function.
bool is_function_value(std::string_view kind) {
  for (std::string_view function_kind : kFunctionValueKinds) {
    if (kind == function_kind) return true;
  }
  return false;
}

// Only `const` promises that an all-capitals name stays what it is.
bool is_constant_capable(TSNode declaration, std::string_view text) {
  // A `var` declaration is a variable_declaration and never qualifies. A lexical_declaration's
  // first child is its keyword, so `let` is rejected here by its text.
  if (node_kind(declaration) != "lexical_declaration") return false;
  std::optional<TSNode> keyword = first_child(declaration);
  return keyword && node_text(*keyword, text) == "const";
}

// MAX_SIZE and ÄNDERUNG are constants; MAX_2, Max and X are not.
bool is_constant_name(std::string_view name) {
  // size() counts bytes, so this only rejects an empty or one-byte name.
  if (name.size() < 2) return false;
  size_t pos = 0;
  // Every code point must be A–Z, an underscore or a non-ASCII uppercase letter. "MAX_2" fails at
  // '2' and "Max" fails at 'a', while "__" passes as all underscores.
  while (pos < name.size()) {
    char32_t cp = next_code_point(name, pos);
    bool upper =
        (cp >= U'A' && cp <= U'Z') || cp == U'_' || (cp >= 0x80 && is_unicode_uppercase(cp));
    if (!upper) return false;
  }
  return true;
}

// The function test comes first, so `const MAX = () => {}` is a "function". A declarator with no
// value, as in `let x;`, falls through to the name test.
const char* declarator_kind(TSNode declarator, bool constant_capable, std::string_view name) {
  std::optional<TSNode> value = field_child(declarator, "value");
  if (value && is_function_value(node_kind(*value))) return "function";
  if (constant_capable && is_constant_name(name)) return "constant";
  return "variable";
}

// Class members are public unless named like private ones: `#x` is private to the class and
// `_x` is internal by convention.
const char* member_visibility(std::string_view name) {
  // Only the first byte is tested, so "__x" is "internal" just like "_x". The name is the field's
  // text, which keeps the leading '#'.
  if (starts_with(name, "#")) return "private";
  if (starts_with(name, "_")) return "internal";
  return "public";
}

// Imports never have a parent and are always "private", whatever scope they appear in.
void push_import(Walk& walk, std::string name, LineRange lines) {
  push_symbol(walk.symbols, std::move(name), "import", lines, std::nullopt, "private");
}

// `{ a, b as c }` imports module.a and module.b: the local alias is the importer's own choice.
void extract_named_imports(TSNode named_imports, const std::string& module, LineRange lines,
                           Walk& walk) {
  // Braces and commas are not import_specifier nodes and are skipped. When the module text is
  // empty, the name still gets its dot, as in ".a".
  for_each_child(named_imports, [&](TSNode specifier) {
    if (node_kind(specifier) != "import_specifier") return;
    std::optional<TSNode> name = field_child(specifier, "name");
    if (name) push_import(walk, module + "." + node_text(*name, walk.text), lines);
  });
}

// Functions do not name what is declared inside them; only classes do.
void extract_function_decl(TSNode node, const Scope& scope, Walk& walk) {
  // A function's children are walked later by walk_node with the same scope. Declarations inside
  // it therefore keep the enclosing class, or no prefix at all.
  push_named_declaration(node, function_kind(scope), scope, walk);
}

void extract_method(TSNode node, const Scope& scope, Walk& walk) {
  std::optional<TSNode> name_node = field_child(node, "name");
  if (!name_node) return;
  std::string name = node_text(*name_node, walk.text);
  // A get or set keyword turns a class member into a "property". Its visibility comes from the
  // name, not from the export rule.
  const char* kind = read_method_head(node).accessor ? "property" : "method";
  push_symbol(walk.symbols, qualified_name(scope, name), kind, node_line_range(node),
              parent_of(scope), member_visibility(name));
}

// Unlike a class, every other handled node also falls through to walk_children, so a class
// declared inside a function body is still found.
void walk_node(TSNode node, Scope scope, Walk& walk) {
  if (scope.depth > kMaxWalkDepth) return;
  std::string_view kind = node_kind(node);
  // This returns at once because extract_class walks the body itself; walking the children again
  // would push every member twice.
  if (kind == "class_declaration") return extract_class(node, scope, walk, walk_node);
  if (is_opaque(kind)) return;
  if (kind == "function_declaration" || kind == "generator_function_declaration") {
    extract_function_decl(node, scope, walk);
  } else if (kind == "method_definition") {
    extract_method(node, scope, walk);
  } else if (kind == "lexical_declaration" || kind == "variable_declaration") {
    extract_declaration(node, scope, walk);
  } else if (kind == "import_statement") {
    extract_import(node, walk);
  }
  walk_children(node, scope, walk, walk_node);
}

}  // namespace

// The inner scope is rebuilt at every level. under_export is therefore true only for direct
// children of an export_statement: for `export const x = 1`, the lexical_declaration sees true and
// x becomes "public", while nodes one level further down see false again.
void walk_children(TSNode node, const Scope& scope, Walk& walk, WalkNode walk_node) {
  // Leaves, most of the tree, have nothing to walk: no cursor is made for them.
  if (ts_node_child_count(node) == 0) return;
  Scope inner = scope;
  inner.depth = scope.depth + 1;
  inner.under_export = node_kind(node) == "export_statement";
  for_each_child(node, [&](TSNode child) { walk_node(child, inner, walk); });
}

// Only the children of the body field are passed to walk_node; the body node itself is never
// visited. So the members sit one level below the class, not two.
void walk_body(TSNode node, const std::string& parent, const Scope& scope, Walk& walk,
               WalkNode walk_node) {
  std::optional<TSNode> body = field_child(node, "body");
  if (!body) return;
  // The scope keeps a pointer to `parent`, which must outlive this walk. Members of an exported
  // class are not themselves under an export.
  Scope inner{&parent, scope.depth + 1, false};
  for_each_child(*body, [&](TSNode child) { walk_node(child, inner, walk); });
}

std::string qualified_name(const Scope& scope, std::string_view name) {
  return parser::qualified_name(scope.parent, name);
}

std::optional<std::string> parent_of(const Scope& scope) { return parent_name(scope.parent); }

// The flag is set only by walk_children and cleared by walk_body, so class members always get
// "private" here.
const char* export_visibility(const Scope& scope) {
  return scope.under_export ? "public" : "private";
}

// A parent is set only by walk_body, so only functions directly inside a class body (or nested
// blocks walked with it) become methods.
const char* function_kind(const Scope& scope) { return scope.parent ? "method" : "function"; }

std::optional<std::string> push_named_declaration(TSNode node, const char* kind,
                                                  const Scope& scope, Walk& walk) {
  std::optional<TSNode> name_node = field_child(node, "name");
  if (!name_node) return std::nullopt;
  // Inside class A's body, a class B yields "A.B" with parent "A". The returned name then becomes
  // the parent of B's own members.
  std::string name = qualified_name(scope, node_text(*name_node, walk.text));
  push_symbol(walk.symbols, name, kind, node_line_range(node), parent_of(scope),
              export_visibility(scope));
  return name;
}

void extract_class(TSNode node, const Scope& scope, Walk& walk, WalkNode walk_node) {
  // The returned name lives in this frame for the whole walk of the body, which keeps the Scope
  // pointer set by walk_body valid.
  std::optional<std::string> name = push_named_declaration(node, "class", scope, walk);
  if (name) walk_body(node, *name, scope, walk, walk_node);
}

MethodHead read_method_head(TSNode method) {
  MethodHead head;
  for_each_child(method, [&](TSNode child) {
    std::string_view kind = node_kind(child);
    // Every child is scanned, so a later accessibility modifier overwrites an earlier one.
    if (kind == "get" || kind == "set") head.accessor = true;
    if (kind == "accessibility_modifier") head.accessibility = child;
  });
  return head;
}

void extract_declaration(TSNode declaration, const Scope& scope, Walk& walk) {
  LineRange lines = node_line_range(declaration);
  // This is decided once per declaration and applied to every declarator in it.
  bool constant_capable = is_constant_capable(declaration, walk.text);
  for_each_child(declaration, [&](TSNode declarator) {
    if (node_kind(declarator) != "variable_declarator") return;
    // Destructuring patterns bind several names at once and give no symbol.
    std::optional<TSNode> name_node = field_child(declarator, "name");
    if (!name_node || node_kind(*name_node) != "identifier") return;
    std::string name = node_text(*name_node, walk.text);
    // All declarators share the declaration's lines, so `const A = 1, b = 2` gives two symbols
    // over the same range.
    const char* kind = declarator_kind(declarator, constant_capable, name);
    push_symbol(walk.symbols, qualified_name(scope, name), kind, lines, parent_of(scope),
                export_visibility(scope));
  });
}

// `import a, * as ns from 'm'` gives m and m.*; an import for its effects alone gives nothing.
void extract_import(TSNode statement, Walk& walk) {
  std::optional<TSNode> source = field_child(statement, "source");
  // strip_string_quotes turns the source literal 'm' into m.
  std::string module = source ? strip_string_quotes(node_text(*source, walk.text)) : "";
  LineRange lines = node_line_range(statement);
  for_each_child(statement, [&](TSNode clause) {
    if (node_kind(clause) != "import_clause") return;
    for_each_child(clause, [&](TSNode child) {
      std::string_view kind = node_kind(child);
      if (kind == "identifier") {
        // A default import binds the module itself, so it yields the module name with no suffix.
        push_import(walk, module, lines);
      } else if (kind == "namespace_import") {
        push_import(walk, module + ".*", lines);
      } else if (kind == "named_imports") {
        extract_named_imports(child, module, lines, walk);
      }
    });
  });
}

bool is_opaque(std::string_view kind) {
  // walk_node returns on these kinds before any extraction, so their subtrees are never visited.
  return kind == "comment" || kind == "string" || kind == "template_string";
}

void extract(const TSTree* tree, std::string_view text, std::vector<SymbolEntry>& symbols) {
  // Symbols are appended through the reference, after whatever the vector already holds. The root
  // starts at depth 0, with no parent and outside any export.
  Walk walk{text, symbols};
  walk_node(ts_tree_root_node(tree), Scope{}, walk);
}

}  // namespace parser::javascript
