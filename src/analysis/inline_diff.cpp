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

void append_lines(std::vector<DiffLine>& out, DiffLineKind kind,
                  const std::vector<std::string_view>& tokens, size_t index, size_t count) {
  for (size_t t = 0; t < count; ++t) out.push_back({kind, line_text(tokens[index + t])});
}

// Deleted lines first, then inserted ones; equal lines only as context of a hunk.
void append_op(std::vector<DiffLine>& out, const DiffOp& op,
               const std::vector<std::string_view>& old_lines,
               const std::vector<std::string_view>& new_lines, bool with_context) {
  if (op.tag == DiffTag::Equal) {
    if (with_context) append_lines(out, DiffLineKind::Context, old_lines, op.old_index, op.old_len);
    return;
  }
  append_lines(out, DiffLineKind::Removed, old_lines, op.old_index, op.old_len);
  append_lines(out, DiffLineKind::Added, new_lines, op.new_index, op.new_len);
}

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
  return "context";
}

std::string extract_entity_text(std::string_view source, uint32_t line_start, uint32_t line_end) {
  return extract_entity_text(source, build_line_index(source), line_start, line_end);
}

std::string extract_entity_text(std::string_view source, const LineIndex& index,
                                uint32_t line_start, uint32_t line_end) {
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

std::optional<std::vector<DiffLine>> compute_inline_diff(std::string_view old_text,
                                                        std::string_view new_text) {
  if (old_text == new_text) return std::nullopt;
  std::vector<std::string_view> old_lines = split_lines(old_text);
  std::vector<std::string_view> new_lines = split_lines(new_text);
  std::vector<DiffLine> out;
  for (const DiffOp& op : diff_tokens(old_lines, new_lines)) {
    append_op(out, op, old_lines, new_lines, false);
  }
  return nonempty(std::move(out));
}

std::optional<std::vector<DiffLine>> compute_inline_diff_hunked(std::string_view old_text,
                                                               std::string_view new_text,
                                                               size_t context_lines) {
  if (old_text == new_text) return std::nullopt;
  std::vector<std::string_view> old_lines = split_lines(old_text);
  std::vector<std::string_view> new_lines = split_lines(new_text);
  std::vector<DiffLine> out;
  bool first_hunk = true;
  for (const std::vector<DiffOp>& hunk :
       group_hunks(diff_tokens(old_lines, new_lines), context_lines)) {
    if (!first_hunk) out.push_back({DiffLineKind::Separator, kSeparatorText});
    first_hunk = false;
    for (const DiffOp& op : hunk) append_op(out, op, old_lines, new_lines, true);
  }
  return nonempty(std::move(out));
}

std::optional<std::string> extract_entity_text(EntityTextSource& source, const std::string& file,
                                               uint32_t line_start, uint32_t line_end) {
  auto text = source.texts->find(file);
  if (text == source.texts->end()) return std::nullopt;
  auto index = source.indexes.find(file);
  if (index == source.indexes.end()) {
    index = source.indexes.emplace(file, build_line_index(text->second)).first;
  }
  return extract_entity_text(text->second, index->second, line_start, line_end);
}
