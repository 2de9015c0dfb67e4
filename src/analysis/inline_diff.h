// Line diffs of one entity's old and new text: a plain form and a hunked form with context.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/text_diff.h"
#include "base/text.h"

enum class DiffLineKind { Added, Removed, Context, Separator };

struct DiffLine {
  DiffLineKind kind = DiffLineKind::Context;
  std::string text;  // the line without its terminator; "⋯" for a separator
};

const char* diff_line_kind_word(DiffLineKind kind);  // "added", "removed", ...

// The entity's lines `line_start`..`line_end` of `source`, joined with "\n" (line terminators
// "\n" and "\r\n" removed, no trailing "\n").
std::string extract_entity_text(std::string_view source, uint32_t line_start, uint32_t line_end);
// The same, slicing through the file's line index instead of scanning the text.
std::string extract_entity_text(std::string_view source, const LineIndex& index,
                                uint32_t line_start, uint32_t line_end);

// Entity texts cut out of a map of file texts (file name -> text); each file's line index is
// built once, on first use, so cutting many entities out of one file reads it once.
struct EntityTextSource {
  const std::map<std::string, std::string>* texts = nullptr;
  std::map<std::string, LineIndex, std::less<>> indexes;
};

// Nothing when the file is not in the map.
std::optional<std::string> extract_entity_text(EntityTextSource& source, const std::string& file,
                                               uint32_t line_start, uint32_t line_end);
// The same text, as a view into the file's text when its lines hold no carriage return (they
// are then the text as it stands), else into `storage`, which receives a copy.
std::optional<std::string_view> entity_text_view(EntityTextSource& source, const std::string& file,
                                                 uint32_t line_start, uint32_t line_end,
                                                 std::string& storage);

// Removed and added lines only; nothing when the texts are equal or no line differs.
std::optional<std::vector<DiffLine>> compute_inline_diff(std::string_view old_text,
                                                        std::string_view new_text);
// The line diff both forms are made from; a driver keeps it so that the output's hunks need
// no second search over the same two texts.
std::vector<DiffOp> diff_entity_lines(std::string_view old_text, std::string_view new_text);
// The plain form from that diff of the same two (unequal) texts.
std::optional<std::vector<DiffLine>> inline_diff_of(std::string_view old_text,
                                                    std::string_view new_text,
                                                    const std::vector<DiffOp>& ops);
// Hunks with `context_lines` lines of context and a separator line between hunks.
std::optional<std::vector<DiffLine>> compute_inline_diff_hunked(std::string_view old_text,
                                                               std::string_view new_text,
                                                               size_t context_lines);
// The hunked form from diff_entity_lines of the same two (unequal) texts.
std::optional<std::vector<DiffLine>> inline_diff_hunked_of(std::string_view old_text,
                                                           std::string_view new_text,
                                                           const std::vector<DiffOp>& ops,
                                                           size_t context_lines);
