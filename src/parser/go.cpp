// Go: the package, imports, functions, methods named after their receiver type, named types
// with their struct fields and interface methods, constants and variables.
#include "parser/go.h"

#include <algorithm>
#include <optional>
#include <string>

#include "base/text.h"
#include "parser/helpers.h"

namespace parser::go {

namespace {

constexpr int kMaxWalkDepth = 150;

// What the walk carries from a node to its children.
struct Scope {
  const std::string* parent = nullptr;  // the enclosing function, or method as Type.Method
  int depth = 0;
};

struct Walk {
  std::string_view text;
  std::vector<SymbolEntry>& symbols;
  std::vector<size_t> keyword_offsets;  // sorted; see find_keyword_offsets
};

// Every node that yields a symbol begins with one of these keywords.
constexpr std::string_view kDeclaringKeywords[] = {"package", "import", "func",
                                                   "type",    "const",  "var"};

// Where a declaring keyword is spelt anywhere in the text, inside identifiers, strings and
// comments too: a superset of the keyword tokens, found in one pass per keyword.
std::vector<size_t> find_keyword_offsets(std::string_view text) {
  std::vector<size_t> offsets;
  for (std::string_view keyword : kDeclaringKeywords) {
    for (size_t at = text.find(keyword); at != std::string_view::npos;
         at = text.find(keyword, at + 1)) {
      offsets.push_back(at);
    }
  }
  std::sort(offsets.begin(), offsets.end());
  return offsets;
}

// A subtree that spells no declaring keyword yields nothing, so most expressions and
// statements of a function body are passed over without visiting their nodes; the symbols
// found are the same. A subtree with syntax errors is always walked, since error recovery
// may have built a declaration around a keyword that is missing from the text.
bool may_declare(TSNode node, const Walk& walk) {
  if (ts_node_has_error(node)) return true;
  auto next = std::lower_bound(walk.keyword_offsets.begin(), walk.keyword_offsets.end(),
                               size_t{ts_node_start_byte(node)});
  return next != walk.keyword_offsets.end() && *next < ts_node_end_byte(node);
}

std::optional<std::string> parent_of(const Scope& scope) { return parent_name(scope.parent); }

// Go exports exactly the names that begin with an upper-case letter, in any script.
std::string go_visibility(std::string_view name) {
  if (name.empty()) return "private";
  size_t pos = 0;
  char32_t first = next_code_point(name, pos);
  bool ascii_upper = first >= U'A' && first <= U'Z';
  bool upper = ascii_upper || (first >= 0x80 && is_unicode_uppercase(first));
  return upper ? "public" : "private";
}

// Pointer stars and the parentheses of `(*T)` are no part of the type's name.
std::string_view strip_receiver_decoration(std::string_view type) {
  for (;;) {
    std::string_view before = type;
    type = trim(type);
    while (!type.empty() && (type.front() == '(' || type.front() == ')')) type.remove_prefix(1);
    while (!type.empty() && (type.back() == '(' || type.back() == ')')) type.remove_suffix(1);
    while (!type.empty() && type.front() == '*') type.remove_prefix(1);
    if (type == before) return type;
  }
}

// `(s *Server)`, `(s Server)` and `(Server)` name Server. The type is taken whole, as written,
// rather than cut at whitespace: `(p *Pair[K, V])` names Pair[K, V], not "V]". Only the
// declared type counts, so a comment inside the parentheses is no part of the name and a
// receiver list without a declaration names no type.
std::optional<std::string> receiver_type(TSNode method, std::string_view text) {
  std::optional<TSNode> receiver = field_child(method, "receiver");
  if (!receiver) return std::nullopt;
  std::optional<TSNode> type;
  for_each_child(*receiver, [&](TSNode child) {
    std::string_view kind = node_kind(child);
    if (type || (kind != "parameter_declaration" && kind != "variadic_parameter_declaration")) {
      return;
    }
    type = field_child(child, "type");
  });
  if (!type) return std::nullopt;
  std::string written = node_text(*type, text);
  std::string_view stripped = strip_receiver_decoration(written);
  if (stripped.empty()) return std::nullopt;
  return std::string(stripped);
}

void walk_node(TSNode node, Scope scope, Walk& walk);

void walk_children(TSNode node, const Scope& scope, Walk& walk) {
  Scope inner{scope.parent, scope.depth + 1};
  for_each_child(node, [&](TSNode child) { walk_node(child, inner, walk); });
}

// Everything declared in a function's body carries the function's name as its parent.
void walk_body(TSNode declaration, const std::string& name, int depth, Walk& walk) {
  std::optional<TSNode> body = field_child(declaration, "body");
  if (body) walk_children(*body, Scope{&name, depth}, walk);
}

void extract_package(TSNode clause, Walk& walk) {
  LineRange lines = node_line_range(clause);
  for_each_child(clause, [&](TSNode child) {
    if (node_kind(child) != "package_identifier") return;
    push_symbol(walk.symbols, node_text(child, walk.text), "module", lines, std::nullopt,
                "public");
  });
}

void push_import(TSNode spec, LineRange lines, Walk& walk) {
  std::optional<TSNode> path = field_child(spec, "path");
  if (!path) return;
  push_symbol(walk.symbols, strip_string_quotes(node_text(*path, walk.text)), "import", lines,
              std::nullopt, "private");
}

// A lone `import "fmt"` owns its whole declaration; each spec of a parenthesised block owns
// its own line. A local name before the path does not change what is imported.
void extract_imports(TSNode declaration, Walk& walk) {
  LineRange declaration_lines = node_line_range(declaration);
  for_each_child(declaration, [&](TSNode child) {
    std::string_view kind = node_kind(child);
    if (kind == "import_spec") {
      push_import(child, declaration_lines, walk);
    } else if (kind == "import_spec_list") {
      for_each_child(child, [&](TSNode spec) {
        if (node_kind(spec) == "import_spec") push_import(spec, node_line_range(spec), walk);
      });
    }
  });
}

void extract_function(TSNode node, const Scope& scope, Walk& walk) {
  std::optional<TSNode> name_node = field_child(node, "name");
  if (!name_node) return;
  std::string name = node_text(*name_node, walk.text);
  push_symbol(walk.symbols, name, "function", node_line_range(node), std::nullopt,
              go_visibility(name));
  walk_body(node, name, scope.depth + 1, walk);
}

void extract_method(TSNode node, const Scope& scope, Walk& walk) {
  std::optional<TSNode> name_node = field_child(node, "name");
  if (!name_node) return;
  std::string own_name = node_text(*name_node, walk.text);
  std::optional<std::string> type = receiver_type(node, walk.text);
  std::string full_name = type ? *type + "." + own_name : own_name;
  push_symbol(walk.symbols, full_name, "method", node_line_range(node), type,
              go_visibility(own_name));
  walk_body(node, full_name, scope.depth + 1, walk);
}

// Only fields that are named: an embedded type adds its members, not a field of its own. Of
// `X, Y int` only X is a symbol.
void extract_struct_fields(TSNode struct_type, const std::string& type_name, Walk& walk) {
  std::optional<TSNode> list;
  for_each_child(struct_type, [&](TSNode child) {
    if (!list && node_kind(child) == "field_declaration_list") list = child;
  });
  if (!list) return;
  for_each_child(*list, [&](TSNode field) {
    if (node_kind(field) != "field_declaration") return;
    std::optional<TSNode> name_node = field_child(field, "name");
    if (!name_node) return;
    std::string name = node_text(*name_node, walk.text);
    push_symbol(walk.symbols, type_name + "." + name, "property", node_line_range(field),
                type_name, go_visibility(name));
  });
}

// Embedded interfaces and type constraints are not methods of their own.
void extract_interface_methods(TSNode interface_type, const std::string& type_name, Walk& walk) {
  for_each_child(interface_type, [&](TSNode element) {
    if (node_kind(element) != "method_elem") return;
    std::optional<TSNode> name_node = field_child(element, "name");
    if (!name_node) return;
    std::string name = node_text(*name_node, walk.text);
    push_symbol(walk.symbols, type_name + "." + name, "method", node_line_range(element),
                type_name, go_visibility(name));
  });
}

// A named type has no parent, even inside a function body. `type A = B` is a "type_alias"
// node, not a "type_spec", and gives nothing.
void extract_type_spec(TSNode spec, Walk& walk) {
  std::optional<TSNode> name_node = field_child(spec, "name");
  if (!name_node) return;
  std::string name = node_text(*name_node, walk.text);
  std::optional<TSNode> type = field_child(spec, "type");
  std::string_view type_kind = type ? node_kind(*type) : std::string_view();
  const char* kind = type_kind == "interface_type" ? "interface"
                     : type_kind == "struct_type"  ? "struct"
                                                   : "type_alias";
  push_symbol(walk.symbols, name, kind, node_line_range(spec), std::nullopt,
              go_visibility(name));
  if (type_kind == "struct_type") extract_struct_fields(*type, name, walk);
  if (type_kind == "interface_type") extract_interface_methods(*type, name, walk);
}

void extract_type_declaration(TSNode declaration, Walk& walk) {
  for_each_child(declaration, [&](TSNode child) {
    if (node_kind(child) == "type_spec") extract_type_spec(child, walk);
  });
}

// `var a, B int`: the first name owns the whole spec, every further name only itself.
void extract_value_spec(TSNode spec, const char* kind, const Scope& scope, Walk& walk) {
  std::optional<TSNode> first = field_child(spec, "name");
  if (first) {
    std::string name = node_text(*first, walk.text);
    push_symbol(walk.symbols, name, kind, node_line_range(spec), parent_of(scope),
                go_visibility(name));
  }
  for_each_child(spec, [&](TSNode child) {
    if (node_kind(child) != "identifier" || (first && ts_node_eq(child, *first))) return;
    std::string name = node_text(child, walk.text);
    push_symbol(walk.symbols, name, kind, node_line_range(child), parent_of(scope),
                go_visibility(name));
  });
}

// Grouped variables sit in a "var_spec_list"; grouped constants are direct children.
void extract_value_declaration(TSNode declaration, const Scope& scope, Walk& walk) {
  const char* kind = node_kind(declaration) == "const_declaration" ? "constant" : "variable";
  for_each_child(declaration, [&](TSNode child) {
    std::string_view child_kind = node_kind(child);
    if (child_kind == "const_spec" || child_kind == "var_spec") {
      extract_value_spec(child, kind, scope, walk);
    } else if (child_kind == "var_spec_list") {
      for_each_child(child, [&](TSNode spec) {
        if (node_kind(spec) == "var_spec") extract_value_spec(spec, kind, scope, walk);
      });
    }
  });
}

void walk_node(TSNode node, Scope scope, Walk& walk) {
  if (scope.depth > kMaxWalkDepth) return;
  if (!may_declare(node, walk)) return;
  std::string_view kind = node_kind(node);
  if (kind == "function_declaration") return extract_function(node, scope, walk);
  if (kind == "method_declaration") return extract_method(node, scope, walk);
  if (kind == "type_declaration") return extract_type_declaration(node, walk);
  if (kind == "comment" || kind == "raw_string_literal" || kind == "interpreted_string_literal") {
    return;
  }
  if (kind == "package_clause") {
    extract_package(node, walk);
  } else if (kind == "import_declaration") {
    extract_imports(node, walk);
  } else if (kind == "const_declaration" || kind == "var_declaration") {
    extract_value_declaration(node, scope, walk);
  }
  // Blocks, statements, expressions and ERROR nodes: a function literal's body and the
  // values of constants and variables may declare more, named with the same parent.
  walk_children(node, scope, walk);
}

}  // namespace

void extract(const TSTree* tree, std::string_view text, std::vector<SymbolEntry>& symbols) {
  Walk walk{text, symbols, find_keyword_offsets(text)};
  walk_node(ts_tree_root_node(tree), Scope{}, walk);
}

}  // namespace parser::go
