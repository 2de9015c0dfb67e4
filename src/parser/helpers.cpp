// Node and text helpers shared by every language extractor.
#include "parser/helpers.h"

#include <vector>

#include "base/text.h"

namespace parser {

namespace {

// Uppercase code points above ASCII as runs {first, last, step}: step 2 covers the Latin,
// Greek and Cyrillic blocks where capitals and small letters alternate.
struct UppercaseRun {
  char32_t first, last;
  // With step 1 every code point from first to last is uppercase; with step 2 only first, first+2,
  // first+4 and so on up to last.
  int step;
};

// Runs must stay sorted by first and must not overlap, since is_unicode_uppercase stops at the
// first run that begins above the code point.
constexpr UppercaseRun kUppercaseRuns[] = {
    {0xC0, 0xD6, 1}, {0xD8, 0xDE, 1}, {0x100, 0x136, 2}, {0x139, 0x147, 2}, {0x14A, 0x178, 2},
    {0x179, 0x17D, 2}, {0x181, 0x182, 1}, {0x184, 0x186, 2}, {0x187, 0x189, 2}, {0x18A, 0x18B, 1},
    {0x18E, 0x191, 1}, {0x193, 0x194, 1}, {0x196, 0x198, 1}, {0x19C, 0x19D, 1}, {0x19F, 0x1A0, 1},
    {0x1A2, 0x1A6, 2}, {0x1A7, 0x1A9, 2}, {0x1AC, 0x1AE, 2}, {0x1AF, 0x1B1, 2}, {0x1B2, 0x1B3, 1},
    {0x1B5, 0x1B7, 2}, {0x1B8, 0x1B8, 1}, {0x1BC, 0x1BC, 1}, {0x1C4, 0x1C4, 1}, {0x1C7, 0x1C7, 1},
    {0x1CA, 0x1CA, 1}, {0x1CD, 0x1DB, 2}, {0x1DE, 0x1EE, 2}, {0x1F1, 0x1F1, 1}, {0x1F4, 0x1F6, 2},
    {0x1F7, 0x1F8, 1}, {0x1FA, 0x232, 2}, {0x23A, 0x23B, 1}, {0x23D, 0x23E, 1}, {0x241, 0x243, 2},
    {0x244, 0x246, 1}, {0x248, 0x24E, 2}, {0x370, 0x372, 2}, {0x376, 0x376, 1}, {0x37F, 0x37F, 1},
    {0x386, 0x388, 2}, {0x389, 0x38A, 1}, {0x38C, 0x38E, 2}, {0x38F, 0x391, 2}, {0x392, 0x3A1, 1},
    {0x3A3, 0x3AB, 1}, {0x3CF, 0x3CF, 1}, {0x3D2, 0x3D4, 1}, {0x3D8, 0x3EE, 2}, {0x3F4, 0x3F4, 1},
    {0x3F7, 0x3F9, 2}, {0x3FA, 0x3FA, 1}, {0x3FD, 0x42F, 1}, {0x460, 0x480, 2}, {0x48A, 0x4C0, 2},
    {0x4C1, 0x4CD, 2}, {0x4D0, 0x52E, 2}, {0x531, 0x556, 1}, {0x10A0, 0x10C5, 1},
    {0x10C7, 0x10C7, 1}, {0x10CD, 0x10CD, 1}, {0x13A0, 0x13F5, 1}, {0x1C90, 0x1CBA, 1},
    {0x1CBD, 0x1CBF, 1}, {0x1E00, 0x1E94, 2}, {0x1E9E, 0x1EFE, 2}, {0x1F08, 0x1F0F, 1},
    {0x1F18, 0x1F1D, 1}, {0x1F28, 0x1F2F, 1}, {0x1F38, 0x1F3F, 1}, {0x1F48, 0x1F4D, 1},
    {0x1F59, 0x1F5F, 2}, {0x1F68, 0x1F6F, 1}, {0x1FB8, 0x1FBB, 1}, {0x1FC8, 0x1FCB, 1},
    {0x1FD8, 0x1FDB, 1}, {0x1FE8, 0x1FEC, 1}, {0x1FF8, 0x1FFB, 1}, {0x2102, 0x2102, 1},
    {0x2107, 0x2107, 1}, {0x210B, 0x210D, 1}, {0x2110, 0x2112, 1}, {0x2115, 0x2115, 1},
    {0x2119, 0x211D, 1}, {0x2124, 0x212A, 2}, {0x212B, 0x212D, 1}, {0x2130, 0x2133, 1},
    {0x213E, 0x213F, 1}, {0x2145, 0x2145, 1}, {0x2160, 0x216F, 1}, {0x2183, 0x2183, 1},
    {0x24B6, 0x24CF, 1}, {0x2C00, 0x2C2F, 1}, {0x2C60, 0x2C62, 2}, {0x2C63, 0x2C64, 1},
    {0x2C67, 0x2C6D, 2}, {0x2C6E, 0x2C70, 1}, {0x2C72, 0x2C72, 1}, {0x2C75, 0x2C75, 1},
    {0x2C7E, 0x2C80, 1}, {0x2C82, 0x2CE2, 2}, {0x2CEB, 0x2CED, 2}, {0x2CF2, 0x2CF2, 1},
    {0xA640, 0xA66C, 2}, {0xA680, 0xA69A, 2}, {0xA722, 0xA72E, 2}, {0xA732, 0xA76E, 2},
    {0xA779, 0xA77D, 2}, {0xA77E, 0xA786, 2}, {0xA78B, 0xA78D, 2}, {0xA790, 0xA792, 2},
    {0xA796, 0xA7AA, 2}, {0xA7AB, 0xA7AE, 1}, {0xA7B0, 0xA7B4, 1}, {0xA7B6, 0xA7C4, 2},
    {0xA7C5, 0xA7C7, 1}, {0xA7C9, 0xA7C9, 1}, {0xA7D0, 0xA7D0, 1}, {0xA7D6, 0xA7D8, 2},
    {0xA7F5, 0xA7F5, 1}, {0xFF21, 0xFF3A, 1}, {0x10400, 0x10427, 1}, {0x104B0, 0x104D3, 1},
    {0x10570, 0x1057A, 1}, {0x1057C, 0x1058A, 1}, {0x1058C, 0x10592, 1}, {0x10594, 0x10595, 1},
    {0x10C80, 0x10CB2, 1}, {0x118A0, 0x118BF, 1}, {0x16E40, 0x16E5F, 1}, {0x1D400, 0x1D419, 1},
    {0x1D434, 0x1D44D, 1}, {0x1D468, 0x1D481, 1}, {0x1D49C, 0x1D49E, 2}, {0x1D49F, 0x1D49F, 1},
    {0x1D4A2, 0x1D4A2, 1}, {0x1D4A5, 0x1D4A6, 1}, {0x1D4A9, 0x1D4AC, 1}, {0x1D4AE, 0x1D4B5, 1},
    {0x1D4D0, 0x1D4E9, 1}, {0x1D504, 0x1D505, 1}, {0x1D507, 0x1D50A, 1}, {0x1D50D, 0x1D514, 1},
    {0x1D516, 0x1D51C, 1}, {0x1D538, 0x1D539, 1}, {0x1D53B, 0x1D53E, 1}, {0x1D540, 0x1D544, 1},
    {0x1D546, 0x1D546, 1}, {0x1D54A, 0x1D550, 1}, {0x1D56C, 0x1D585, 1}, {0x1D5A0, 0x1D5B9, 1},
    {0x1D5D4, 0x1D5ED, 1}, {0x1D608, 0x1D621, 1}, {0x1D63C, 0x1D655, 1}, {0x1D670, 0x1D689, 1},
    {0x1D6A8, 0x1D6C0, 1}, {0x1D6E2, 0x1D6FA, 1}, {0x1D71C, 0x1D734, 1}, {0x1D756, 0x1D76E, 1},
    {0x1D790, 0x1D7A8, 1}, {0x1D7CA, 0x1D7CA, 1}, {0x1E900, 0x1E921, 1}, {0x1F130, 0x1F149, 1},
    {0x1F150, 0x1F169, 1}, {0x1F170, 0x1F189, 1},
};

}  // namespace

// An inverted range, or one that runs past the end of the text, gives an empty view instead of
// letting substr throw or read outside the text.
std::string_view node_bytes(TSNode node, std::string_view text) {
  uint32_t start = ts_node_start_byte(node);
  uint32_t end = ts_node_end_byte(node);
  if (end < start || end > text.size()) return {};
  return text.substr(start, end - start);
}

// Copies the node's bytes through utf8_lossy, so callers get an owned string even if the view
// would be empty.
std::string node_text(TSNode node, std::string_view text) {
  return utf8_lossy(node_bytes(node, text));
}

LineRange node_line_range(TSNode node) {
  return line_range_of_points(ts_node_start_point(node), ts_node_end_point(node));
}

LineRange line_range_of_points(TSPoint start, TSPoint end) {
  LineRange lines;
  lines.line_start = start.row + 1;
  bool ends_after_newline = end.column == 0 && start.row < end.row;
  lines.line_end = ends_after_newline ? end.row : end.row + 1;
  return lines;
}

// Only a matching pair of single or double quotes is removed: "x" gives x, "" gives an empty
// string, and 'x" or a one-character text comes back unchanged.
std::string strip_simple_quotes(std::string_view text) {
  if (text.size() >= 2) {
    char first = text.front(), last = text.back();
    if ((first == '\'' || first == '"') && first == last) {
      return std::string(text.substr(1, text.size() - 2));
    }
  }
  return std::string(text);
}

namespace {

// Six characters is the least that holds an opening and a closing triple quote, which also keeps
// the substr in strip_string_quotes from going negative.
bool is_triple_quoted(std::string_view literal) {
  if (literal.size() < 6) return false;
  return (starts_with(literal, "\"\"\"") && ends_with(literal, "\"\"\"")) ||
         (starts_with(literal, "'''") && ends_with(literal, "'''"));
}

// Checks for a one-letter prefix followed directly by a quote, as in b"x" or f'x'.
bool has_quoted_prefix(std::string_view literal, char prefix) {
  return literal.size() >= 2 && literal[0] == prefix && (literal[1] == '"' || literal[1] == '\'');
}

std::string_view drop_leading(std::string_view text, char c) {
  while (!text.empty() && text.front() == c) text.remove_prefix(1);
  return text;
}

std::string_view drop_trailing(std::string_view text, char c) {
  while (!text.empty() && text.back() == c) text.remove_suffix(1);
  return text;
}

// r"..." and r#"..."#: the prefix, the hashes and the quotes go.
std::string strip_raw_string(std::string_view literal) {
  std::string_view rest = drop_leading(drop_leading(literal, 'r'), '#');
  if (starts_with(rest, "\"")) rest.remove_prefix(1);
  if (ends_with(rest, "\"")) rest.remove_suffix(1);
  return std::string(drop_trailing(rest, '#'));
}

}  // namespace

// Triple quotes are checked first, because simple stripping would turn """doc""" into ""doc""
// instead of doc. Backticks are then taken whole, as in a Go raw string, and a b or f prefix is
// dropped before the quotes, so b"x" gives x. Anything else goes to strip_simple_quotes.
std::string strip_string_quotes(std::string_view literal) {
  if (is_triple_quoted(literal)) return std::string(literal.substr(3, literal.size() - 6));
  if (literal.empty()) return {};
  if (literal.size() >= 2 && literal.front() == '`' && literal.back() == '`') {
    return std::string(literal.substr(1, literal.size() - 2));
  }
  // The size check and the two prefixes send only r#... and r"... to raw stripping, so a plain
  // identifier-like text starting with r is left to the later cases.
  if (literal.size() >= 2 && (starts_with(literal, "r#") || starts_with(literal, "r\""))) {
    return strip_raw_string(literal);
  }
  if (has_quoted_prefix(literal, 'b')) return strip_simple_quotes(drop_leading(literal, 'b'));
  if (has_quoted_prefix(literal, 'f')) return strip_simple_quotes(drop_leading(literal, 'f'));
  return strip_simple_quotes(literal);
}

namespace {

// The most cursors one thread keeps idle; any more given back are deleted.
constexpr size_t kMaxIdleCursors = 256;

// Cursors back from a listing, ready for the next one; deleted when their thread ends. The
// room is made once, so giving a cursor back never allocates.
struct IdleCursors {
  // Reserved to the cap in the constructor, and LentCursor's destructor pushes only while size is
  // below the cap, so push_back never reallocates.
  std::vector<TSTreeCursor> cursors;
  IdleCursors() { cursors.reserve(kMaxIdleCursors); }
  // Cursors still idle when the thread ends are freed here; cursors still lent out are freed by
  // their own LentCursor.
  ~IdleCursors() {
    for (TSTreeCursor& cursor : cursors) ts_tree_cursor_delete(&cursor);
  }
};

// One pool per thread, so lending and giving back need no locking.
thread_local IdleCursors idle_cursors;

}  // namespace

// Reuses the most recently returned cursor and resets it onto the node, or creates a new one when
// the pool is empty.
LentCursor::LentCursor(TSNode node) {
  std::vector<TSTreeCursor>& idle = idle_cursors.cursors;
  if (idle.empty()) {
    cursor_ = ts_tree_cursor_new(node);
    return;
  }
  cursor_ = idle.back();
  idle.pop_back();
  ts_tree_cursor_reset(&cursor_, node);
}

// Returns the cursor to this thread's pool unless the pool is already full.
LentCursor::~LentCursor() {
  std::vector<TSTreeCursor>& idle = idle_cursors.cursors;
  // Nested listings hold one cursor per level; beyond a walk's depth limit none are kept.
  if (idle.size() >= kMaxIdleCursors) {
    ts_tree_cursor_delete(&cursor_);
    return;
  }
  idle.push_back(cursor_);
}

std::string_view node_kind(TSNode node) { return ts_node_type(node); }

// A missing field comes back as nullopt instead of a null node, so callers test it with if.
std::optional<TSNode> field_child(TSNode node, std::string_view field) {
  TSNode child =
      ts_node_child_by_field_name(node, field.data(), static_cast<uint32_t>(field.size()));
  if (ts_node_is_null(child)) return std::nullopt;
  return child;
}

// Counts anonymous children too, so the first child may be a punctuation token.
std::optional<TSNode> first_child(TSNode node) {
  if (ts_node_child_count(node) == 0) return std::nullopt;
  return ts_node_child(node, 0);
}

// A zero length from decode_utf8 is taken as an undecodable byte: one byte is skipped and U+FFFD
// returned, so a loop over the text always moves forward.
char32_t next_code_point(std::string_view text, size_t& pos) {
  char32_t cp;
  size_t length = decode_utf8(text, pos, cp);
  if (length == 0) {
    ++pos;
    return U'\uFFFD';
  }
  pos += length;
  return cp;
}

// Scans the runs in order. Once a run begins above the code point, no later run can hold it.
// Inside a run, the code point is uppercase only when its distance from first is a multiple of
// step.
bool is_unicode_uppercase(char32_t cp) {
  for (const UppercaseRun& run : kUppercaseRuns) {
    if (cp < run.first) return false;
    if (cp <= run.last) return (cp - run.first) % run.step == 0;
  }
  return false;
}

// With no enclosing name the name stands alone; otherwise "Worker" and "run" give "Worker.run".
std::string qualified_name(const std::string* enclosing, std::string_view name) {
  if (!enclosing) return std::string(name);
  return *enclosing + "." + std::string(name);
}

std::optional<std::string> parent_name(const std::string* enclosing) {
  if (!enclosing) return std::nullopt;
  return *enclosing;
}

namespace {

// Read callback for tree-sitter. It hands back everything from the byte offset to the end in one
// chunk and ignores the point. An offset at or past the end yields zero bytes, which ends the
// input.
const char* read_text(void* payload, uint32_t byte, TSPoint, uint32_t* bytes_read) {
  std::string_view text = *static_cast<const std::string_view*>(payload);
  if (byte >= text.size()) {
    *bytes_read = 0;
    return "";
  }
  *bytes_read = static_cast<uint32_t>(text.size() - byte);
  return text.data() + byte;
}

}  // namespace

// The input keeps a pointer to the view, so the view and its text must outlive every parse that
// uses it. The const_cast only fits the payload's void pointer, since read_text only reads.
TSInput text_input(const std::string_view* text) {
  return TSInput{const_cast<std::string_view*>(text), read_text, TSInputEncodingUTF8, nullptr};
}

}  // namespace parser
