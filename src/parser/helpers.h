// Node and text helpers shared by every language extractor.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <tree_sitter/api.h>

#include "parser/format.h"

namespace parser {

// The node's bytes as UTF-8, each invalid sequence replaced by U+FFFD; empty when the node's
// byte range does not lie inside `text`.
std::string node_text(TSNode node, std::string_view text);
// The node's bytes as they stand, for comparisons; empty like node_text.
std::string_view node_bytes(TSNode node, std::string_view text);

// Lines of a node, counted from 1. A node that ends at column 0 of a later row (just after its
// own trailing newline) does not claim that row.
LineRange node_line_range(TSNode node);
// The same rule on a node's start and end positions.
LineRange line_range_of_points(TSPoint start, TSPoint end);

// The content of a string literal: triple quotes, backticks, raw (r"..", r#".."#), byte (b"..")
// and formatted (f"..") prefixes are removed; anything else goes to strip_simple_quotes.
std::string strip_string_quotes(std::string_view literal);
// Removes one pair of matching surrounding quotes ('..' or ".."), else returns the text as is.
std::string strip_simple_quotes(std::string_view text);

// "{enclosing}.{name}", or the name alone at top level (no enclosing name).
std::string qualified_name(const std::string* enclosing, std::string_view name);
// The enclosing name as a symbol's parent; absent at top level.
std::optional<std::string> parent_name(const std::string* enclosing);

std::string_view node_kind(TSNode node);
// The child in field `field`, or nothing when the node has none.
std::optional<TSNode> field_child(TSNode node, std::string_view field);

// A cursor lent for one listing of children. A new cursor allocates its stack on first use,
// and walks list the children of every node, so cursors are kept per thread and reused.
class LentCursor {
 public:
  explicit LentCursor(TSNode node);
  ~LentCursor();
  LentCursor(const LentCursor&) = delete;
  LentCursor& operator=(const LentCursor&) = delete;
  TSTreeCursor* get() { return &cursor_; }

 private:
  TSTreeCursor cursor_;
};

// Calls visit(child) for every child in order. Siblings are reached through one cursor, so a
// node with many children costs linear time (ts_node_child(i) rescans from the first child).
template <typename Visit>
void for_each_child(TSNode node, Visit&& visit) {
  // Most nodes are leaves: they need no cursor at all.
  if (ts_node_child_count(node) == 0) return;
  LentCursor lent(node);
  TSTreeCursor* cursor = lent.get();
  if (ts_tree_cursor_goto_first_child(cursor)) {
    do {
      visit(ts_tree_cursor_current_node(cursor));
    } while (ts_tree_cursor_goto_next_sibling(cursor));
  }
}

// The first child, or nothing for a leaf.
std::optional<TSNode> first_child(TSNode node);

// Decodes the character at text[pos] and moves pos past it; an invalid byte gives U+FFFD and
// moves one byte.
char32_t next_code_point(std::string_view text, size_t& pos);
// Unicode uppercase letters (category Lu, plus the uppercase Roman numerals and circled and
// squared capitals); ASCII is left to the callers' own tests.
bool is_unicode_uppercase(char32_t cp);

// A text as the runtime's input for ts_parser_parse_with_options; the text must outlive the
// parse.
TSInput text_input(const std::string_view* text);

}  // namespace parser
