// C: functions, structs, unions, enums, typedefs and includes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "parser/format.h"

namespace parser::c_lang {

void extract(const TSTree* tree, std::string_view text, std::vector<SymbolEntry>& symbols);

// The rules below are C's, and the C++ extractor applies them unchanged. An `enclosing` name
// is the qualified name of the innermost C++ namespace or class; C passes nullptr.

// A node's text as a name: carriage returns are dropped, so that a name written across lines
// (`hash<pair<int,` / `int>>`) reads the same with LF and with CRLF line ends.
std::string name_text(TSNode node, std::string_view text);

// C++ declarators name more than C's: operators, destructors, qualified names, references.
enum class Dialect { C, Cpp };

// The identifier a declarator declares (`*make(void)` declares make), or an empty text.
std::string extract_declarator_name(TSNode declarator, std::string_view text,
                                    Dialect dialect = Dialect::C);

// Whether one of the node's storage-class children reads exactly `word`.
bool has_storage_class(TSNode node, std::string_view text, std::string_view word);

// "private" for a static declaration, "public" for every other, extern included.
const char* static_visibility(TSNode node, std::string_view text);

// Declarations directly in a function body or a switch case are locals, and those between a
// K&R definition's head and body are its parameters: none of them names anything.
bool is_block_scope(std::string_view parent_kind);

// #define NAME gives a "constant", #define NAME(args) a "macro"; never qualified.
void extract_macro(TSNode directive, std::string_view text, std::vector<SymbolEntry>& symbols);

// #include <stdio.h> gives the "import" stdio.h.
void extract_include(TSNode directive, std::string_view text, std::vector<SymbolEntry>& symbols);

// A named enum and its enumerators, named enum.member; anonymous enums give nothing.
void extract_enum(TSNode specifier, std::string_view text, const std::string* enclosing,
                  std::vector<SymbolEntry>& symbols);

// One "type_alias" per plain name a typedef declares.
void extract_typedef(TSNode definition, std::string_view text, const std::string* enclosing,
                     std::vector<SymbolEntry>& symbols);

}  // namespace parser::c_lang
