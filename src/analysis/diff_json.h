// The records that carry a diff from the drivers to the output document, and pattern detection.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "analysis/change_detail.h"
#include "index/entity.h"
#include "analysis/inline_diff.h"

// Declaration order is the numbering used wherever kinds are counted or compared.
enum class ChangeKind { Added, Removed, Modified, Moved, Renamed, FormattingOnly };

const char* change_kind_name(ChangeKind kind);  // "Added", "Removed", ...

struct EntityDiff {
  std::optional<Entity> old_entity;
  std::optional<Entity> new_entity;
  std::string name;
  std::string kind;
  std::string file;
  std::optional<std::string> old_file;
  std::optional<std::string> old_name;
  std::optional<std::vector<DiffLine>> inline_diff;
  std::optional<std::vector<DiffOp>> line_ops;  // the line diff behind inline_diff
  std::optional<std::vector<ChangeDetail>> token_changes;
  bool breaking = false;
  std::optional<bool> sig_changed;
  std::optional<bool> body_changed;
  ChangeKind change = ChangeKind::Added;
};

struct CrossFilePattern {
  std::vector<std::string> entities;  // full names, in diff order
  std::vector<std::string> files;     // distinct, sorted byte-wise
  ChangeKind change = ChangeKind::Modified;
};

using SourceMap = std::map<std::string, std::string>;  // file name -> full text

struct DiffResult {
  std::string base_ref;
  std::string head_ref;
  std::vector<EntityDiff> diffs;
  std::vector<CrossFilePattern> patterns;
  std::optional<SourceMap> old_sources;
  std::optional<SourceMap> new_sources;
};

std::vector<CrossFilePattern> detect_patterns(const std::vector<EntityDiff>& diffs);
