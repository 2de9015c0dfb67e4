// Diff result records: change-kind names and the cross-file patterns of a diff list.
#include "analysis/diff_json.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

const char* change_kind_name(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::Added: return "Added";
    case ChangeKind::Removed: return "Removed";
    case ChangeKind::Modified: return "Modified";
    case ChangeKind::Moved: return "Moved";
    case ChangeKind::Renamed: return "Renamed";
    case ChangeKind::FormattingOnly: return "FormattingOnly";
  }
  return "Added";
}

namespace {

// "Parser.parse" -> "parse"; a name ending with "." has an empty short name.
std::string_view short_name(std::string_view name) {
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

struct PatternGroup {
  ChangeKind change = ChangeKind::Modified;
  std::vector<const EntityDiff*> diffs;
};

// Groups by (change kind, short name), in the order in which each group's first diff appears.
std::vector<PatternGroup> group_diffs(const std::vector<EntityDiff>& diffs) {
  std::vector<PatternGroup> groups;
  std::unordered_map<std::string, size_t> group_index;
  for (const EntityDiff& diff : diffs) {
    if (diff.change == ChangeKind::FormattingOnly) continue;
    std::string key = change_kind_name(diff.change);
    key.push_back('\0');  // kind names hold no NUL, so the key splits one way only
    key.append(short_name(diff.name));
    auto [found, inserted] = group_index.emplace(std::move(key), groups.size());
    if (inserted) groups.push_back({diff.change, {}});
    groups[found->second].diffs.push_back(&diff);
  }
  return groups;
}

std::vector<std::string> distinct_sorted_files(const PatternGroup& group) {
  std::vector<std::string> files;
  files.reserve(group.diffs.size());
  for (const EntityDiff* diff : group.diffs) files.push_back(diff->file);
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  return files;
}

}  // namespace

// Patterns with equal file counts keep the order of their groups' first diffs, so the same
// input always gives byte-identical output.
std::vector<CrossFilePattern> detect_patterns(const std::vector<EntityDiff>& diffs) {
  std::vector<CrossFilePattern> patterns;
  for (const PatternGroup& group : group_diffs(diffs)) {
    std::vector<std::string> files = distinct_sorted_files(group);
    if (files.size() < 2) continue;
    CrossFilePattern pattern;
    for (const EntityDiff* diff : group.diffs) pattern.entities.push_back(diff->name);
    pattern.files = std::move(files);
    pattern.change = group.change;
    patterns.push_back(std::move(pattern));
  }
  std::stable_sort(patterns.begin(), patterns.end(),
                   [](const CrossFilePattern& a, const CrossFilePattern& b) {
                     return a.files.size() > b.files.size();
                   });
  return patterns;
}
