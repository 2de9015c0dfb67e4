// Token-level change details derived from a plain inline diff.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/inline_diff.h"

enum class ChangeDetailKind { ValueChanged, IdentifierRenamed, ParamAdded, ParamRemoved };

struct ChangeDetail {
  std::string text;  // "{old} → {new}", each side cut to 80 characters
  ChangeDetailKind kind = ChangeDetailKind::ValueChanged;
};

std::vector<ChangeDetail> extract_change_details(const std::vector<DiffLine>& lines);

// Pairs each removed line with the most similar free added line (score >= 0.5).
std::vector<std::pair<std::string, std::string>> pair_similar_lines(
    const std::vector<std::string>& removed, const std::vector<std::string>& added);
std::string truncate_str(std::string_view text, size_t max_chars);
bool is_identifier(std::string_view text);
