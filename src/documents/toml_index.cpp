// TOML documents as entities: toml++ gives the keys, their types and where it read them; a
// scan of the text lines gives each key its lines and fingerprints.
#include "documents/toml_index.h"

// toml++ is compiled here alone, header-only and without exceptions: its errors come back as
// values and nothing it does can throw past this file.
#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

#include <algorithm>
#include <optional>
#include <string>

#include "base/text.h"
#include "index/hasher.h"

namespace {

constexpr int kMaxWalkDepth = 150;
// toml++ recurses once per level of a key path ("a.b.c" or "[a.b.c]"), with no limit of its
// own for paths, so deeper texts are refused before it runs.
constexpr size_t kMaxTomlDepth = 128;
// A key is looked for at most this many lines above the line where the reader saw it, so
// that a document whose keys are far from their cursors costs no more than its length
// times this constant.
constexpr uint32_t kKeySearchLines = 1024;

const char* toml_type_name(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::table: return "table";
    case toml::node_type::array: return "array";
    case toml::node_type::string: return "string";
    case toml::node_type::integer: return "integer";
    case toml::node_type::floating_point: return "float";
    case toml::node_type::boolean: return "boolean";
    case toml::node_type::date: case toml::node_type::time: case toml::node_type::date_time:
      return "datetime";
    default: return "string";
  }
}

const char* entity_kind(const toml::node& node) {
  if (node.is_table()) return "object";
  if (node.is_array()) return "array";
  return "property";
}

// --- Refusing key paths deeper than the reader can take ----------------------------------

struct NestingLevel {
  size_t base = 0;     // levels opened before this bracket
  size_t dots = 0;     // dots of the key being read
  bool values = false;  // past "=" or inside an array: dots belong to numbers and dates
  bool array = false;
};

// Position just past the string opening at `pos`, escapes and triple quotes known.
size_t skip_toml_string(std::string_view text, size_t pos) {
  char quote = text[pos];
  bool basic = quote == '"';
  if (text.compare(pos, 3, std::string(3, quote)) == 0) {
    std::string delimiter(3, quote);
    for (size_t i = pos + 3; i < text.size(); ++i) {
      if (basic && text[i] == '\\') ++i;
      else if (text.compare(i, 3, delimiter) == 0) return i + 3;
    }
    return text.size();
  }
  for (size_t i = pos + 1; i < text.size(); ++i) {
    if (basic && text[i] == '\\') ++i;
    else if (text[i] == quote || text[i] == '\n') return i + 1;
  }
  return text.size();
}

// The first place where a key path would be deeper than kMaxTomlDepth, or nothing.
std::optional<size_t> too_deep_at(std::string_view text) {
  std::vector<NestingLevel> levels(1);
  size_t header_depth = 0;
  bool line_start = true;
  for (size_t pos = 0; pos < text.size(); ++pos) {
    char c = text[pos];
    if (line_start && levels.size() == 1 && (c == ' ' || c == '\t')) continue;
    if (line_start && levels.size() == 1 && c == '[') {
      // A table header: its path stays open for the keys below it.
      size_t dots = 0;
      for (; pos < text.size() && text[pos] != '\n' && text[pos] != '#'; ++pos) {
        if (text[pos] == '"' || text[pos] == '\'') pos = skip_toml_string(text, pos) - 1;
        else if (text[pos] == '.' && ++dots >= kMaxTomlDepth) return pos;
      }
      header_depth = dots + 2;
      levels[0] = {header_depth, 0, false, false};
      --pos;
      line_start = false;
      continue;
    }
    line_start = false;
    NestingLevel& level = levels.back();
    switch (c) {
      case '#':
        while (pos + 1 < text.size() && text[pos + 1] != '\n') ++pos;
        break;
      case '"': case '\'':
        pos = skip_toml_string(text, pos) - 1;
        break;
      case '.':
        if (!level.values && level.base + ++level.dots >= kMaxTomlDepth) return pos;
        break;
      case '=': level.values = true; break;
      case ',': level.dots = 0; level.values = level.array; break;
      case '{': case '[': {
        size_t base = level.base + level.dots + 1;
        if (base >= kMaxTomlDepth) return pos;
        levels.push_back({base, 0, c == '[', c == '['});
        break;
      }
      case '}': case ']':
        if (levels.size() > 1) levels.pop_back();
        break;
      case '\n':
        if (levels.size() == 1) levels[0] = {header_depth, 0, false, false};
        line_start = true;
        break;
      default: break;
    }
  }
  return std::nullopt;
}

// --- Reading ------------------------------------------------------------------------------

std::string position_text(uint32_t line, uint32_t column) {
  return " at line " + std::to_string(line) + ", column " + std::to_string(column);
}

// toml++ 3.3 decides whether U+00A1..U+0499, U+2C5E..U+3057 and U+FB26..U+FEFE (U+3000 and
// U+FEFF aside) are whitespace by running into an "unreachable" branch: undefined behaviour
// wherever it probes such a character for whitespace (after a key or a value, so "é" or "ß"
// there suffices). A copy with each of them spelt by a character of the same length that the
// probe answers (U+05D0, U+FFFD) is read first; only when it reads do those characters sit in
// strings and comments, where the real text is then safe to read.
bool reaches_unreachable_whitespace_probe(uint32_t code) {
  return (code >= 0xA1 && code <= 0x499) || (code >= 0x2C5E && code <= 0x3057 && code != 0x3000) ||
         (code >= 0xFB26 && code <= 0xFEFE);
}

// Spells the probed character at `pos` of `text` by a stand-in of its length in `copy`, which
// is made from `text` on first use.
void spell_with_stand_in(std::optional<std::string>& copy, std::string_view text, size_t pos,
                         size_t length) {
  if (!copy) copy = std::string(text);
  copy->replace(pos, length, length == 2 ? "\xD7\x90" : "\xEF\xBF\xBD");
}

std::optional<std::string> with_whitespace_probe_safe_characters(std::string_view text) {
  std::optional<std::string> copy;
  for (size_t i = 0; i < text.size();) {
    char32_t code = 0;
    size_t length = decode_utf8(text, i, code);
    if (length == 0) {
      ++i;
      continue;
    }
    if (reaches_unreachable_whitespace_probe(static_cast<uint32_t>(code))) {
      spell_with_stand_in(copy, text, i, length);
    }
    i += length;
  }
  return copy;
}

// The same probe runs inside a multi-line basic string on the characters after a line-ending
// backslash, through the whitespace it trims, which for toml++ includes characters beyond
// ASCII (U+FEFF among them). Every such character up to the next ASCII one that is not
// whitespace belongs to a string value, never to a key, and only keys and positions are taken
// from the reader, so those are spelt by characters of the same length too.
std::optional<std::string> with_trimmed_line_ends_safe(std::string_view text) {
  std::optional<std::string> copy;
  for (size_t i = text.find('\\'); i != std::string_view::npos; i = text.find('\\', i + 1)) {
    size_t next = text.find_first_not_of(" \t", i + 1);
    if (next == std::string_view::npos || (text[next] != '\n' && text[next] != '\r')) continue;
    while (next < text.size()) {
      unsigned char byte = static_cast<unsigned char>(text[next]);
      if (byte < 0x80) {
        if (byte != ' ' && byte != '\t' && byte != '\n' && byte != '\r') break;
        ++next;
        continue;
      }
      char32_t code = 0;
      size_t length = decode_utf8(text, next, code);
      if (length == 0) break;
      if (reaches_unreachable_whitespace_probe(static_cast<uint32_t>(code))) {
        spell_with_stand_in(copy, text, next, length);
      }
      next += length;
    }
  }
  return copy;
}

Result<toml::table> parse_with_toml_plus_plus(std::string_view text) {
  toml::parse_result parsed = toml::parse(text);
  if (!parsed) {
    const toml::parse_error& error = parsed.error();
    return Error{std::string(error.description()) +
                 position_text(error.source().begin.line, error.source().begin.column)};
  }
  return std::move(parsed).table();
}

// The one place toml++ is called.
Result<toml::table> read_toml(std::string_view text, const LineIndex& lines) {
  if (std::optional<size_t> deep = too_deep_at(text)) {
    uint32_t line = line_of_offset(lines, *deep);
    return Error{"nesting deeper than " + std::to_string(kMaxTomlDepth) + " levels" +
                 position_text(line, static_cast<uint32_t>(*deep - lines.starts[line - 1] + 1))};
  }
  try {
    if (std::optional<std::string> safe = with_whitespace_probe_safe_characters(text)) {
      Result<toml::table> probe = parse_with_toml_plus_plus(*safe);
      if (!probe) return probe;
    }
    if (std::optional<std::string> trimmed = with_trimmed_line_ends_safe(text)) {
      return parse_with_toml_plus_plus(*trimmed);
    }
    return parse_with_toml_plus_plus(text);
  } catch (const std::exception& e) {
    return Error{e.what()};
  }
}

// --- Finding each key's lines again in the text ------------------------------------------

std::string_view strip_quotes(std::string_view s, char quote) {
  if (s.size() >= 2 && s.front() == quote && s.back() == quote) return s.substr(1, s.size() - 2);
  return s;
}

bool is_header_line(std::string_view stripped) { return !stripped.empty() && stripped.front() == '['; }

std::string_view header_name(std::string_view stripped) {
  size_t first = stripped.find_first_not_of('[');
  if (first == std::string_view::npos) return {};
  std::string_view name = stripped.substr(first);
  size_t last = name.find_last_not_of(']');
  return trim(last == std::string_view::npos ? std::string_view() : name.substr(0, last + 1));
}

std::string_view last_segment(std::string_view name) {
  size_t dot = name.rfind('.');
  std::string_view segment = trim(dot == std::string_view::npos ? name : name.substr(dot + 1));
  return strip_quotes(strip_quotes(segment, '"'), '\'');
}

bool followed_by_equals(std::string_view s, size_t from) {
  std::string_view after = trim_start(s.substr(from));
  return !after.empty() && after.front() == '=';
}

bool is_key_line(std::string_view stripped, std::string_view key) {
  if (starts_with(stripped, key) && followed_by_equals(stripped, key.size())) return true;
  for (char quote : {'"', '\''}) {
    if (stripped.size() >= key.size() + 2 && stripped[0] == quote &&
        stripped.compare(1, key.size(), key) == 0 && stripped[key.size() + 1] == quote &&
        followed_by_equals(stripped, key.size() + 2)) {
      return true;
    }
  }
  return is_header_line(stripped) && last_segment(header_name(stripped)) == key;
}

bool is_blank_or_comment(std::string_view stripped) {
  return trim_end(stripped).empty() || stripped.front() == '#';
}

struct Indexer {
  std::string_view text;
  std::string_view path;
  LineIndex lines;
  std::vector<Entity> entities;

  uint32_t line_count() const { return static_cast<uint32_t>(lines.text_line_count); }
  std::string_view line(uint32_t index) const { return text_line(text, lines, index + 1); }
  std::string_view stripped(uint32_t index) const { return trim_start(line(index)); }

  // 0-based line of one of the reader's positions, within the text.
  uint32_t line_index_of(const toml::source_position& position) const {
    uint32_t last = line_count() == 0 ? 0 : line_count() - 1;
    return position.line == 0 ? 0 : std::min<uint32_t>(position.line - 1, last);
  }

  // Byte offset of one of the reader's positions (its columns count characters).
  size_t offset_of(const toml::source_position& position) const {
    uint32_t index = line_index_of(position);
    if (index >= lines.starts.size()) return text.size();
    size_t pos = lines.starts[index];
    for (uint32_t column = 1; column < position.column && pos < text.size() && text[pos] != '\n';
         ++column) {
      char32_t cp;
      size_t length = decode_utf8(text, pos, cp);
      pos += length == 0 ? 1 : length;
    }
    return pos;
  }

  // The first line from the cursor that names the key (blank and comment lines passed over).
  // The search stops at the line where the reader saw the key, which is also the answer when
  // the text names it in a form the search does not know (a dotted key, a table that only
  // exists through its sub-tables' headers).
  uint32_t find_key_line(const std::string& key, uint32_t cursor, uint32_t seen) const {
    uint32_t first = std::max(cursor, seen > kKeySearchLines ? seen - kKeySearchLines : 0u);
    for (uint32_t i = first; i < seen; ++i) {
      std::string_view s = stripped(i);
      if (is_blank_or_comment(s)) continue;
      if (is_key_line(s, key)) return i;
    }
    return seen;
  }

  // The value text after the key line's first "=", or nothing when it has none.
  std::optional<std::string_view> value_text(uint32_t key_line) const {
    std::string_view s = stripped(key_line);
    size_t equals = s.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    return trim(s.substr(equals + 1));
  }

  uint32_t bracket_end(std::string_view value, char open_char, char close_char, uint32_t bound) const {
    size_t from = static_cast<size_t>(value.data() - text.data());
    return bracket_close_line(text, lines, from, open_char, close_char, bound);
  }

  // The elements of an array of tables run until a header of another name.
  uint32_t table_array_end(uint32_t key_line) const {
    std::string_view name = header_name(stripped(key_line));
    uint32_t end = key_line;
    for (uint32_t i = key_line + 1; i < line_count(); ++i) {
      std::string_view s = stripped(i);
      if (is_blank_or_comment(s)) continue;
      if (starts_with(s, "[[") && header_name(s) == name) continue;
      if (is_header_line(s)) break;
      end = i;
    }
    return end;
  }

  // A table's own lines stop before the next header, its sub-tables' included.
  uint32_t header_table_end(uint32_t key_line) const {
    uint32_t end = key_line;
    for (uint32_t i = key_line + 1; i < line_count(); ++i) {
      std::string_view s = stripped(i);
      if (is_header_line(s)) break;
      if (!is_blank_or_comment(s)) end = i;
    }
    return end;
  }

  uint32_t indented_end(uint32_t key_line) const {
    size_t key_indent = line(key_line).size() - stripped(key_line).size();
    uint32_t end = key_line;
    for (uint32_t i = key_line + 1; i < line_count(); ++i) {
      std::string_view s = stripped(i);
      if (is_blank_or_comment(s)) continue;
      if (line(i).size() - s.size() <= key_indent) break;
      end = i;
    }
    return end;
  }

  uint32_t find_multiline_string_end(uint32_t key_line, std::string_view delimiter) const {
    std::string_view s = line(key_line);
    size_t equals = s.find('=');
    if (equals != std::string_view::npos) {
      size_t open = s.find(delimiter, equals + 1);
      if (open != std::string_view::npos && s.find(delimiter, open + delimiter.size()) != std::string_view::npos) {
        return key_line;
      }
    }
    for (uint32_t i = key_line + 1; i < line_count(); ++i) {
      if (line(i).find(delimiter) != std::string_view::npos) return i;
    }
    return line_count() == 0 ? 0 : line_count() - 1;
  }

  uint32_t end_line(const toml::node& value, uint32_t key_line) const {
    uint32_t bound = std::max(key_line, line_index_of(value.source().end));
    std::optional<std::string_view> value_text_here = value_text(key_line);
    std::string_view v = value_text_here.value_or(std::string_view());
    if (value.is_array()) {
      if (value_text_here && starts_with(v, "[")) return bracket_end(v, '[', ']', bound);
      if (starts_with(stripped(key_line), "[[")) return table_array_end(key_line);
      return key_line;
    }
    if (value.is_table()) {
      if (value_text_here && starts_with(v, "{")) return bracket_end(v, '{', '}', bound);
      if (is_header_line(stripped(key_line))) return header_table_end(key_line);
      return indented_end(key_line);
    }
    if (value_text_here && v.size() > 2 && (starts_with(v, "\"\"\"") || starts_with(v, "'''"))) {
      return find_multiline_string_end(key_line, v.substr(0, 3));
    }
    return key_line;
  }

  void emit(const std::string& key, const toml::node& value, uint32_t first, uint32_t last,
            const std::optional<std::string>& parent, std::optional<std::string_view> own_text) {
    Entity e;
    e.file = std::string(path);
    e.name = key;
    e.kind = entity_kind(value);
    e.line_start = first + 1;
    e.line_end = last + 1;
    e.parent = parent;
    e.sig = "\"" + key + "\": " + toml_type_name(value);
    e.sig_hash = sig_hash(e.sig);
    if (own_text) {
      e.struct_hash = struct_hash(*own_text);
      e.body_hash = body_hash_raw(*own_text, 1, static_cast<uint32_t>(-1));
    } else {
      e.struct_hash = struct_hash(extract_raw_bytes(text, lines, e.line_start, e.line_end));
      e.body_hash = body_hash_raw(text, lines, e.line_start, e.line_end);
    }
    entities.push_back(std::move(e));
  }

  // Keys in the order they are written: the reader keeps them sorted by name.
  static std::vector<std::pair<const toml::key*, const toml::node*>> in_document_order(
      const toml::table& table) {
    std::vector<std::pair<const toml::key*, const toml::node*>> members;
    for (auto&& [key, value] : table) members.emplace_back(&key, &value);
    std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) {
      const toml::source_position& pa = a.first->source().begin;
      const toml::source_position& pb = b.first->source().begin;
      return pa.line != pb.line ? pa.line < pb.line : pa.column < pb.column;
    });
    return members;
  }

  // Members of an inline table share its lines; each is fingerprinted over its own
  // `key = value` text, so a change of one member marks that member alone.
  void emit_inline_members(const toml::table& table, const std::string& parent, uint32_t first,
                           uint32_t last, int depth) {
    if (depth > kMaxWalkDepth) return;
    for (auto [key, value] : in_document_order(table)) {
      size_t begin = offset_of(key->source().begin);
      size_t end = std::max(offset_of(value->source().end), offset_of(key->source().end));
      std::string_view own = std::string_view(text).substr(begin, end > begin ? end - begin : 0);
      emit(std::string(key->str()), *value, first, last, parent, own);
      if (const toml::table* inner = value->as_table()) {
        emit_inline_members(*inner, std::string(key->str()), first, last, depth + 1);
      }
    }
  }

  void extract_table_entities(const toml::table& table, const std::optional<std::string>& parent,
                              uint32_t cursor, int depth) {
    if (depth > kMaxWalkDepth) return;
    for (auto [key, value] : in_document_order(table)) {
      std::string name(key->str());
      uint32_t key_line = find_key_line(name, cursor, line_index_of(key->source().begin));
      uint32_t end = end_line(*value, key_line);
      cursor = end + 1;
      emit(name, *value, key_line, end, parent, std::nullopt);
      const toml::table* inner = value->as_table();
      if (!inner) continue;
      if (inner->is_inline()) emit_inline_members(*inner, name, key_line, end, depth + 1);
      else extract_table_entities(*inner, name, key_line + 1, depth + 1);
    }
  }
};

}  // namespace

Result<std::vector<Entity>> parse_toml_file(std::string_view text, std::string_view path) {
  LineIndex lines = build_line_index(text);
  Result<toml::table> table = read_toml(text, lines);
  if (!table) return Error{"TOML parse error: " + table.error()};
  Indexer indexer{text, path, std::move(lines), {}};
  indexer.extract_table_entities(*table, std::nullopt, 0, 0);
  // The walk emits in document order except for sub-tables written after other tables.
  const auto by_line = [](const Entity& a, const Entity& b) { return a.line_start < b.line_start; };
  if (!std::is_sorted(indexer.entities.begin(), indexer.entities.end(), by_line)) {
    std::stable_sort(indexer.entities.begin(), indexer.entities.end(), by_line);
  }
  return std::move(indexer.entities);
}
