// Fingerprints over slices of a file's line index: each call touches only its own lines.
#include "index/hasher.h"

#include <algorithm>


namespace {

// Lines from `first` to `last` (1-based, inclusive) that exist as text lines.
struct LineSpan {
  size_t first = 1, last = 0;
};

LineSpan text_line_span(const LineIndex& index, uint32_t start, uint32_t end) {
  LineSpan span;
  span.first = std::max<uint32_t>(start, 1);
  span.last = std::min<size_t>(end, index.text_line_count);
  return span;
}

// Room for the span's bytes, which normalising never makes longer: the text is built without
// growing.
size_t span_bytes(const LineIndex& index, const LineSpan& span) {
  if (span.first > span.last) return 0;
  size_t stop = span.last < index.starts.size() ? index.starts[span.last] : index.text_size;
  return stop - index.starts[span.first - 1];
}

bool begins_with_triple_quote(std::string_view u, std::string_view& quote) {
  if (u.size() < 3) return false;
  if (starts_with(u, "\"\"\"")) quote = "\"\"\"";
  else if (starts_with(u, "'''")) quote = "'''";
  else return false;
  return true;
}

size_t count_occurrences(std::string_view text, std::string_view needle) {
  size_t count = 0;
  for (size_t pos = text.find(needle); pos != std::string_view::npos;
       pos = text.find(needle, pos + needle.size())) {
    ++count;
  }
  return count;
}

bool is_comment_line(std::string_view v) {
  if (v == "#" || v == "*") return true;
  if (v.size() < 2) return false;
  if (v == "\"\"\"" || v == "'''") return true;
  return starts_with(v, "//") || starts_with(v, "#") || starts_with(v, "/*") ||
         starts_with(v, "*") || starts_with(v, "*/");
}

// Docstring tracking for body_hash. A docstring opened by a line with a single triple quote
// ends at a line that begins with a triple quote, or whose text ends with one (the common
// style that closes on the last text line: `Details."""`).
struct DocstringState {
  bool inside = false;
};

// Returns true when the line belongs to a docstring (and so is dropped).
bool consume_docstring_line(DocstringState& state, std::string_view u) {
  std::string_view quote;
  if (state.inside) {
    if (begins_with_triple_quote(u, quote)) {
      if (count_occurrences(u, quote) == 1) state.inside = false;
    } else {
      std::string_view v = trim_end(u);
      if (ends_with(v, "\"\"\"") || ends_with(v, "'''")) state.inside = false;
    }
    return true;
  }
  if (begins_with_triple_quote(u, quote)) {
    if (count_occurrences(u, quote) == 1) state.inside = true;
    return true;
  }
  return false;
}

}  // namespace

std::string fingerprint(std::string_view bytes) {
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  blake3_hasher_update(&hasher, bytes.data(), bytes.size());
  return fingerprint_of(hasher);
}

std::string fingerprint_of(const blake3_hasher& hasher) {
  uint8_t digest[8];
  blake3_hasher_finalize(&hasher, digest, sizeof digest);
  return fingerprint_hex(digest);
}

std::string fingerprint_hex(const uint8_t* digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(16, '0');
  for (size_t i = 0; i < 8; ++i) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 0xF];
  }
  return out;
}

std::string_view extract_raw_bytes(std::string_view text, const LineIndex& index, uint32_t start,
                                   uint32_t end) {
  size_t line_count = index.starts.size();
  bool end_reached = end >= 1 && end <= line_count;
  // The walk stops at `end`, so a `start` after it is never reached.
  bool start_reached = start >= 1 && start <= line_count && (!end_reached || start <= end);
  size_t begin = start_reached ? index.starts[start - 1] : 0;
  size_t stop = text.size();
  if (end_reached && end < line_count) stop = index.starts[end] - 1;
  return text.substr(begin, stop - begin);
}

std::string_view extract_raw_bytes(std::string_view text, uint32_t start, uint32_t end) {
  return extract_raw_bytes(text, build_line_index(text), start, end);
}

std::string struct_hash(std::string_view bytes) { return fingerprint(bytes); }

std::optional<std::string> body_hash(std::string_view text, const LineIndex& index,
                                     uint32_t body_start, uint32_t end) {
  if (body_start > end) return std::nullopt;
  LineSpan span = text_line_span(index, body_start, end);
  std::string kept;
  kept.reserve(span_bytes(index, span));
  bool any = false;
  DocstringState docstring;
  for (size_t line = span.first; line <= span.last; ++line) {
    std::string_view u = trim_start(text_line(text, index, line));
    if (consume_docstring_line(docstring, u)) continue;
    if (u.empty()) continue;
    std::string_view v = trim_end(u);
    if (is_comment_line(v)) continue;
    if (any) kept.push_back('\n');
    append_normalized(kept, v);
    any = true;
  }
  if (!any) return std::nullopt;
  return fingerprint(kept);
}

std::optional<std::string> body_hash(std::string_view text, uint32_t body_start, uint32_t end) {
  return body_hash(text, build_line_index(text), body_start, end);
}

std::optional<std::string> body_hash_raw(std::string_view text, const LineIndex& index,
                                         uint32_t start, uint32_t end) {
  if (start > end) return std::nullopt;
  LineSpan span = text_line_span(index, start, end);
  std::string kept;
  kept.reserve(span_bytes(index, span));
  bool any = false;
  for (size_t line = span.first; line <= span.last; ++line) {
    std::string_view v = trim(text_line(text, index, line));
    if (v.empty()) continue;
    if (any) kept.push_back('\n');
    append_normalized(kept, v);
    any = true;
  }
  if (!any) return std::nullopt;
  return fingerprint(kept);
}

std::optional<std::string> body_hash_raw(std::string_view text, uint32_t start, uint32_t end) {
  return body_hash_raw(text, build_line_index(text), start, end);
}

std::optional<std::string> sig_hash(const std::optional<std::string>& signature) {
  if (!signature) return std::nullopt;
  return fingerprint(normalize_whitespace(*signature));
}

namespace {

// BLAKE3 detects the CPU's features on its first use and caches them in a plain global. Hashing
// once while the program or module loads keeps threads that index files at once from racing on
// that first use.
[[maybe_unused]] const bool kCpuFeaturesDetected = !fingerprint({}).empty();

}  // namespace
