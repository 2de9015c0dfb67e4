// Entity text extraction and the plain and hunked line diffs.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "analysis/inline_diff.h"

namespace {

// Each line as its kind's first letter and its text: "-b", "+c", " a", "~⋯".
std::vector<std::string> shape(const std::optional<std::vector<DiffLine>>& lines) {
  // An absent diff gives an empty shape just like an empty list. BothForms checks has_value
  // separately to tell the two apart.
  std::vector<std::string> out;
  if (!lines) return out;
  for (const DiffLine& line : *lines) {
    // Any kind other than added, removed or context, that is the separator, is shown as '~'.
    char mark = line.kind == DiffLineKind::Added     ? '+'
                : line.kind == DiffLineKind::Removed ? '-'
                : line.kind == DiffLineKind::Context ? ' '
                                                     : '~';
    out.push_back(mark + line.text);
  }
  return out;
}

// Lines "l1".."l{count}", each ending in "\n", with some of them replaced.
std::string numbered_lines(int count, const std::vector<std::pair<int, std::string>>& changes) {
  // numbered_lines(3, {{2, "X"}}) gives "l1\nX\nl3\n". If one line number is listed twice, the
  // last replacement wins.
  std::string text;
  for (int i = 1; i <= count; ++i) {
    std::string line = "l" + std::to_string(i);
    for (const auto& [at, replacement] : changes) {
      if (at == i) line = replacement;
    }
    text += line + "\n";
  }
  return text;
}

TEST(ExtractEntityText, LineRules) {
  struct Case {
    const char* name;
    std::string source;
    uint32_t start, end;
    std::string expected;
  };
  const Case cases[] = {
      {"CRLF lines lose their terminators", "x\r\ny\r\nz\r\n", 2, 3, "y\nz"},
      {"line_start 0 behaves as 1", "a\nb\nc", 0, 2, "a\nb"},
      {"end past the text stops at its end", "a\nb", 2, 9, "b"},
      {"final terminator starts no line", "a\n", 1, 5, "a"},
      {"blank lines kept", "a\n\n\nb", 1, 4, "a\n\n\nb"},
      {"end before start gives nothing", "a\nb\nc", 3, 2, ""},
      {"start past the text gives nothing", "a\nb", 4, 6, ""},
      {"lone CR at the very end stays", "a\nb\r", 2, 2, "b\r"},
      {"only the CR before LF goes", "a\r\r\nb", 1, 1, "a\r"},
      {"empty source", "", 1, 1, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extract_entity_text(c.source, c.start, c.end), c.expected) << c.name;
    // The same extraction is checked three ways: on the raw text, through a prebuilt line index,
    // and as a view. All must agree.
    LineIndex index = build_line_index(c.source);
    EXPECT_EQ(extract_entity_text(c.source, index, c.start, c.end), c.expected)
        << c.name << " (through the line index)";
    std::map<std::string, std::string> files{{"f", c.source}};
    EntityTextSource source{&files, {}};
    // The view may point into this buffer, so the buffer must outlive every use of the view.
    std::string storage;
    std::optional<std::string_view> view = entity_text_view(source, "f", c.start, c.end, storage);
    ASSERT_TRUE(view) << c.name;
    EXPECT_EQ(*view, c.expected) << c.name << " (as a view)";
    // A file not in the map gives no view at all, rather than an empty one.
    EXPECT_FALSE(entity_text_view(source, "g", c.start, c.end, storage)) << c.name;
  }
}

// The driver keeps the line diff of an entity's two texts and the output makes its hunks from
// it: both forms must come out as a fresh diff gives them, and a diff of other texts must not
// be trusted.
TEST(InlineDiff, KeptLineDiffGivesBothForms) {
  const std::pair<std::string, std::string> pairs[] = {
      {"a\nb", "a\nc"},
      {"a\nb", "a\nb\nc"},
      {numbered_lines(40, {{3, "x"}, {30, "y"}}), numbered_lines(40, {{3, "z"}, {31, "w"}})},
      {"x\r\ny\r\n", "x\ny\n"},
      {"", "a"},
  };
  for (const auto& [old_text, new_text] : pairs) {
    // The line diff is computed once and given to both forms, which must match diffs computed from
    // scratch.
    std::vector<DiffOp> ops = diff_entity_lines(old_text, new_text);
    EXPECT_EQ(shape(inline_diff_of(old_text, new_text, ops)),
              shape(compute_inline_diff(old_text, new_text))) << old_text;
    EXPECT_EQ(shape(inline_diff_hunked_of(old_text, new_text, ops, 3)),
              shape(compute_inline_diff_hunked(old_text, new_text, 3))) << old_text;
  }
  // These ops belong to other texts. The hunked form built from them must still equal a fresh diff
  // of the texts it is given.
  std::vector<DiffOp> other = diff_entity_lines("a", "b\nc\nd");
  EXPECT_EQ(shape(inline_diff_hunked_of("a\nb\nc\nd", "a\nb", other, 3)),
            shape(compute_inline_diff_hunked("a\nb\nc\nd", "a\nb", 3)));
}

TEST(InlineDiff, BothForms) {
  struct Case {
    const char* name;
    std::string old_text, new_text;
    std::vector<std::string> plain, hunked;
  };
  // The plain form lists only changed lines. The hunked form adds up to three equal lines of
  // context on each side.
  const Case cases[] = {
      {"equal texts give nothing", "a\nb", "a\nb", {}, {}},
      {"one line replaced", "a\nb", "a\nc", {"-b", "+c"}, {" a", "-b", "+c"}},
      {"a last line gaining its newline differs", "a\nb", "a\nb\nc", {"-b", "+b", "+c"},
       {" a", "-b", "+b", "+c"}},
      {"CR stays in the shown text", "a\r\nb\r\n", "a\r\nc\r\n", {"-b\r", "+c\r"},
       {" a\r", "-b\r", "+c\r"}},
      {"lone CR ends a line", "a\rb", "a\rc", {"-b", "+c"}, {" a\r", "-b", "+c"}},
      {"from empty", "", "x\n", {"+x"}, {"+x"}},
      {"to empty", "x\ny", "", {"-x", "-y"}, {"-x", "-y"}},
  };
  for (const Case& c : cases) {
    // Context width 3 throughout.
    EXPECT_EQ(shape(compute_inline_diff(c.old_text, c.new_text)), c.plain) << c.name;
    EXPECT_EQ(shape(compute_inline_diff_hunked(c.old_text, c.new_text, 3)), c.hunked) << c.name;
  }
  // Equal texts give no list at all rather than an empty one.
  EXPECT_FALSE(compute_inline_diff("a\nb", "a\nb").has_value());
  EXPECT_FALSE(compute_inline_diff_hunked("a\nb", "a\nb", 3).has_value());
}

TEST(InlineDiff, HunksAndSeparators) {
  // Changes at lines 2 and 13 leave 10 equal lines between them: two hunks.
  std::string old_text = numbered_lines(15, {});
  std::vector<std::string> two_hunks =
      shape(compute_inline_diff_hunked(old_text, numbered_lines(15, {{2, "X"}, {13, "Y"}}), 3));
  EXPECT_EQ(two_hunks, (std::vector<std::string>{" l1", "-l2", "+X", " l3", " l4", " l5",
                                                 "~\xE2\x8B\xAF", " l10", " l11", " l12", "-l13",
                                                 "+Y", " l14", " l15"}));
  // Changes at lines 2 and 9 leave 6 equal lines between them: one hunk.
  std::vector<std::string> one_hunk =
      shape(compute_inline_diff_hunked(old_text, numbered_lines(15, {{2, "X"}, {9, "Y"}}), 3));
  EXPECT_EQ(std::count(one_hunk.begin(), one_hunk.end(), "~\xE2\x8B\xAF"), 0);
  EXPECT_EQ(one_hunk.front(), " l1");
  EXPECT_EQ(one_hunk.back(), " l12");
  EXPECT_EQ(one_hunk.size(), 14u);
}

TEST(InlineDiff, KindWords) {
  // Each kind maps to a fixed lower-case word.
  EXPECT_STREQ(diff_line_kind_word(DiffLineKind::Added), "added");
  EXPECT_STREQ(diff_line_kind_word(DiffLineKind::Removed), "removed");
  EXPECT_STREQ(diff_line_kind_word(DiffLineKind::Context), "context");
  EXPECT_STREQ(diff_line_kind_word(DiffLineKind::Separator), "separator");
}

}  // namespace
