// JavaScript: functions, classes and their members, variables, imports and exports.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "parser/format.h"

namespace parser::javascript {

void extract(const TSTree* tree, std::string_view text, std::vector<SymbolEntry>& symbols);

// The rules below are shared with the TypeScript walk, which names, exports, declares variables
// and imports exactly as JavaScript does; only what becomes a parent differs.

struct Walk {
  std::string_view text;
  std::vector<SymbolEntry>& symbols;
};

// What the walk carries from a node to its children.
struct Scope {
  const std::string* parent = nullptr;  // qualified name that members are named after, e.g. "A"
  int depth = 0;                        // walk steps from the root
  // Whether the node's syntax parent is an export statement. Carried down instead of asked of
  // the tree, since finding a node's parent rescans its siblings from the root each time.
  bool under_export = false;
};

// One language's dispatch: JavaScript's and TypeScript's walks differ only in it.
using WalkNode = void (*)(TSNode node, Scope scope, Walk& walk);

// Walks every child of `node` with the same parent, one level deeper.
void walk_children(TSNode node, const Scope& scope, Walk& walk, WalkNode walk_node);
// Walks every child of the node's "body" field, one level below the node, named after `parent`.
void walk_body(TSNode node, const std::string& parent, const Scope& scope, Walk& walk,
               WalkNode walk_node);

std::string qualified_name(const Scope& scope, std::string_view name);
std::optional<std::string> parent_of(const Scope& scope);
// "public" for a declaration written directly inside an export statement, else "private".
const char* export_visibility(const Scope& scope);
// A function inside a parent is one of its methods.
const char* function_kind(const Scope& scope);

// Pushes the declaration named by its "name" field, visible by the export rule, and gives its
// qualified name; an anonymous declaration gives nothing and pushes nothing.
std::optional<std::string> push_named_declaration(TSNode node, const char* kind,
                                                  const Scope& scope, Walk& walk);

// A named class and its body, walked with the class as parent; an anonymous one is skipped whole.
void extract_class(TSNode node, const Scope& scope, Walk& walk, WalkNode walk_node);

// What a method definition's own keywords say about it.
struct MethodHead {
  bool accessor = false;  // a get or set keyword makes the method a property
  std::optional<TSNode> accessibility;  // the last accessibility modifier (TypeScript only)
};
MethodHead read_method_head(TSNode method);

// One symbol per declarator of a const, let or var declaration that binds a plain identifier.
void extract_declaration(TSNode declaration, const Scope& scope, Walk& walk);
// One symbol per name an import clause brings in.
void extract_import(TSNode statement, Walk& walk);

// Comments and string literals hold no declarations; a template's substitutions are not
// searched either.
bool is_opaque(std::string_view kind);

}  // namespace parser::javascript
