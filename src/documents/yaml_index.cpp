// YAML documents as entities: libfyaml's events give the keys, their order and their value
// types; a scan of the text lines gives each key its lines and fingerprints.
#include "documents/yaml_index.h"

#include <libfyaml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/text.h"
#include "index/hasher.h"

namespace {

constexpr int kMaxWalkDepth = 150;
// Deeper documents are refused while they are read: the walk below recurses once per level.
constexpr size_t kMaxYamlDepth = 128;
// A key is looked for at most this many lines above the line where the reader saw it, so
// that a document whose keys are far from their cursors costs no more than its length
// times this constant.
constexpr uint32_t kKeySearchLines = 1024;
// Keys that are sequences or mappings are named by a rendering of their content, cut here:
// an alias inside such a key could otherwise expand into a name larger than the text.
constexpr size_t kMaxKeyRendering = 200;
constexpr size_t kNoOffset = static_cast<size_t>(-1);

enum class YamlType { Mapping, Sequence, String, Number, Boolean, Null };

const char* yaml_type_name(YamlType type) {
  switch (type) {
    case YamlType::Mapping: return "object";
    case YamlType::Sequence: return "array";
    case YamlType::String: return "string";
    case YamlType::Number: return "number";
    case YamlType::Boolean: return "boolean";
    case YamlType::Null: return "null";
  }
  return "null";
}

const char* entity_kind(YamlType type) {
  if (type == YamlType::Mapping) return "object";
  if (type == YamlType::Sequence) return "array";
  return "property";
}

struct YamlMember {
  std::string key;
  YamlType key_type = YamlType::String;  // with the key text, what makes two keys the same
  size_t key_offset = 0;  // byte where the reader saw the key
  size_t value = 0;       // node index
};

// A value of the document; nodes live in one flat vector and refer to each other by index.
struct YamlNode {
  YamlType type = YamlType::Null;
  // An alias refers to a node written elsewhere: it has that node's type, but its content
  // is not repeated here, so no document expands into more nodes than it has events.
  size_t alias_target = kNoOffset;
  size_t end_offset = kNoOffset;  // where the reader ends the value; no scan goes further
  std::string scalar;             // text of a scalar, as the reader decoded it
  std::vector<YamlMember> members;
  std::vector<size_t> elements;
};

struct YamlTree {
  std::vector<YamlNode> nodes;
  std::optional<size_t> root;
};

// --- Scalars by YAML 1.2's core schema ----------------------------------------------------

bool is_digits(std::string_view s, bool (*digit)(char)) {
  return !s.empty() && std::all_of(s.begin(), s.end(), digit);
}
bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }
bool is_octal_digit(char c) { return c >= '0' && c <= '7'; }
bool is_hex_digit(char c) {
  return is_decimal_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string_view without_sign(std::string_view s) {
  return !s.empty() && (s[0] == '-' || s[0] == '+') ? s.substr(1) : s;
}

bool is_core_integer(std::string_view s) {
  if (starts_with(s, "0o")) return is_digits(s.substr(2), is_octal_digit);
  if (starts_with(s, "0x")) return is_digits(s.substr(2), is_hex_digit);
  return is_digits(without_sign(s), is_decimal_digit);
}

// [-+]? ( \. [0-9]+ | [0-9]+ ( \. [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?, and the named values.
bool is_core_float(std::string_view s) {
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return true;
  std::string_view body = without_sign(s);
  if (body == ".inf" || body == ".Inf" || body == ".INF") return true;
  size_t pos = 0;
  const auto digits = [&] {
    size_t from = pos;
    while (pos < body.size() && is_decimal_digit(body[pos])) ++pos;
    return pos - from;
  };
  size_t whole = digits();
  if (pos < body.size() && body[pos] == '.') {
    ++pos;
    if (digits() == 0 && whole == 0) return false;
  } else if (whole == 0) {
    return false;
  }
  if (pos < body.size() && (body[pos] == 'e' || body[pos] == 'E')) {
    ++pos;
    if (pos < body.size() && (body[pos] == '-' || body[pos] == '+')) ++pos;
    if (digits() == 0) return false;
  }
  return pos == body.size();
}

YamlType plain_scalar_type(std::string_view s) {
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return YamlType::Null;
  if (s == "true" || s == "True" || s == "TRUE" || s == "false" || s == "False" || s == "FALSE") {
    return YamlType::Boolean;
  }
  if (is_core_integer(s) || is_core_float(s)) return YamlType::Number;
  return YamlType::String;
}

// The core schema's own tags decide the type; any other tag wraps the value it is written on.
YamlType scalar_type(std::string_view text, bool plain, std::string_view tag) {
  constexpr std::string_view kCore = "tag:yaml.org,2002:";
  if (starts_with(tag, kCore)) {
    std::string_view name = tag.substr(kCore.size());
    if (name == "str") return YamlType::String;
    if (name == "int" || name == "float") return YamlType::Number;
    if (name == "bool") return YamlType::Boolean;
    if (name == "null") return YamlType::Null;
  }
  if (tag == "!") return YamlType::String;  // the non-specific tag of a quoted scalar
  return plain ? plain_scalar_type(text) : YamlType::String;
}

std::string render_number(std::string_view s) {
  std::string_view body = without_sign(s);
  bool negative = !s.empty() && s[0] == '-';
  if (body == ".inf" || body == ".Inf" || body == ".INF") return negative ? "-inf" : "inf";
  if (body == ".nan" || body == ".NaN" || body == ".NAN") return "NaN";
  if (is_core_integer(s)) {
    int base = starts_with(s, "0x") ? 16 : starts_with(s, "0o") ? 8 : 10;
    std::string_view digits = base == 10 ? body : s.substr(2);
    uint64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (error == std::errc() && end == digits.data() + digits.size()) {
      return (negative && value != 0 ? "-" : "") + std::to_string(value);
    }
  }
  std::string owned(s);
  double value = std::strtod(owned.c_str(), nullptr);
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string out(buffer, error == std::errc() ? end : buffer);
  if (out.find_first_of(".en") == std::string::npos) out += ".0";
  return out;
}

// --- Reading: libfyaml's events become a YamlTree ----------------------------------------

struct ParserDeleter {
  void operator()(fy_parser* parser) const { fy_parser_destroy(parser); }
};

// libfyaml 0.7.12 crashes destroying a parser that stopped on a tab used as indentation in some
// inputs (`? P:<tab>?`). Such a parser is kept instead of destroyed: a few KiB per document that
// fails that way, against the caller's process.
void keep_alive(std::unique_ptr<fy_parser, ParserDeleter> parser) {
  static std::mutex kept_mutex;
  static std::vector<fy_parser*>* kept = new std::vector<fy_parser*>();
  std::lock_guard<std::mutex> lock(kept_mutex);
  kept->push_back(parser.release());
}

struct DiagDeleter {
  void operator()(fy_diag* diag) const { fy_diag_destroy(diag); }
};

// The library's diagnostics are collected, never printed.
void discard_diagnostic(fy_diag*, void*, const char*, size_t) {}

std::string token_text(fy_token* token) {
  if (!token) return {};
  size_t length = 0;
  const char* text = fy_token_get_text(token, &length);
  return text ? std::string(text, length) : std::string();
}

size_t mark_offset(const fy_mark* mark) { return mark ? mark->input_pos : kNoOffset; }

// The value of the text between the quotes of a single-quoted scalar: a doubled quote is one
// quote; a line break with the spaces and tabs around it folds to a space, or, after blank
// lines, to one line feed per blank line.
std::string single_quoted_value(std::string_view inner) {
  std::string value;
  const auto is_space = [](char c) { return c == ' ' || c == '\t'; };
  const auto is_break = [](char c) { return c == '\n' || c == '\r'; };
  for (size_t i = 0; i < inner.size();) {
    char c = inner[i];
    if (c == '\'' && i + 1 < inner.size() && inner[i + 1] == '\'') {
      value += '\'';
      i += 2;
    } else if (is_space(c)) {
      size_t end = i;
      while (end < inner.size() && is_space(inner[end])) ++end;
      if (end == inner.size() || !is_break(inner[end])) value.append(inner.substr(i, end - i));
      i = end;
    } else if (is_break(c)) {
      size_t breaks = 0;
      while (i < inner.size() && is_break(inner[i])) {
        i += inner[i] == '\r' && i + 1 < inner.size() && inner[i + 1] == '\n' ? 2 : 1;
        ++breaks;
        while (i < inner.size() && is_space(inner[i])) ++i;
      }
      value += breaks == 1 ? std::string(" ") : std::string(breaks - 1, '\n');
    } else {
      value += c;
      ++i;
    }
  }
  return value;
}

// A scalar's value. libfyaml 0.7 reads runs of doubled quotes in a single-quoted scalar wrongly
// ('a''''b' as a''' instead of a''b) and leaks the buffer it formats them into, so a
// single-quoted scalar on one line, or one holding such a run, is read from the source.
std::string scalar_text(fy_token* token, std::string_view source) {
  if (!token || fy_token_scalar_style(token) != FYSS_SINGLE_QUOTED) return token_text(token);
  // The marks hold the text between the quotes.
  size_t start = mark_offset(fy_token_start_mark(token));
  size_t end = mark_offset(fy_token_end_mark(token));
  if (start == kNoOffset || end == kNoOffset || start == 0 || end < start || end >= source.size() ||
      source[start - 1] != '\'' || source[end] != '\'') {
    return token_text(token);
  }
  std::string_view inner = source.substr(start, end - start);
  if (inner.find_first_of("\r\n") != std::string_view::npos &&
      inner.find("''''") == std::string_view::npos) {
    return token_text(token);
  }
  return single_quoted_value(inner);
}

std::string position_text(const LineIndex& lines, size_t offset) {
  uint32_t line = line_of_offset(lines, offset);
  return " at line " + std::to_string(line) + ", column " +
         std::to_string(offset - lines.starts[line - 1] + 1);
}

// YAML text is Unicode without NUL; the reader would take a NUL for the end of its input and
// passes invalid UTF-8 through, so both are refused before it runs.
std::optional<std::string> invalid_bytes(std::string_view text, const LineIndex& lines) {
  if (size_t nul = text.find('\0'); nul != std::string_view::npos) {
    return "invalid NUL byte" + position_text(lines, nul);
  }
  for (size_t pos = 0; pos < text.size();) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    char32_t cp;
    size_t length = decode_utf8(text, pos, cp);
    if (length == 0) return "invalid UTF-8" + position_text(lines, pos);
    pos += length;
  }
  return std::nullopt;
}

struct OpenContainer {
  size_t node = 0;
  size_t start_offset = 0;
  bool mapping = false;
  bool expecting_key = true;
  std::string key;
  YamlType key_type = YamlType::String;
  size_t key_offset = 0;
  // Keys by type and rendering, kept only for mappings too long to compare member by member.
  std::unordered_set<std::string> seen_keys;
};

struct TreeBuilder {
  YamlTree& tree;
  std::string_view text;
  const LineIndex& lines;
  std::vector<OpenContainer> open;
  std::unordered_map<std::string, size_t> anchors;
  std::string error;
  int documents = 0;

  void render_key(size_t index, int depth, std::string& out) const {
    if (depth > kMaxWalkDepth || out.size() > kMaxKeyRendering) return;
    const YamlNode& node = tree.nodes[index];
    if (node.alias_target != kNoOffset) return render_key(node.alias_target, depth + 1, out);
    switch (node.type) {
      case YamlType::String: out += node.scalar; return;
      case YamlType::Null: out += "Null"; return;
      case YamlType::Boolean: out += node.scalar[0] == 't' || node.scalar[0] == 'T' ? "Bool(true)" : "Bool(false)"; return;
      case YamlType::Number: out += "Number(" + render_number(node.scalar) + ")"; return;
      case YamlType::Sequence:
        out += "[";
        for (size_t i = 0; i < node.elements.size() && out.size() <= kMaxKeyRendering; ++i) {
          if (i > 0) out += ", ";
          render_key(node.elements[i], depth + 1, out);
        }
        out += "]";
        return;
      case YamlType::Mapping:
        out += "{";
        for (size_t i = 0; i < node.members.size() && out.size() <= kMaxKeyRendering; ++i) {
          if (i > 0) out += ", ";
          out += node.members[i].key + ": ";
          render_key(node.members[i].value, depth + 1, out);
        }
        out += "}";
        return;
    }
  }

  bool attach(size_t index, size_t start_offset) {
    if (open.empty()) {
      tree.root = index;
      return true;
    }
    OpenContainer& container = open.back();
    YamlNode& parent = tree.nodes[container.node];
    if (!container.mapping) {
      parent.elements.push_back(index);
      return true;
    }
    if (!container.expecting_key) {
      parent.members.push_back({std::move(container.key), container.key_type, container.key_offset, index});
      container.expecting_key = true;
      return true;
    }
    container.key.clear();
    render_key(index, 0, container.key);
    if (container.key.size() > kMaxKeyRendering) container.key += "...";
    container.key_offset = start_offset;
    container.expecting_key = false;
    container.key_type = tree.nodes[index].type;
    if (is_duplicate_key(container, parent)) {
      error = "duplicate key \"" + container.key + "\"" + position_text(lines, start_offset);
      return false;
    }
    return true;
  }

  static bool is_duplicate_key(OpenContainer& container, const YamlNode& mapping) {
    constexpr size_t kLinearKeyCheck = 16;
    const auto identity = [](YamlType type, const std::string& key) {
      return char('0' + static_cast<int>(type)) + key;
    };
    if (mapping.members.size() < kLinearKeyCheck) {
      for (const YamlMember& member : mapping.members) {
        if (member.key_type == container.key_type && member.key == container.key) return true;
      }
      return false;
    }
    if (container.seen_keys.empty()) {
      for (const YamlMember& member : mapping.members) {
        container.seen_keys.insert(identity(member.key_type, member.key));
      }
    }
    return !container.seen_keys.insert(identity(container.key_type, container.key)).second;
  }

  size_t add_node(YamlNode node, fy_event* event) {
    tree.nodes.push_back(std::move(node));
    size_t index = tree.nodes.size() - 1;
    if (fy_token* anchor = fy_event_get_anchor_token(event)) anchors[token_text(anchor)] = index;
    return index;
  }

  // The reader places a block scalar where its content begins; as a key (`? |`) it is
  // written on the line of its "|" or ">" header.
  size_t block_header_offset(size_t content) const {
    if (content == kNoOffset || text.empty()) return content;
    for (size_t pos = std::min(content, text.size() - 1) + 1; pos-- > 0;) {
      if (text[pos] == '|' || text[pos] == '>') return pos;
    }
    return content;
  }

  bool on_scalar(fy_event* event) {
    fy_token* value = fy_event_get_token(event);
    YamlNode node;
    node.scalar = scalar_text(value, text);
    // An empty value (`key:`) comes without a style of its own.
    enum fy_scalar_style style = value ? fy_token_scalar_style(value) : FYSS_PLAIN;
    bool plain = style == FYSS_PLAIN || style == FYSS_ANY;
    node.type = scalar_type(node.scalar, plain, token_text(fy_event_get_tag_token(event)));
    node.end_offset = mark_offset(fy_event_end_mark(event));
    size_t start = mark_offset(fy_event_start_mark(event));
    if (style == FYSS_LITERAL || style == FYSS_FOLDED) start = block_header_offset(start);
    return attach(add_node(std::move(node), event), start);
  }

  bool on_alias(fy_event* event) {
    std::string name = token_text(fy_event_get_token(event));
    size_t start = mark_offset(fy_event_start_mark(event));
    auto target = anchors.find(name);
    if (target == anchors.end()) {
      error = "unknown anchor \"" + name + "\"" + position_text(lines, start == kNoOffset ? 0 : start);
      return false;
    }
    YamlNode node;
    node.type = tree.nodes[target->second].type;
    node.alias_target = target->second;
    node.end_offset = mark_offset(fy_event_end_mark(event));
    tree.nodes.push_back(std::move(node));
    return attach(tree.nodes.size() - 1, start);
  }

  bool on_container_start(fy_event* event, bool mapping) {
    size_t start = mark_offset(fy_event_start_mark(event));
    if (open.size() >= kMaxYamlDepth) {
      error = "nesting deeper than " + std::to_string(kMaxYamlDepth) + " levels" +
              position_text(lines, start == kNoOffset ? 0 : start);
      return false;
    }
    YamlNode node;
    node.type = mapping ? YamlType::Mapping : YamlType::Sequence;
    OpenContainer container;
    container.node = add_node(std::move(node), event);
    container.start_offset = start;
    container.mapping = mapping;
    open.push_back(std::move(container));
    return true;
  }

  bool on_container_end(fy_event* event) {
    OpenContainer closed = std::move(open.back());
    open.pop_back();
    tree.nodes[closed.node].end_offset = mark_offset(fy_event_start_mark(event));
    return attach(closed.node, closed.start_offset);
  }

  bool on_event(fy_event* event) {
    switch (event->type) {
      case FYET_DOCUMENT_START:
        if (++documents > 1) {
          error = "more than one document in the stream";
          return false;
        }
        return true;
      case FYET_SCALAR: return on_scalar(event);
      case FYET_ALIAS: return on_alias(event);
      case FYET_MAPPING_START: return on_container_start(event, true);
      case FYET_SEQUENCE_START: return on_container_start(event, false);
      case FYET_MAPPING_END: case FYET_SEQUENCE_END: return on_container_end(event);
      default: return true;
    }
  }
};

std::string first_diagnostic(fy_diag* diag) {
  void* iterator = nullptr;
  if (fy_diag_error* error = fy_diag_errors_iterate(diag, &iterator)) {
    std::string message = error->msg ? error->msg : "invalid YAML";
    if (error->line > 0) {
      message += " at line " + std::to_string(error->line) + ", column " + std::to_string(error->column);
    }
    return message;
  }
  return "invalid YAML";
}

// Whether any collected diagnostic, not only the first, carries these words.
bool diagnostics_mention(fy_diag* diag, std::string_view words) {
  void* iterator = nullptr;
  while (fy_diag_error* error = fy_diag_errors_iterate(diag, &iterator)) {
    if (error->msg && std::string_view(error->msg).find(words) != std::string_view::npos) return true;
  }
  return false;
}

// The one place libfyaml is called: its errors become our messages, its output is silenced.
Result<YamlTree> read_yaml(std::string_view text, const LineIndex& lines) {
  if (std::optional<std::string> invalid = invalid_bytes(text, lines)) return Error{*invalid};
  fy_diag_cfg diag_cfg;
  fy_diag_cfg_default(&diag_cfg);
  diag_cfg.fp = nullptr;
  diag_cfg.output_fn = discard_diagnostic;
  diag_cfg.level = FYET_ERROR;
  std::unique_ptr<fy_diag, DiagDeleter> diag(fy_diag_create(&diag_cfg));
  if (!diag) return Error{"cannot start the YAML reader"};
  fy_diag_set_collect_errors(diag.get(), true);
  fy_parse_cfg cfg{};
  cfg.flags = static_cast<fy_parse_cfg_flags>(FYPCF_QUIET | FYPCF_DEFAULT_VERSION_1_2 | FYPCF_JSON_NONE);
  cfg.diag = diag.get();
  std::unique_ptr<fy_parser, ParserDeleter> parser(fy_parser_create(&cfg));
  if (!parser || fy_parser_set_string(parser.get(), text.data(), text.size()) != 0) {
    return Error{"cannot start the YAML reader"};
  }
  YamlTree tree;
  TreeBuilder builder{tree, text, lines, {}, {}, {}, 0};
  while (fy_event* event = fy_parser_parse(parser.get())) {
    bool ok = builder.on_event(event);
    fy_parser_event_free(parser.get(), event);
    if (!ok) return Error{builder.error};
  }
  if (fy_parser_get_stream_error(parser.get())) {
    // The tab error can follow a warning (an unknown directive), so every diagnostic is read.
    if (diagnostics_mention(diag.get(), "cannot use tab for indentation")) keep_alive(std::move(parser));
    return Error{first_diagnostic(diag.get())};
  }
  return tree;
}

// --- Finding each key's lines again in the text ------------------------------------------

struct Indexer {
  std::string_view text;
  std::string_view path;
  const YamlTree& tree;
  LineIndex lines;
  std::vector<Entity> entities;

  uint32_t line_count() const { return static_cast<uint32_t>(lines.text_line_count); }
  // Text line by 0-based index.
  std::string_view line(uint32_t index) const { return text_line(text, lines, index + 1); }
  // 0-based line of a byte offset; an unknown offset is the last line.
  uint32_t line_index_of(size_t offset) const {
    uint32_t last = line_count() == 0 ? 0 : line_count() - 1;
    if (offset == kNoOffset) return last;
    return std::min(line_of_offset(lines, offset) - 1, last);
  }

  static size_t indent_of(std::string_view s) { return s.size() - trim_start(s).size(); }
  static bool is_blank_or_comment(std::string_view s) {
    std::string_view body = trim_start(s);
    return trim_end(body).empty() || body.front() == '#';
  }

  static bool matches_quoted(std::string_view s, std::string_view key, char quote) {
    if (s.size() < key.size() + 2 || s[0] != quote || s.compare(1, key.size(), key) != 0 ||
        s[key.size() + 1] != quote) {
      return false;
    }
    std::string_view after = trim_start(s.substr(key.size() + 2));
    return !after.empty() && after.front() == ':';
  }

  static bool is_key_line(std::string_view raw, std::string_view key) {
    std::string_view s = trim_start(raw);
    if (s.size() > key.size() && starts_with(s, key) && s[key.size()] == ':') return true;
    return matches_quoted(s, key, '"') || matches_quoted(s, key, '\'');
  }

  // The first line from the cursor that starts with the key. The search stops at the line
  // where the reader saw the key, which is also the answer when the text does not show the
  // key in a form the search knows (a number key, a key over several lines, `key :`).
  uint32_t find_key_line(const std::string& key, uint32_t cursor, size_t key_offset) const {
    uint32_t seen = line_index_of(key_offset);
    uint32_t first = std::max(cursor, seen > kKeySearchLines ? seen - kKeySearchLines : 0u);
    for (uint32_t i = first; i < seen; ++i) {
      if (is_key_line(line(i), key)) return i;
    }
    return seen;
  }

  // The last following line more indented than the key line, passing over blank and comment
  // lines, stopping at the first other line that is not more indented.
  uint32_t indented_end(uint32_t key_line, uint32_t bound) const {
    size_t key_indent = indent_of(line(key_line));
    uint32_t end = key_line;
    for (uint32_t i = key_line + 1; i <= bound && i < line_count(); ++i) {
      std::string_view s = line(i);
      if (is_blank_or_comment(s)) continue;
      if (indent_of(s) <= key_indent) break;
      end = i;
    }
    return end;
  }

  // The line where the bracket opened at `from` is closed, quoted strings passed over.
  uint32_t flow_end(size_t from, char open_char, char close_char, uint32_t bound) const {
    return bracket_close_line(text, lines, from, open_char, close_char, bound);
  }

  uint32_t end_line(const YamlNode& value, uint32_t key_line) const {
    uint32_t bound = std::max(key_line, line_index_of(value.end_offset));
    std::string_view key_text = line(key_line);
    size_t colon = key_text.find(':');
    std::string_view rest = colon == std::string_view::npos ? std::string_view() : trim(key_text.substr(colon + 1));
    bool collection = value.type == YamlType::Mapping || value.type == YamlType::Sequence;
    if (!collection) {
      bool block_scalar = !rest.empty() && (rest.front() == '|' || rest.front() == '>');
      return block_scalar ? indented_end(key_line, bound) : key_line;
    }
    if (!rest.empty() && (rest.front() == '[' || rest.front() == '{')) {
      size_t from = static_cast<size_t>(rest.data() - text.data());
      return flow_end(from, rest.front(), rest.front() == '[' ? ']' : '}', bound);
    }
    return indented_end(key_line, bound);
  }

  void emit(const std::string& key, const YamlNode& value, uint32_t key_line, uint32_t end,
            const std::optional<std::string>& parent) {
    Entity e;
    e.file = std::string(path);
    e.name = key;
    e.kind = entity_kind(value.type);
    e.line_start = key_line + 1;
    e.line_end = end + 1;
    e.parent = parent;
    e.sig = "\"" + key + "\": " + yaml_type_name(value.type);
    e.sig_hash = sig_hash(e.sig);
    e.struct_hash = struct_hash(extract_raw_bytes(text, lines, e.line_start, e.line_end));
    e.body_hash = body_hash_raw(text, lines, e.line_start, e.line_end);
    entities.push_back(std::move(e));
  }

  void extract_mapping_entities(const YamlNode& mapping, const std::optional<std::string>& parent,
                                uint32_t cursor, int depth) {
    if (depth > kMaxWalkDepth) return;
    for (const YamlMember& member : mapping.members) {
      const YamlNode& value = tree.nodes[member.value];
      uint32_t key_line = find_key_line(member.key, cursor, member.key_offset);
      uint32_t end = end_line(value, key_line);
      cursor = end + 1;
      emit(member.key, value, key_line, end, parent);
      // An alias's keys belong to the mapping where it is written, not to every place that
      // refers to it.
      if (value.type == YamlType::Mapping && value.alias_target == kNoOffset) {
        extract_mapping_entities(value, member.key, key_line + 1, depth + 1);
      }
    }
  }
};

}  // namespace

Result<std::vector<Entity>> parse_yaml_file(std::string_view text, std::string_view path) {
  LineIndex lines = build_line_index(text);
  Result<YamlTree> tree = read_yaml(text, lines);
  if (!tree) return Error{"YAML parse error: " + tree.error()};
  if (!tree->root || tree->nodes[*tree->root].type != YamlType::Mapping ||
      tree->nodes[*tree->root].alias_target != kNoOffset) {
    return std::vector<Entity>{};
  }
  Indexer indexer{text, path, *tree, std::move(lines), {}};
  size_t keys = 0;
  for (const YamlNode& node : tree->nodes) keys += node.members.size();
  indexer.entities.reserve(keys);
  indexer.extract_mapping_entities(tree->nodes[*tree->root], std::nullopt, 0, 0);
  // The walk emits in document order, so the sort is needed only where a key was not found
  // where the reader saw it.
  const auto by_line = [](const Entity& a, const Entity& b) { return a.line_start < b.line_start; };
  if (!std::is_sorted(indexer.entities.begin(), indexer.entities.end(), by_line)) {
    std::stable_sort(indexer.entities.begin(), indexer.entities.end(), by_line);
  }
  return std::move(indexer.entities);
}
