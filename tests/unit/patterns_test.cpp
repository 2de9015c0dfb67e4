// Cross-file patterns: grouping by kind and short name, file counting and a fixed order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/diff_json.h"

namespace {

// Every diff gets kind "function", so only file, name and change vary across the cases.
EntityDiff make_diff(const std::string& file, const std::string& name, ChangeKind change) {
  EntityDiff diff;
  diff.file = file;
  diff.name = name;
  diff.kind = "function";
  diff.change = change;
  return diff;
}

// "Modified parse [a.py,b.py] {Parser.parse,parse}"
std::vector<std::string> describe(const std::vector<CrossFilePattern>& patterns) {
  // Each pattern becomes one line: the change kind, then comma-joined files in brackets, then
  // entity names in braces. This lets a whole result compare as one vector.
  std::vector<std::string> lines;
  for (const CrossFilePattern& pattern : patterns) {
    std::string line = std::string(change_kind_name(pattern.change)) + " [";
    for (size_t i = 0; i < pattern.files.size(); ++i) line += (i ? "," : "") + pattern.files[i];
    line += "] {";
    for (size_t i = 0; i < pattern.entities.size(); ++i) {
      line += (i ? "," : "") + pattern.entities[i];
    }
    lines.push_back(line + "}");
  }
  return lines;
}

// The short name is the text after the last dot. A group forms only when one change kind and short
// name span at least two distinct files. Files come out sorted without duplicates, so c.py, a.py,
// b.py gives a.py,b.py,c.py, while entity names keep input order and repeats. FormattingOnly
// changes never group, and patterns with more files come first.
TEST(DetectPatterns, GroupsByKindAndShortName) {
  struct Case {
    const char* name;
    std::vector<EntityDiff> diffs;
    std::vector<std::string> expected;
  };
  const auto modified = ChangeKind::Modified;
  const Case cases[] = {
      {"empty", {}, {}},
      {"short names equal across three files",
       {make_diff("c.py", "Parser.parse", modified), make_diff("a.py", "Lexer.parse", modified),
        make_diff("b.py", "parse", modified)},
       {"Modified [a.py,b.py,c.py] {Parser.parse,Lexer.parse,parse}"}},
      {"one name twice in one file and once in another",
       {make_diff("a.py", "run", modified), make_diff("a.py", "run", modified),
        make_diff("b.py", "run", modified)},
       {"Modified [a.py,b.py] {run,run,run}"}},
      {"one file only", {make_diff("a.py", "run", modified), make_diff("a.py", "x.run", modified)},
       {}},
      {"different kinds do not group",
       {make_diff("a.py", "run", modified), make_diff("b.py", "run", ChangeKind::Renamed)}, {}},
      {"formatting-only changes never form patterns",
       {make_diff("a.py", "run", ChangeKind::FormattingOnly),
        make_diff("b.py", "run", ChangeKind::FormattingOnly)},
       {}},
      {"renames group by the new name",
       {make_diff("a.py", "load", ChangeKind::Renamed), make_diff("b.py", "load", ChangeKind::Renamed)},
       {"Renamed [a.py,b.py] {load,load}"}},
      {"a name ending in a dot has an empty short name",
       {make_diff("a.py", "x.", modified), make_diff("b.py", "y.", modified),
        make_diff("c.py", "z", modified)},
       {"Modified [a.py,b.py] {x.,y.}"}},
      {"more files come first",
       {make_diff("a.py", "f", modified), make_diff("b.py", "f", modified),
        make_diff("a.py", "g", modified), make_diff("b.py", "g", modified),
        make_diff("c.py", "g", modified)},
       {"Modified [a.py,b.py,c.py] {g,g,g}", "Modified [a.py,b.py] {f,f}"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(detect_patterns(c.diffs)), c.expected) << c.name;
  }
}

// The expected order follows the input, so sorting by name or leaving hash order would fail.
TEST(DetectPatterns, EqualFileCountsKeepFirstAppearanceOrder) {
  // Regression: patterns with equal file counts came out in hash-map order, so the same input
  // could give differently ordered output from one run to the next.
  std::vector<EntityDiff> diffs;
  std::vector<std::string> expected;
  for (int k = 0; k < 40; ++k) {
    // Because 17 and 40 share no factor, k*17 mod 40 visits each of 0 to 39 exactly once, out of
    // order: k = 0, 1, 2, 3 give 0, 17, 34, 11.
    std::string name = "entity_" + std::to_string((k * 17) % 40);
    diffs.push_back(make_diff("a.py", name, ChangeKind::Modified));
    // The Outer prefix keeps the short name the same as in a.py, so each k forms one two-file
    // pattern.
    diffs.push_back(make_diff("b.py", "Outer." + name, ChangeKind::Modified));
    expected.push_back("Modified [a.py,b.py] {" + name + ",Outer." + name + "}");
  }
  EXPECT_EQ(describe(detect_patterns(diffs)), expected);
}

}  // namespace
