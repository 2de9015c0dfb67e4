// JSON documents as entities: the value tree gives structure and types, a scan of the text
// finds each key and element again so every entity gets real lines and fingerprints.
#include "documents/json_index.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "index/hasher.h"
#include "base/text.h"

namespace {

// Deeper documents are refused: the walk below recurses once per level.
constexpr size_t kMaxJsonDepth = 128;

enum class JsonType { Null, Boolean, Number, String, Array, Object };

const char* type_name(JsonType type) {
  switch (type) {
    case JsonType::Null: return "null";
    case JsonType::Boolean: return "boolean";
    case JsonType::Number: return "number";
    case JsonType::String: return "string";
    case JsonType::Array: return "array";
    case JsonType::Object: return "object";
  }
  return "null";
}

// A piece of JsonTree::strings.
struct TextRef {
  size_t offset = 0;
  size_t length = 0;
};

// A parsed value; nodes live in one flat vector and refer to each other by index. The
// children of a container lie together in the tree's member or element list, and every text
// (strings, keys, numbers as written) in one buffer, so a large document costs a few
// allocations rather than several per value.
struct JsonNode {
  JsonType type = JsonType::Null;
  size_t first_child = 0;  // in JsonTree::members (object) or JsonTree::elements (array)
  size_t child_count = 0;
  TextRef scalar;  // string content, or the number/literal as it should be written
};

struct JsonMember {
  TextRef key;
  size_t value = 0;
};

struct JsonTree {
  std::string strings;
  std::vector<JsonNode> nodes;
  std::vector<JsonMember> members;
  std::vector<size_t> elements;
  size_t root = 0;

  std::string_view text_of(TextRef ref) const {
    return std::string_view(strings).substr(ref.offset, ref.length);
  }
  std::string_view key_of(const JsonMember& member) const { return text_of(member.key); }
  const JsonMember* members_of(const JsonNode& node) const { return members.data() + node.first_child; }
  const size_t* elements_of(const JsonNode& node) const { return elements.data() + node.first_child; }
};

// Objects up to this many members find a repeated key by reading the ones before it.
constexpr size_t kLinearKeyCheck = 8;

// Builds a JsonTree from the reader's events. Members keep document order; a repeated key
// keeps its first position and takes the last value.
struct TreeBuilder {
  JsonTree& tree;
  std::vector<size_t> open;          // indices of the open containers
  std::vector<size_t> open_pending;  // where each open container's children begin below
  std::vector<JsonMember> pending_members;
  std::vector<size_t> pending_elements;
  std::unordered_map<std::string_view, size_t> first_position;  // reused by every large object
  TextRef pending_key;
  std::string error;
  bool has_root = false;

  explicit TreeBuilder(JsonTree& t) : tree(t) {}

  TextRef store(std::string_view text) {
    TextRef ref{tree.strings.size(), text.size()};
    tree.strings.append(text);
    return ref;
  }

  bool add(const JsonNode& node) {
    tree.nodes.push_back(node);
    size_t index = tree.nodes.size() - 1;
    if (open.empty()) {
      tree.root = index;
      has_root = true;
    } else if (tree.nodes[open.back()].type == JsonType::Array) {
      pending_elements.push_back(index);
    } else {
      pending_members.push_back({pending_key, index});
    }
    return true;
  }

  bool scalar(JsonType type, std::string_view text) {
    JsonNode node;
    node.type = type;
    node.scalar = store(text);
    return add(node);
  }

  bool open_container(JsonType type) {
    if (open.size() >= kMaxJsonDepth) {
      error = "nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels";
      return false;
    }
    JsonNode node;
    node.type = type;
    add(node);
    open.push_back(tree.nodes.size() - 1);
    open_pending.push_back(type == JsonType::Array ? pending_elements.size() : pending_members.size());
    return true;
  }

  // Moves the members from `from` on into the tree, a repeated key replacing the value at its
  // first position.
  void append_unique_members(size_t from) {
    size_t first = tree.members.size();
    size_t count = pending_members.size() - from;
    if (count > kLinearKeyCheck) first_position.clear();
    for (size_t i = from; i < pending_members.size(); ++i) {
      const JsonMember& member = pending_members[i];
      std::string_view key = tree.key_of(member);
      size_t seen = tree.members.size();
      if (count > kLinearKeyCheck) {
        seen = first_position.try_emplace(key, tree.members.size()).first->second;
      } else {
        for (size_t j = first; j < tree.members.size(); ++j) {
          if (tree.key_of(tree.members[j]) == key) {
            seen = j;
            break;
          }
        }
      }
      if (seen == tree.members.size()) {
        tree.members.push_back(member);
      } else {
        tree.members[seen].value = member.value;
      }
    }
  }

  bool close_container() {
    size_t index = open.back(), from = open_pending.back();
    open.pop_back();
    open_pending.pop_back();
    JsonNode& node = tree.nodes[index];
    if (node.type == JsonType::Array) {
      node.first_child = tree.elements.size();
      node.child_count = pending_elements.size() - from;
      tree.elements.insert(tree.elements.end(), pending_elements.begin() + static_cast<ptrdiff_t>(from),
                           pending_elements.end());
      pending_elements.resize(from);
    } else {
      node.first_child = tree.members.size();
      append_unique_members(from);
      node.child_count = tree.members.size() - node.first_child;
      pending_members.resize(from);
    }
    return true;
  }

  // The reader's event interface.
  bool null() { return scalar(JsonType::Null, "null"); }
  bool boolean(bool value) { return scalar(JsonType::Boolean, value ? "true" : "false"); }
  // The reader reports every integer without a minus sign as unsigned, so a signed zero can
  // only have been written "-0"; keeping that spelling keeps a change from 0 to -0 visible.
  bool number_integer(int64_t value) {
    return scalar(JsonType::Number, value == 0 ? "-0" : std::to_string(value));
  }
  bool number_unsigned(uint64_t value) { return scalar(JsonType::Number, std::to_string(value)); }
  bool number_float(double, const std::string& text) { return scalar(JsonType::Number, text); }
  bool string(std::string& value) { return scalar(JsonType::String, value); }
  bool binary(std::vector<uint8_t>&) { return false; }
  bool start_object(size_t) { return open_container(JsonType::Object); }
  bool end_object() { return close_container(); }
  bool start_array(size_t) { return open_container(JsonType::Array); }
  bool end_array() { return close_container(); }
  bool key(std::string& name) {
    pending_key = store(name);
    return true;
  }
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error = ex.what();
    // The reader prefixes its messages with an internal tag such as "[json.exception.x.101] ".
    if (starts_with(error, "[json.exception.")) {
      size_t close = error.find("] ");
      if (close != std::string::npos) error.erase(0, close + 2);
    }
    return false;
  }
};

Result<JsonTree> read_json(std::string_view text) {
  if (starts_with(text, "\xEF\xBB\xBF")) {
    return Error{"unexpected UTF-8 byte order mark at line 1, column 1"};
  }
  // The reader takes a NUL byte for the end of its input; JSON allows none anywhere.
  if (size_t nul = text.find('\0'); nul != std::string_view::npos) {
    LineIndex lines = build_line_index(text);
    uint32_t line = line_of_offset(lines, nul);
    return Error{"invalid NUL byte at line " + std::to_string(line) + ", column " +
                 std::to_string(nul - lines.starts[line - 1] + 1)};
  }
  JsonTree tree;
  // Every text the reader hands over is at most as long as its token.
  tree.strings.reserve(text.size());
  TreeBuilder builder(tree);
  bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                      nlohmann::json::input_format_t::json, true, false);
  if (!ok || !builder.has_root) {
    return Error{builder.error.empty() ? "invalid JSON" : builder.error};
  }
  return tree;
}

// --- Pretty form for minified documents ------------------------------------------------

void write_pretty(const JsonTree& tree, size_t index, size_t depth, std::string& out) {
  const JsonNode& node = tree.nodes[index];
  const auto newline = [&](size_t level) {
    out.push_back('\n');
    out.append(level * 2, ' ');
  };
  switch (node.type) {
    case JsonType::String: append_json_string(out, tree.text_of(node.scalar)); return;
    case JsonType::Null: case JsonType::Boolean: case JsonType::Number:
      out += tree.text_of(node.scalar);
      return;
    case JsonType::Array:
      if (node.child_count == 0) {
        out += "[]";
        return;
      }
      out.push_back('[');
      for (size_t i = 0; i < node.child_count; ++i) {
        if (i > 0) out.push_back(',');
        newline(depth + 1);
        write_pretty(tree, tree.elements_of(node)[i], depth + 1, out);
      }
      newline(depth);
      out.push_back(']');
      return;
    case JsonType::Object:
      if (node.child_count == 0) {
        out += "{}";
        return;
      }
      out.push_back('{');
      for (size_t i = 0; i < node.child_count; ++i) {
        const JsonMember& member = tree.members_of(node)[i];
        if (i > 0) out.push_back(',');
        newline(depth + 1);
        append_json_string(out, tree.key_of(member));
        out += ": ";
        write_pretty(tree, member.value, depth + 1, out);
      }
      newline(depth);
      out.push_back('}');
      return;
  }
}

size_t count_iteration_lines(std::string_view text) {
  if (text.empty()) return 0;
  size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  return text.back() == '\n' ? lines : lines + 1;
}

// --- Finding keys and values again in the text ----------------------------------------

bool is_scan_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

size_t skip_scan_space(std::string_view text, size_t pos) {
  while (pos < text.size() && is_scan_space(text[pos])) ++pos;
  return pos;
}

// A key literal's start and the position just past the colon that follows it.
using KeyPosition = std::pair<size_t, size_t>;

// Keys are searched for from the cursor, which is quick while each key stands where it is
// expected. A key the text spells with other escapes ("\u00e9" for é, "\/" for /) is never
// found, though, and every such search would read the rest of the text. This index answers
// the same search from any cursor without reading: in a valid document a quoted literal
// followed by a colon can only start at the opening quote of a key, at an escaped quote
// inside a key (a tail of it), or at the closing quote of a string whose next string begins
// with a colon. Every such start is listed under the hash and length of its literal.
struct KeyLocator {
  std::unordered_map<uint64_t, std::vector<size_t>> starts;  // ascending within each slot
};

constexpr uint64_t kHashModulus = (uint64_t{1} << 61) - 1;
constexpr uint64_t kHashBase = 1000003;

// The hash of byte c followed by a text whose hash is `tail`, so literals hash from their end
// and every tail of a key comes out of one pass.
uint64_t prepend_to_hash(unsigned char c, uint64_t tail) {
  unsigned __int128 product = static_cast<unsigned __int128>(tail) * kHashBase + c;
  uint64_t folded =
      static_cast<uint64_t>(product & kHashModulus) + static_cast<uint64_t>(product >> 61);
  return folded >= kHashModulus ? folded - kHashModulus : folded;
}

uint64_t literal_slot(uint64_t hash, size_t length) {
  return hash ^ (static_cast<uint64_t>(length) * 0x9E3779B97F4A7C15ull);
}

uint64_t hash_of(std::string_view piece) {
  uint64_t hash = 0;
  for (size_t i = piece.size(); i-- > 0;) {
    hash = prepend_to_hash(static_cast<unsigned char>(piece[i]), hash);
  }
  return hash;
}

bool followed_by_colon(std::string_view text, size_t pos) {
  size_t after = skip_scan_space(text, pos);
  return after < text.size() && text[after] == ':';
}

// One pass over the strings of a valid document.
KeyLocator build_key_locator(std::string_view text) {
  KeyLocator locator;
  const auto add = [&](uint64_t hash, size_t start, size_t length) {
    locator.starts[literal_slot(hash, length)].push_back(start);
  };
  size_t previous_close = std::string_view::npos;
  for (size_t open = text.find('"'); open != std::string_view::npos; open = text.find('"', open)) {
    size_t close = open + 1;
    while (close < text.size() && text[close] != '"') close += text[close] == '\\' ? 2 : 1;
    if (close >= text.size()) break;
    if (previous_close != std::string_view::npos && followed_by_colon(text, open + 1)) {
      add(hash_of(text.substr(previous_close, open - previous_close + 1)), previous_close,
          open - previous_close + 1);
    }
    if (followed_by_colon(text, close + 1)) {
      uint64_t hash = prepend_to_hash('"', 0);
      for (size_t i = close; i-- > open;) {
        hash = prepend_to_hash(static_cast<unsigned char>(text[i]), hash);
        if (text[i] == '"') add(hash, i, close - i + 1);
      }
    }
    previous_close = close;
    open = close + 1;
  }
  for (auto& [slot, positions] : locator.starts) std::sort(positions.begin(), positions.end());
  return locator;
}

std::optional<KeyPosition> locate_key(const KeyLocator& locator, std::string_view text,
                                      std::string_view literal, size_t cursor) {
  auto found = locator.starts.find(literal_slot(hash_of(literal), literal.size()));
  if (found == locator.starts.end()) return std::nullopt;
  const std::vector<size_t>& positions = found->second;
  auto it = std::lower_bound(positions.begin(), positions.end(), cursor);
  for (; it != positions.end(); ++it) {
    if (text.compare(*it, literal.size(), literal) != 0) continue;  // another literal, same hash
    size_t after = skip_scan_space(text, *it + literal.size());
    if (after < text.size() && text[after] == ':') return KeyPosition{*it, after + 1};
  }
  return std::nullopt;
}

// Keys that the text spells with other escapes than the literal we search for ("\u00e9" for
// "é", as Python's json.dumps writes non-ASCII keys, or "\/" for "/") are found by their
// decoded text instead of being given line 1: every string token followed by a colon is
// decoded once and listed under its text.
struct DecodedKeys {
  std::unordered_map<std::string, std::vector<size_t>> starts;  // ascending opening quotes
};

void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::optional<uint32_t> hex4(std::string_view body, size_t pos) {
  if (pos + 4 > body.size()) return std::nullopt;
  uint32_t value = 0;
  for (size_t i = pos; i < pos + 4; ++i) {
    char c = body[i];
    int digit = c >= '0' && c <= '9' ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  return value;
}

// The text of a string token's body (between its quotes), escapes resolved as the reader
// resolves them.
std::string decode_json_string(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  for (size_t pos = 0; pos < body.size(); ++pos) {
    if (body[pos] != '\\' || pos + 1 >= body.size()) {
      out.push_back(body[pos]);
      continue;
    }
    char escape = body[++pos];
    switch (escape) {
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        std::optional<uint32_t> unit = hex4(body, pos + 1);
        if (!unit) break;
        pos += 4;
        uint32_t cp = *unit;
        if (cp >= 0xD800 && cp <= 0xDBFF && pos + 2 < body.size() && body[pos + 1] == '\\' &&
            body[pos + 2] == 'u') {
          if (std::optional<uint32_t> low = hex4(body, pos + 3); low && *low >= 0xDC00 && *low <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
            pos += 6;
          }
        }
        append_utf8(out, cp);
        break;
      }
      default: out.push_back(escape);  // \" \\ \/
    }
  }
  return out;
}

// One pass over the string tokens of a valid document.
DecodedKeys build_decoded_keys(std::string_view text) {
  DecodedKeys keys;
  for (size_t open = text.find('"'); open != std::string_view::npos; open = text.find('"', open)) {
    size_t close = open + 1;
    while (close < text.size() && text[close] != '"') close += text[close] == '\\' ? 2 : 1;
    if (close >= text.size()) break;
    if (followed_by_colon(text, close + 1)) {
      keys.starts[decode_json_string(text.substr(open + 1, close - open - 1))].push_back(open);
    }
    open = close + 1;
  }
  return keys;
}

std::optional<KeyPosition> locate_decoded_key(const DecodedKeys& keys, std::string_view text,
                                              std::string_view key, size_t cursor) {
  auto found = keys.starts.find(std::string(key));
  if (found == keys.starts.end()) return std::nullopt;
  auto it = std::lower_bound(found->second.begin(), found->second.end(), cursor);
  if (it == found->second.end()) return std::nullopt;
  size_t close = *it + 1;
  while (close < text.size() && text[close] != '"') close += text[close] == '\\' ? 2 : 1;
  return KeyPosition{*it, skip_scan_space(text, close + 1) + 1};
}

// How far from the cursor a key is looked for directly before the index is built.
constexpr size_t kDirectKeySearch = 1 << 16;

// Line ranges and bracket scans at least this long are computed once and shared.
constexpr size_t kSharedHashBytes = 4096;

// The first eight bytes of a BLAKE3 hash, which the fingerprint text spells in hex.
uint64_t digest_of(const blake3_hasher& hasher) {
  uint8_t bytes[8];
  blake3_hasher_finalize(&hasher, bytes, sizeof bytes);
  uint64_t digest = 0;
  std::memcpy(&digest, bytes, sizeof bytes);
  return digest;
}

uint64_t digest_of(std::string_view bytes) {
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  blake3_hasher_update(&hasher, bytes.data(), bytes.size());
  return digest_of(hasher);
}

// The fingerprint text of a digest: what struct_hash gives for the same bytes.
std::string fingerprint_text(uint64_t digest) {
  uint8_t bytes[8];
  std::memcpy(bytes, &digest, sizeof bytes);
  return fingerprint_hex(bytes);
}

struct PrefixRequest {
  uint32_t last_line = 0;
  size_t record = 0;
};

// The struct_hash digest of lines 1..last for every request, reading the text once: a running
// hash is fed in the order of the requests' last lines and read out at each of them.
void hash_line_prefixes(std::string_view text, const LineIndex& lines,
                        std::vector<PrefixRequest> requests, std::vector<JsonEntityRecord>& records) {
  std::sort(requests.begin(), requests.end(), [](const PrefixRequest& a, const PrefixRequest& b) {
    return a.last_line < b.last_line;
  });
  blake3_hasher raw;
  blake3_hasher_init(&raw);
  size_t raw_fed = 0;
  for (const PrefixRequest& request : requests) {
    std::string_view prefix = extract_raw_bytes(text, lines, 1, request.last_line);
    blake3_hasher_update(&raw, text.data() + raw_fed, prefix.size() - raw_fed);
    raw_fed = prefix.size();
    records[request.record].struct_digest = digest_of(raw);
  }
}

enum JsonRecordKind : uint8_t { kObjectRecord, kArrayRecord, kPropertyRecord, kElementRecord };

const char* record_kind_name(uint8_t kind) {
  switch (kind) {
    case kObjectRecord: return "object";
    case kArrayRecord: return "array";
    case kPropertyRecord: return "property";
    default: return "element";
  }
}

// Where the brackets of a valid document close, from one pass over it. Brackets of both kinds
// nest, so the bracket closing an opening one is the same whether the other kind is counted or
// not; and scanning from every value instead would read a nested value once per level above it.
struct BracketPairs {
  std::vector<size_t> opens;   // ascending, outside strings
  std::vector<size_t> closes;  // of each opening; npos when the text ends first
};

BracketPairs pair_brackets(std::string_view text) {
  BracketPairs pairs;
  std::vector<size_t> open_stack;
  for (size_t pos = 0; pos < text.size(); ++pos) {
    char c = text[pos];
    if (c == '"') {
      for (++pos; pos < text.size() && text[pos] != '"'; ++pos) {
        if (text[pos] == '\\') ++pos;
      }
    } else if (c == '{' || c == '[') {
      open_stack.push_back(pairs.opens.size());
      pairs.opens.push_back(pos);
      pairs.closes.push_back(std::string_view::npos);
    } else if ((c == '}' || c == ']') && !open_stack.empty()) {
      pairs.closes[open_stack.back()] = pos;
      open_stack.pop_back();
    }
  }
  return pairs;
}

struct Indexer {
  std::string_view text;
  const JsonTree& tree;
  JsonEntityList& list;
  std::optional<KeyLocator> key_locator;  // built at the first key not found near its cursor
  std::optional<DecodedKeys> decoded_keys;  // built at the first key whose literal is absent
  std::unordered_map<uint64_t, uint64_t> shared_digests;  // by (first line << 32 | last line)
  std::vector<PrefixRequest> prefix_requests;  // long ranges from line 1, hashed after the walk
  std::unordered_map<size_t, size_t> long_bracket_ends;  // opening -> closing position
  std::optional<BracketPairs> brackets;  // made at the first bracket looked up
  std::string literal;  // the key being searched for, as a JSON string

  uint32_t line_hint = 0;  // the line of the last offset looked up
  size_t bracket_hint = 0;  // the pair of the last bracket looked up

  const LineIndex& lines() const { return list.lines; }

  // line_of_offset, trying the line of the last offset and the few after it first: the walk
  // looks up offsets that mostly grow.
  uint32_t line_at(size_t offset) {
    const std::vector<size_t>& starts = list.lines.starts;
    if (line_hint > 0 && starts[line_hint - 1] <= offset) {
      for (int step = 0; step < 4; ++step) {
        if (line_hint == starts.size() || offset < starts[line_hint]) return line_hint;
        ++line_hint;
      }
    }
    line_hint = line_of_offset(list.lines, offset);
    return line_hint;
  }
  size_t skip_space(size_t pos) const { return skip_scan_space(text, pos); }

  // The first occurrence of the key's literal at or after the cursor that a colon follows
  // (occurrences without one are passed over), or nothing.
  std::optional<KeyPosition> find_key_literal(std::string_view key, size_t cursor) {
    literal.clear();
    append_json_string(literal, key);
    if (key_locator) return locate_key(*key_locator, text, literal, cursor);
    std::string_view near = text.substr(0, std::min(text.size(), cursor + kDirectKeySearch));
    for (size_t pos = near.find(literal, cursor); pos != std::string_view::npos;
         pos = near.find(literal, pos + 1)) {
      size_t after = skip_space(pos + literal.size());
      if (after < text.size() && text[after] == ':') return KeyPosition{pos, after + 1};
    }
    if (near.size() == text.size()) return std::nullopt;
    key_locator = build_key_locator(text);
    return locate_key(*key_locator, text, literal, cursor);
  }

  // The key's literal as above; failing that, a key token whose decoded text is the key.
  std::optional<KeyPosition> find_key(std::string_view key, size_t cursor) {
    if (std::optional<KeyPosition> found = find_key_literal(key, cursor)) return found;
    if (!decoded_keys) decoded_keys = build_decoded_keys(text);
    return locate_decoded_key(*decoded_keys, text, key, cursor);
  }

  // Position of the bracket closing the one at `open` (strings skipped), or the last byte.
  // Cursors left behind by keys that were not found make many values start at one bracket,
  // so the ends of long scans are kept.
  size_t match_bracket(size_t open, char open_char, char close_char) {
    if (std::optional<size_t> paired = paired_bracket(open)) return *paired;
    if (auto known = long_bracket_ends.find(open); known != long_bracket_ends.end()) {
      return known->second;
    }
    size_t close = scan_to_closing_bracket(open, open_char, close_char);
    if (close - open >= kSharedHashBytes) long_bracket_ends.emplace(open, close);
    return close;
  }

  // The closing bracket from the one pass, for an opening bracket it found; values are looked
  // up mostly in text order, so the pair after the last one is tried first.
  std::optional<size_t> paired_bracket(size_t open) {
    if (!brackets) brackets = pair_brackets(text);
    const std::vector<size_t>& opens = brackets->opens;
    size_t at = bracket_hint + 1;
    if (at >= opens.size() || opens[at] != open) {
      at = static_cast<size_t>(std::lower_bound(opens.begin(), opens.end(), open) - opens.begin());
      if (at == opens.size() || opens[at] != open) return std::nullopt;
    }
    bracket_hint = at;
    size_t close = brackets->closes[at];
    if (close == std::string_view::npos) return std::nullopt;
    return close;
  }

  size_t scan_to_closing_bracket(size_t open, char open_char, char close_char) const {
    int depth = 0;
    bool in_string = false;
    for (size_t pos = open; pos < text.size(); ++pos) {
      char c = text[pos];
      if (in_string) {
        if (c == '\\') ++pos;
        else if (c == '"') in_string = false;
      } else if (c == '"') {
        in_string = true;
      } else if (c == open_char) {
        ++depth;
      } else if (c == close_char && --depth == 0) {
        return pos;
      }
    }
    return text.empty() ? 0 : text.size() - 1;
  }

  size_t scalar_end(size_t start) const {
    if (start < text.size() && text[start] == '"') {
      for (size_t pos = start + 1; pos < text.size(); ++pos) {
        if (text[pos] == '\\') ++pos;
        else if (text[pos] == '"') return pos + 1;
      }
      return text.size();
    }
    size_t pos = start;
    while (pos < text.size()) {
      char c = text[pos];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ']' || c == '}') break;
      ++pos;
    }
    return pos;
  }

  struct Extent {
    uint32_t last_line = 1;
    size_t next_cursor = 0;
  };

  // Where the value of `type` starting at `start` ends.
  Extent value_extent(JsonType type, size_t start) {
    Extent extent;
    bool is_array = type == JsonType::Array, is_object = type == JsonType::Object;
    if (is_array || is_object) {
      char open_char = is_array ? '[' : '{', close_char = is_array ? ']' : '}';
      if (start < text.size() && text[start] == open_char) {
        size_t close = match_bracket(start, open_char, close_char);
        extent.last_line = line_at(close);
        extent.next_cursor = close + 1;
      } else {
        extent.last_line = line_at(start);
        extent.next_cursor = start;
      }
      return extent;
    }
    extent.last_line = line_at(start);
    extent.next_cursor = scalar_end(start);
    return extent;
  }

  // The struct_hash digest of lines first..last, or nothing when it is left to
  // hash_line_prefixes. Keys that are not found all start on line 1, and many of them can
  // reach far into the document (all of it, when the first key of the top object is
  // missing): hashing each such range on its own would read the document once per key.
  std::optional<uint64_t> digest_of_lines(uint32_t first, uint32_t last) {
    std::string_view bytes = extract_raw_bytes(text, lines(), first, last);
    if (bytes.size() < kSharedHashBytes) return digest_of(bytes);
    if (first == 1) {
      prefix_requests.push_back({last, list.records.size()});
      return std::nullopt;
    }
    uint64_t range = uint64_t{first} << 32 | last;
    auto [known, inserted] = shared_digests.try_emplace(range);
    if (inserted) known->second = digest_of(bytes);
    return known->second;
  }

  JsonNameRef store_name(std::string_view name) {
    JsonNameRef ref{list.names.size(), static_cast<uint32_t>(name.size())};
    list.names.append(name);
    return ref;
  }

  // Records one entity and returns its index, the parent of whatever lies inside it.
  uint32_t emit(JsonEntityRecord record, uint32_t first, uint32_t last) {
    record.line_start = first;
    record.line_end = last;
    if (std::optional<uint64_t> digest = digest_of_lines(first, last)) record.struct_digest = *digest;
    list.records.push_back(record);
    return static_cast<uint32_t>(list.records.size() - 1);
  }

  size_t after_next(char c, size_t from) const {
    size_t pos = text.find(c, from);
    return pos == std::string_view::npos ? text.size() : pos + 1;
  }

  std::optional<std::string_view> label_key(const JsonNode& array) const {
    static constexpr std::string_view kLabelOrder[] = {"id", "key", "name", "text", "type"};
    for (size_t i = 0; i < array.child_count; ++i) {
      const JsonNode& object = tree.nodes[tree.elements_of(array)[i]];
      if (object.type != JsonType::Object) continue;
      const JsonMember* members = tree.members_of(object);
      const auto string_member = [&](std::string_view key) {
        for (size_t m = 0; m < object.child_count; ++m) {
          if (tree.key_of(members[m]) == key) return tree.nodes[members[m].value].type == JsonType::String;
        }
        return false;
      };
      if (object.child_count == 1) {
        std::string_view only = tree.key_of(members[0]);
        bool known = std::find(std::begin(kLabelOrder), std::end(kLabelOrder), only) != std::end(kLabelOrder);
        if (known && string_member(only)) return only;
        return std::nullopt;
      }
      for (std::string_view candidate : kLabelOrder) {
        if (string_member(candidate)) return candidate;
      }
      return std::nullopt;
    }
    return std::nullopt;
  }

  JsonNameRef element_label(const JsonNode& element, std::optional<std::string_view> label,
                            size_t position) {
    if (element.type == JsonType::Object && label) {
      const JsonMember* members = tree.members_of(element);
      for (size_t m = 0; m < element.child_count; ++m) {
        if (tree.key_of(members[m]) == *label && tree.nodes[members[m].value].type == JsonType::String) {
          return store_name(tree.text_of(tree.nodes[members[m].value].scalar));
        }
      }
    }
    return store_name("[" + std::to_string(position) + "]");
  }

  void index_array(const JsonNode& array, uint32_t array_record, size_t after_colon, bool derived) {
    std::optional<std::string_view> label = label_key(array);
    size_t cursor = after_next('[', after_colon);
    for (size_t position = 0; position < array.child_count; ++position) {
      const JsonNode& element = tree.nodes[tree.elements_of(array)[position]];
      while (cursor < text.size() && (is_scan_space(text[cursor]) || text[cursor] == ',')) ++cursor;
      size_t start = cursor;
      Extent extent = value_extent(element.type, start);
      cursor = extent.next_cursor;
      JsonEntityRecord record;
      record.name = element_label(element, label, position);
      record.parent = array_record;
      record.position = static_cast<uint32_t>(position);
      record.kind = element.type == JsonType::Object  ? kObjectRecord
                    : element.type == JsonType::Array ? kArrayRecord
                                                      : kElementRecord;
      record.element = true;
      record.derived = derived;
      uint32_t index = emit(record, line_at(start), extent.last_line);
      if (element.type == JsonType::Object) {
        size_t inner = start < text.size() && text[start] == '{' ? start + 1 : after_next('{', start);
        index_object(element, index, derived, inner);
      }
    }
  }

  void index_object(const JsonNode& object, uint32_t parent, bool derived, size_t cursor) {
    const JsonMember* members = tree.members_of(object);
    for (size_t m = 0; m < object.child_count; ++m) {
      std::string_view key = tree.key_of(members[m]);
      const JsonNode& value = tree.nodes[members[m].value];
      uint32_t key_line = 1;
      if (auto found = find_key(key, cursor)) {
        key_line = line_at(found->first);
        cursor = found->second;
      }
      size_t after_colon = cursor;
      Extent extent = value_extent(value.type, skip_space(cursor));
      cursor = extent.next_cursor;
      bool member_derived = derived || starts_with(key, "_");
      JsonEntityRecord record;
      record.name = store_name(key);
      record.parent = parent;
      record.kind = value.type == JsonType::Object  ? kObjectRecord
                    : value.type == JsonType::Array ? kArrayRecord
                                                    : kPropertyRecord;
      record.value_type = static_cast<uint8_t>(value.type);
      record.derived = member_derived;
      uint32_t index = emit(record, key_line, extent.last_line);
      if (value.type == JsonType::Object) {
        index_object(value, index, member_derived, after_next('{', after_colon));
      } else if (value.type == JsonType::Array) {
        index_array(value, index, after_colon, member_derived);
      }
    }
  }
};

std::string_view name_of(const JsonEntityList& list, const JsonEntityRecord& record) {
  return std::string_view(list.names).substr(record.name.offset, record.name.length);
}

// A trimmed line of printable ASCII without two spaces in a row, which normalising leaves as
// it is; most lines of a document are such lines, and this check is cheaper than normalising.
bool is_own_normal_form(std::string_view line) {
  char previous = 0;
  for (char c : line) {
    if ((c < '!' || c > '~') && (c != ' ' || previous == ' ')) return false;
    previous = c;
  }
  return true;
}

// body_hash_raw of any line range, from one whitespace-normalised copy of the text: every
// kept line (non-blank once trimmed) normalised and followed by "\n", so the kept lines of a
// range lie together and their hash input is that piece without its last "\n". Nested
// entities share lines, and this normalises each line once instead of once per entity.
struct BodyHasher {
  std::string normalized;
  std::vector<size_t> kept_before;  // normalized offset where text line n (1-based) begins
  std::unordered_map<uint64_t, std::optional<uint64_t>> long_ranges;

  BodyHasher(std::string_view text, const LineIndex& lines) {
    kept_before.reserve(lines.text_line_count + 2);
    kept_before.push_back(0);
    for (size_t line = 1; line <= lines.text_line_count; ++line) {
      kept_before.push_back(normalized.size());
      std::string_view kept = trim(text_line(text, lines, line));
      if (kept.empty()) continue;
      if (is_own_normal_form(kept)) {
        normalized.append(kept);
      } else {
        append_normalized(normalized, kept);
      }
      normalized.push_back('\n');
    }
    kept_before.push_back(normalized.size());
  }

  std::optional<uint64_t> hash(uint32_t start, uint32_t end) {
    if (start > end) return std::nullopt;
    size_t first = std::max<uint32_t>(start, 1);
    size_t last = std::min<size_t>(end, kept_before.size() - 2);
    if (first > last) return std::nullopt;
    std::string_view piece = std::string_view(normalized).substr(
        kept_before[first], kept_before[last + 1] - kept_before[first]);
    if (piece.empty()) return std::nullopt;
    piece.remove_suffix(1);
    if (piece.size() < kSharedHashBytes) return digest_of(piece);
    // Cursors left behind by keys that were not found can give many entities one long range.
    auto [known, inserted] = long_ranges.try_emplace(uint64_t{start} << 32 | end);
    if (inserted) known->second = digest_of(piece);
    return known->second;
  }
};

// Entities whose lines together come to at most this many times the document's lines are
// hashed each on its own, reading their lines where they stand: a diff builds few entities,
// and a normalised copy of the whole text would cost more memory than reading them costs time.
constexpr size_t kStreamedBodyLines = 2;

// body_hash_raw of one range, its kept lines normalised into a small buffer that is fed to the
// hash whenever it fills.
std::optional<uint64_t> streamed_body_hash(std::string_view text, const LineIndex& lines,
                                           uint32_t start, uint32_t end, std::string& buffer) {
  if (start > end) return std::nullopt;
  size_t first = std::max<uint32_t>(start, 1);
  size_t last = std::min<size_t>(end, lines.text_line_count);
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  buffer.clear();
  bool any = false;
  for (size_t line = first; line <= last; ++line) {
    std::string_view kept = trim(text_line(text, lines, line));
    if (kept.empty()) continue;
    if (any) buffer.push_back('\n');
    any = true;
    if (is_own_normal_form(kept)) {
      buffer.append(kept);
    } else {
      append_normalized(buffer, kept);
    }
    if (buffer.size() >= 8 * kSharedHashBytes) {
      blake3_hasher_update(&hasher, buffer.data(), buffer.size());
      buffer.clear();
    }
  }
  if (!any) return std::nullopt;
  blake3_hasher_update(&hasher, buffer.data(), buffer.size());
  return digest_of(hasher);
}

uint64_t covered_lines(const JsonEntityRecord& record) {
  return record.line_end >= record.line_start ? record.line_end - record.line_start + 1 : 0;
}

// body_hash_raw for the entities being built: from one normalised copy of the text when they
// cover the document several times over, else streamed range by range.
struct BodyHashes {
  std::string_view text;
  const LineIndex& lines;
  std::optional<BodyHasher> shared;
  std::string buffer;

  // `covered`: the lines of all the entities to be hashed, counted once per entity.
  BodyHashes(const JsonEntityList& list, uint64_t covered) : text(list.text), lines(list.lines) {
    if (covered > kStreamedBodyLines * (lines.text_line_count + 1)) shared.emplace(text, lines);
  }

  std::optional<uint64_t> hash(uint32_t start, uint32_t end) {
    if (shared) return shared->hash(start, end);
    return streamed_body_hash(text, lines, start, end, buffer);
  }
};

// Member signatures repeat across a document ("\"version\": string" once per package), so
// their fingerprints are computed once each.
using SigHashes = std::unordered_map<std::string, std::optional<std::string>>;

// Fills a default entity in place: the list holds hundreds of thousands, and moving each one
// in would move every one of its strings once more.
void build_entity(const JsonEntityList& list, const JsonEntityRecord& record, BodyHashes& bodies,
                  SigHashes& member_sig_hashes, Entity& e) {
  std::string_view name = name_of(list, record);
  e.file = list.file;
  e.name = name;
  e.kind = record_kind_name(record.kind);
  e.line_start = record.line_start;
  e.line_end = record.line_end;
  if (record.parent != kNoJsonParent) e.parent = std::string(name_of(list, list.records[record.parent]));
  e.struct_hash = fingerprint_text(record.struct_digest);
  if (std::optional<uint64_t> body = bodies.hash(record.line_start, record.line_end)) {
    e.body_hash = fingerprint_text(*body);
  }
  std::string& sig = e.sig.emplace();
  if (record.element) {
    // An element's signature is the array's key, which is its parent, and its position.
    std::string position = std::to_string(record.position);
    sig.reserve(e.parent->size() + position.size() + 2);
    sig.append(*e.parent).append("[").append(position).append("]");
    e.sig_hash = sig_hash(e.sig);
  } else {
    std::string_view type = type_name(static_cast<JsonType>(record.value_type));
    sig.reserve(name.size() + type.size() + 4);
    sig.append("\"").append(name).append("\": ").append(type);
    auto [known, inserted] = member_sig_hashes.try_emplace(sig);
    if (inserted) known->second = sig_hash(e.sig);
    e.sig_hash = known->second;
  }
  if (record.derived) e.meta = std::vector<std::string>{"derived"};
}

// --- The entity list as JSON text, straight from the compact form ----------------------

// Text written through a pointer into room made ahead: a quarter of a million entities of a
// dozen small pieces each cost more in std::string appends than in the bytes themselves.
struct TextBuffer {
  std::string text;
  size_t used = 0;

  // Room for at least `bytes` more.
  void make_room(size_t bytes) {
    if (text.size() - used < bytes) text.resize(std::max(2 * text.size(), used + bytes));
  }
  void put(std::string_view piece) {
    std::memcpy(text.data() + used, piece.data(), piece.size());
    used += piece.size();
  }
  void put(char c) { text[used++] = c; }
};

// The most bytes a JSON string literal of `text` can take: an escape is at most six bytes
// ("\u001f"), and so is each invalid byte (replaced by a three-byte character first).
size_t literal_bound(std::string_view text) { return 6 * text.size() + 2; }

bool is_plain_ascii(std::string_view text) {
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x80 || c == '"' || c == '\\') return false;
  }
  return true;
}

// As append_json_string writes it; plain ASCII, most keys, needs no look at escapes.
void put_literal(TextBuffer& out, std::string_view text, std::string& scratch) {
  if (is_plain_ascii(text)) {
    out.put('"');
    out.put(text);
    out.put('"');
    return;
  }
  scratch.clear();
  append_json_string(scratch, text);
  out.put(scratch);
}

void put_fingerprint(TextBuffer& out, uint64_t digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  uint8_t bytes[8];
  std::memcpy(bytes, &digest, sizeof bytes);
  char literal[18];
  literal[0] = literal[17] = '"';
  for (size_t i = 0; i < 8; ++i) {
    literal[1 + 2 * i] = kHex[bytes[i] >> 4];
    literal[2 + 2 * i] = kHex[bytes[i] & 0xF];
  }
  out.put(std::string_view(literal, sizeof literal));
}

void put_number(TextBuffer& out, uint32_t value) {
  char digits[16];
  std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
  out.put(std::string_view(digits, static_cast<size_t>(end.ptr - digits)));
}

// Keys, kind, line numbers, fingerprints and punctuation of one entity, at most.
constexpr size_t kFixedEntityBytes = 256;

// Writes each record as write_entity writes the Entity that build_entity makes of it: the
// same keys in the same order, the same texts and fingerprints.
struct EntityTextWriter {
  const JsonEntityList& list;
  BodyHashes bodies;
  std::string file_literal;
  std::string sig, normalized, scratch;  // reused for every entity
  std::unordered_map<std::string, uint64_t> member_sig_digests;

  uint64_t sig_digest() {
    normalized.clear();
    append_normalized(normalized, sig);
    return digest_of(normalized);
  }

  // The signature, as build_entity composes it, and its sig_hash digest.
  uint64_t compose_sig(const JsonEntityRecord& record, std::string_view name, std::string_view parent) {
    sig.clear();
    if (record.element) {
      char digits[16];
      std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, record.position);
      sig.append(parent).append("[").append(digits, end.ptr).append("]");
      return sig_digest();
    }
    sig.append("\"").append(name).append("\": ").append(type_name(static_cast<JsonType>(record.value_type)));
    auto known = member_sig_digests.find(sig);
    if (known == member_sig_digests.end()) known = member_sig_digests.emplace(sig, sig_digest()).first;
    return known->second;
  }

  void write(const JsonEntityRecord& record, TextBuffer& out) {
    std::string_view name = name_of(list, record);
    bool has_parent = record.parent != kNoJsonParent;
    std::string_view parent = has_parent ? name_of(list, list.records[record.parent]) : std::string_view();
    uint64_t sig_hash_digest = compose_sig(record, name, parent);
    std::optional<uint64_t> body = bodies.hash(record.line_start, record.line_end);
    out.make_room(kFixedEntityBytes + file_literal.size() + literal_bound(name) +
                  literal_bound(parent) + literal_bound(sig));
    out.put("{\"file\":");
    out.put(file_literal);
    out.put(",\"name\":");
    put_literal(out, name, scratch);
    out.put(",\"kind\":\"");
    out.put(record_kind_name(record.kind));
    out.put("\",\"line_start\":");
    put_number(out, record.line_start);
    out.put(",\"line_end\":");
    put_number(out, record.line_end);
    if (has_parent) {
      out.put(",\"parent\":");
      put_literal(out, parent, scratch);
    }
    out.put(",\"sig\":");
    if (!record.element && is_plain_ascii(name)) {
      // "\"name\": type" as a literal: only its two quotes need escapes.
      out.put("\"\\\"");
      out.put(name);
      out.put("\\\": ");
      out.put(type_name(static_cast<JsonType>(record.value_type)));
      out.put('"');
    } else {
      put_literal(out, sig, scratch);
    }
    if (record.derived) out.put(",\"meta\":[\"derived\"]");
    if (body) {
      out.put(",\"body_hash\":");
      put_fingerprint(out, *body);
    }
    out.put(",\"sig_hash\":");
    put_fingerprint(out, sig_hash_digest);
    out.put(",\"struct_hash\":");
    put_fingerprint(out, record.struct_digest);
    out.put('}');
  }
};

}  // namespace

std::optional<std::string> normalize_json_source(std::string_view text) {
  if (text.size() <= 80 || count_iteration_lines(text) >= 3) return std::nullopt;
  Result<JsonTree> tree = read_json(text);
  if (!tree) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 2);
  write_pretty(*tree, tree->root, 0, out);
  return out;
}

Result<JsonEntityList> index_json_entities(std::string_view text, std::string_view file) {
  Result<JsonTree> tree = read_json(text);
  if (!tree) return Error{"JSON parse error: " + tree.error()};
  JsonEntityList list;
  list.text = text;
  list.file = std::string(file);
  const JsonNode& root = tree->nodes[tree->root];
  if (root.type != JsonType::Object) return list;
  list.lines = build_line_index(text);
  // Every value below the root becomes one entity.
  list.records.reserve(tree->nodes.size() - 1);
  Indexer indexer{text, *tree, list, {}, {}, {}, {}, {}, {}, {}, 0, 0};
  indexer.index_object(root, kNoJsonParent, false, 0);
  hash_line_prefixes(text, list.lines, std::move(indexer.prefix_requests), list.records);
  // The walk emits in document order, so the sort is needed only where a key was not found.
  list.order.resize(list.records.size());
  for (size_t i = 0; i < list.order.size(); ++i) list.order[i] = static_cast<uint32_t>(i);
  const auto by_line = [&](uint32_t a, uint32_t b) {
    return list.records[a].line_start < list.records[b].line_start;
  };
  if (!std::is_sorted(list.order.begin(), list.order.end(), by_line)) {
    std::stable_sort(list.order.begin(), list.order.end(), by_line);
  }
  return list;
}

JsonEntityKey json_entity_key(const JsonEntityList& list, size_t position) {
  const JsonEntityRecord& record = list.records[list.order[position]];
  JsonEntityKey key;
  key.name = name_of(list, record);
  key.has_parent = record.parent != kNoJsonParent;
  if (key.has_parent) key.parent = name_of(list, list.records[record.parent]);
  key.struct_digest = record.struct_digest;
  return key;
}

std::vector<Entity> build_json_entities(const JsonEntityList& list,
                                        const std::vector<size_t>& positions) {
  std::vector<Entity> entities;
  if (positions.empty()) return entities;
  uint64_t covered = 0;
  for (size_t position : positions) covered += covered_lines(list.records[list.order[position]]);
  BodyHashes bodies(list, covered);
  SigHashes member_sig_hashes;
  entities.reserve(positions.size());
  for (size_t position : positions) {
    build_entity(list, list.records[list.order[position]], bodies, member_sig_hashes,
                 entities.emplace_back());
  }
  return entities;
}

std::string json_entities_to_json(const JsonEntityList& list) {
  uint64_t covered = 0;
  size_t estimate = 2;
  for (const JsonEntityRecord& record : list.records) {
    covered += covered_lines(record);
    // A typical entity: the fixed part, its name three times (name, signature, a child's
    // parent), escaped ones aside.
    estimate += kFixedEntityBytes + list.file.size() + 3 * record.name.length;
  }
  EntityTextWriter writer{list, BodyHashes(list, covered), {}, {}, {}, {}, {}};
  append_json_string(writer.file_literal, list.file);
  TextBuffer out;
  out.text.resize(estimate);
  out.put('[');
  for (size_t position = 0; position < list.order.size(); ++position) {
    if (position > 0) {
      out.make_room(1);
      out.put(',');
    }
    writer.write(list.records[list.order[position]], out);
  }
  out.make_room(1);
  out.put(']');
  out.text.resize(out.used);
  return std::move(out.text);
}

Result<std::vector<Entity>> parse_json_file(std::string_view text, std::string_view file) {
  Result<JsonEntityList> list = index_json_entities(text, file);
  if (!list) return Error{list.error()};
  std::vector<size_t> every(list->records.size());
  for (size_t i = 0; i < every.size(); ++i) every[i] = i;
  return build_json_entities(*list, every);
}
