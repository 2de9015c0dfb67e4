// Line diffs of one entity's old and new text: a plain form and a hunked form with context.
#include "analysis/inline_diff.h"

#include <algorithm>

#include "analysis/text_diff.h"

namespace {

constexpr const char* kSeparatorText = "\xE2\x8B\xAF";  // "⋯"

// A line token shown without its "\n"; a "\r" stays, so a changed terminator remains visible.
std::string line_text(std::string_view token) {
  while (!token.empty() && token.back() == '\n') token.remove_suffix(1);
  return std::string(token);
}

// Copies `count` tokens from `index` on. The caller keeps the range inside `tokens`; the hunked
// path checks this with `covers`, and the plain path relies on ops computed from these same texts.
void append_lines(std::vector<DiffLine>& out, DiffLineKind kind,
                  const std::vector<std::string_view>& tokens, size_t index, size_t count) {
  for (size_t t = 0; t < count; ++t) out.push_back({kind, line_text(tokens[index + t])});
}

// Deleted lines first, then inserted ones; equal lines only as context of a hunk.
void append_op(std::vector<DiffLine>& out, const DiffOp& op,
               const std::vector<std::string_view>& old_lines,
               const std::vector<std::string_view>& new_lines, bool with_context) {
  // An equal run is read from the old side only, since its lines are the same on both sides. The
  // plain form drops it entirely.
  if (op.tag == DiffTag::Equal) {
    if (with_context) append_lines(out, DiffLineKind::Context, old_lines, op.old_index, op.old_len);
    return;
  }
  // For a pure deletion `new_len` is zero and for a pure insertion `old_len` is zero, so one call
  // adds nothing.
  append_lines(out, DiffLineKind::Removed, old_lines, op.old_index, op.old_len);
  append_lines(out, DiffLineKind::Added, new_lines, op.new_index, op.new_len);
}

bool covers(const std::vector<DiffOp>& ops, size_t old_count, size_t new_count) {
  size_t old_total = 0, new_total = 0;
  for (const DiffOp& op : ops) {
    if (op.old_index != old_total || op.new_index != new_total) return false;
    old_total += op.old_len;
    new_total += op.new_len;
  }
  return old_total == old_count && new_total == new_count;
}

// An empty list becomes nothing, so callers see the same result as for equal texts.
std::optional<std::vector<DiffLine>> nonempty(std::vector<DiffLine> lines) {
  if (lines.empty()) return std::nullopt;
  return lines;
}

}  // namespace

const char* diff_line_kind_word(DiffLineKind kind) {
  switch (kind) {
    case DiffLineKind::Added:
      return "added";
    case DiffLineKind::Removed:
      return "removed";
    case DiffLineKind::Context:
      return "context";
    case DiffLineKind::Separator:
      return "separator";
  }
  // Reached only by a value outside the four named kinds.
  return "context";
}

// Builds a new line index on each call; cutting many entities from one file should go through the
// index overload or `EntityTextSource`.
std::string extract_entity_text(std::string_view source, uint32_t line_start, uint32_t line_end) {
  return extract_entity_text(source, build_line_index(source), line_start, line_end);
}

std::string extract_entity_text(std::string_view source, const LineIndex& index,
                                uint32_t line_start, uint32_t line_end) {
  // Lines are counted from 1, with 0 read as 1. The end is clamped to the file's last line, and
  // when `first` passes `last` the loop never runs and the result is empty.
  size_t first = line_start == 0 ? 1 : line_start;
  size_t last = std::min<size_t>(line_end, index.text_line_count);
  std::string out;
  for (size_t line = first; line <= last; ++line) {
    std::string_view text = split_line(source, index, line);
    // Only a "\r" that ends a "\r\n" belongs to the terminator.
    bool ends_in_newline = line < index.starts.size();
    if (ends_in_newline && !text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (line > first) out.push_back('\n');
    out.append(text);
  }
  return out;
}

std::vector<DiffOp> diff_entity_lines(std::string_view old_text, std::string_view new_text) {
  // The tokens are views into the two texts, so both texts must outlive the diff.
  std::vector<std::string_view> old_lines = split_lines(old_text);
  std::vector<std::string_view> new_lines = split_lines(new_text);
  return diff_tokens(old_lines, new_lines);
}

std::optional<std::vector<DiffLine>> inline_diff_of(std::string_view old_text,
                                                    std::string_view new_text,
                                                    const std::vector<DiffOp>& ops) {
  std::vector<std::string_view> old_lines = split_lines(old_text);
  std::vector<std::string_view> new_lines = split_lines(new_text);
  std::vector<DiffLine> out;
  for (const DiffOp& op : ops) append_op(out, op, old_lines, new_lines, false);
  return nonempty(std::move(out));
}

std::optional<std::vector<DiffLine>> inline_diff_hunked_of(std::string_view old_text,
                                                           std::string_view new_text,
                                                           const std::vector<DiffOp>& ops,
                                                           size_t context_lines) {
  std::vector<std::string_view> old_lines = split_lines(old_text);
  std::vector<std::string_view> new_lines = split_lines(new_text);
  // A diff kept from other texts than these would point at lines they may not have.
  if (!covers(ops, old_lines.size(), new_lines.size())) {
    // Stale ops are discarded and the diff is searched again from the texts themselves.
    return compute_inline_diff_hunked(old_text, new_text, context_lines);
  }
  std::vector<DiffLine> out;
  bool first_hunk = true;
  // The separator goes only between hunks, never before the first or after the last.
  for (const std::vector<DiffOp>& hunk : group_hunks(ops, context_lines)) {
    if (!first_hunk) out.push_back({DiffLineKind::Separator, kSeparatorText});
    first_hunk = false;
    for (const DiffOp& op : hunk) append_op(out, op, old_lines, new_lines, true);
  }
  return nonempty(std::move(out));
}

std::optional<std::vector<DiffLine>> compute_inline_diff(std::string_view old_text,
                                                        std::string_view new_text) {
  // Equal texts skip the line search entirely.
  if (old_text == new_text) return std::nullopt;
  return inline_diff_of(old_text, new_text, diff_entity_lines(old_text, new_text));
}

std::optional<std::vector<DiffLine>> compute_inline_diff_hunked(std::string_view old_text,
                                                               std::string_view new_text,
                                                               size_t context_lines) {
  if (old_text == new_text) return std::nullopt;
  return inline_diff_hunked_of(old_text, new_text, diff_entity_lines(old_text, new_text),
                               context_lines);
}

std::optional<std::string> extract_entity_text(EntityTextSource& source, const std::string& file,
                                               uint32_t line_start, uint32_t line_end) {
  // `texts` must be set before the first call.
  auto text = source.texts->find(file);
  if (text == source.texts->end()) return std::nullopt;
  auto index = source.indexes.find(file);
  if (index == source.indexes.end()) {
    // Each file's index is built on first request and kept in `indexes`, so later cuts from the
    // same file reuse it.
    index = source.indexes.emplace(file, build_line_index(text->second)).first;
  }
  return extract_entity_text(text->second, index->second, line_start, line_end);
}

std::optional<std::string_view> entity_text_view(EntityTextSource& source, const std::string& file,
                                                 uint32_t line_start, uint32_t line_end,
                                                 std::string& storage) {
  auto text = source.texts->find(file);
  if (text == source.texts->end()) return std::nullopt;
  auto index = source.indexes.find(file);
  if (index == source.indexes.end()) {
    index = source.indexes.emplace(file, build_line_index(text->second)).first;
  }
  const LineIndex& lines = index->second;
  size_t first = line_start == 0 ? 1 : line_start;
  size_t last = std::min<size_t>(line_end, lines.text_line_count);
  // A file that exists but has an empty range yields an empty view, not nothing.
  if (first > last) return std::string_view();
  std::string_view whole = text->second;
  size_t begin = lines.starts[first - 1];
  size_t end = last < lines.starts.size() ? lines.starts[last] - 1 : whole.size();
  std::string_view span = whole.substr(begin, end - begin);
  // Lines joined by "\n" are the text itself, unless a "\r\n" has to lose its "\r".
  if (span.find('\r') == std::string_view::npos) return span;
  // The returned view points into `storage`, so it lasts only while `storage` is alive and
  // unchanged.
  storage = extract_entity_text(whole, lines, line_start, line_end);
  return std::string_view(storage);
}
