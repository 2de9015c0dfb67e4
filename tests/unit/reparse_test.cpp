// Reparsing a file's next version from its old syntax tree must give the tree a fresh parse
// gives, node for node, or the new side's entities could differ from indexing it alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "parser/treesitter.h"

namespace {

using parser::treesitter::TreePtr;

// Every node of a tree, one line each in walk order: kind, field, bytes, positions and error
// marks, indented by depth.
std::string dump_tree(const TSTree* tree) {
  std::string out;
  TSTreeCursor cursor = ts_tree_cursor_new(ts_tree_root_node(tree));
  int depth = 0;
  for (;;) {
    TSNode node = ts_tree_cursor_current_node(&cursor);
    const char* field = ts_tree_cursor_current_field_name(&cursor);
    TSPoint start = ts_node_start_point(node), end = ts_node_end_point(node);
    out += std::string(static_cast<size_t>(depth), ' ') + ts_node_type(node) +
           (ts_node_is_named(node) ? " named" : "") + (field ? std::string(" ") + field : "") +
           " " + std::to_string(ts_node_start_byte(node)) + "-" +
           std::to_string(ts_node_end_byte(node)) + " " + std::to_string(start.row) + ":" +
           std::to_string(start.column) + "-" + std::to_string(end.row) + ":" +
           std::to_string(end.column) + (ts_node_has_error(node) ? " error" : "") +
           (ts_node_is_missing(node) ? " missing" : "") + "\n";
    if (ts_tree_cursor_goto_first_child(&cursor)) {
      ++depth;
      continue;
    }
    while (!ts_tree_cursor_goto_next_sibling(&cursor)) {
      if (!ts_tree_cursor_goto_parent(&cursor)) {
        ts_tree_cursor_delete(&cursor);
        return out;
      }
      --depth;
    }
  }
}

// The sources of every case of an extraction corpus file.
std::vector<std::string> corpus_sources(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> sources;
  bool in_source = false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("=== ", 0) == 0) {
      sources.emplace_back();
      in_source = true;
    } else if (in_source && line == "---") {
      in_source = false;
    } else if (in_source && !sources.empty()) {
      sources.back() += line + "\n";
    }
  }
  return sources;
}

std::vector<size_t> line_starts(const std::string& text) {
  std::vector<size_t> starts{0};
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') starts.push_back(i + 1);
  }
  if (starts.back() == text.size()) starts.pop_back();
  return starts;
}

struct Variant {
  std::string text;
  std::vector<TextChange> changes;
};

// Versions of `text` one line edit away: the line deleted, doubled, indented, and a blank line
// put before it; each with the change that leads to it.
std::vector<Variant> line_edits(const std::string& text) {
  std::vector<Variant> variants;
  std::vector<size_t> starts = line_starts(text);
  for (size_t i = 0; i < starts.size(); ++i) {
    size_t begin = starts[i], end = i + 1 < starts.size() ? starts[i + 1] : text.size();
    std::string line = text.substr(begin, end - begin);
    auto replaced = [&](const std::string& by) {
      return Variant{text.substr(0, begin) + by + text.substr(end),
                     {TextChange{begin, end, begin, begin + by.size()}}};
    };
    variants.push_back(replaced(""));
    variants.push_back(replaced(line + line));
    variants.push_back(replaced("  " + line));
    variants.push_back(replaced("\n" + line));
  }
  return variants;
}

struct Tally {
  int compared = 0, reused = 0;
};

void expect_same_tree(const std::string& old_text, const TSTree* old_tree, const Variant& variant,
                      const std::string& language, const std::string& where, Tally& tally) {
  namespace ts = parser::treesitter;
  Result<TreePtr> fresh = ts::parse_tree(variant.text, language, "new");
  Result<TreePtr> reparsed =
      ts::reparse_tree(old_tree, old_text, variant.text, variant.changes, language, "new");
  ASSERT_TRUE(fresh && reparsed) << where;
  ++tally.compared;
  if (!ts_node_has_error(ts_tree_root_node(old_tree)) &&
      !ts_node_has_error(ts_tree_root_node(fresh->get()))) {
    ++tally.reused;
  }
  ASSERT_EQ(dump_tree(reparsed->get()), dump_tree(fresh->get()))
      << where << "\n--- old\n" << old_text << "--- new\n" << variant.text;
}

TEST(Reparse, EveryCorpusCaseEditedLineByLineGivesTheFreshTree) {
  std::filesystem::path dir = std::filesystem::path(QUARN_TEST_DATA_DIR) / "extract";
  Tally tally;
  for (const auto& file : std::filesystem::directory_iterator(dir)) {
    if (file.path().extension() != ".txt") continue;
    std::string language = file.path().stem().string();
    std::vector<std::string> sources = corpus_sources(file.path());
    for (size_t k = 0; k < sources.size(); ++k) {
      std::string where = language + " case " + std::to_string(k + 1);
      Result<TreePtr> old_tree = parser::treesitter::parse_tree(sources[k], language, "old");
      ASSERT_TRUE(old_tree) << where;
      for (const Variant& variant : line_edits(sources[k])) {
        expect_same_tree(sources[k], old_tree->get(), variant, language, where, tally);
        if (HasFatalFailure()) return;
      }
      // A whole text replaced by another, as a release that rewrote the file.
      if (k + 1 < sources.size()) {
        Variant next{sources[k + 1], {TextChange{0, sources[k].size(), 0, sources[k + 1].size()}}};
        expect_same_tree(sources[k], old_tree->get(), next, language, where + " to the next case",
                         tally);
        if (HasFatalFailure()) return;
      }
    }
  }
  // Most edits keep the corpus free of syntax errors, so the reuse path is the one tested.
  EXPECT_GT(tally.reused, tally.compared / 2);
}

TEST(Reparse, SeveralChangesAndUnchangedTextsGiveTheFreshTree) {
  const std::string old_text =
      "class Service:\n    def get(self):\n        return 1\n\n    def put(self, value):\n"
      "        self.value = value\n\n\ndef helper():\n    pass\n";
  const std::string new_text =
      "class Service:\n    def get(self):\n        return 2\n\n    def put(self, value):\n"
      "        self.value = value\n\n\ndef helper(x):\n    if x:\n        pass\n";
  // The two changed stretches, as a line diff gives them.
  size_t first = old_text.find("return 1"), second = old_text.find("def helper");
  std::vector<TextChange> changes{
      {first, first + 9, first, first + 9},
      {second, old_text.size(), second, new_text.size()},
  };
  Result<TreePtr> old_tree = parser::treesitter::parse_tree(old_text, "python", "old");
  ASSERT_TRUE(old_tree);
  Tally tally;
  expect_same_tree(old_text, old_tree->get(), Variant{new_text, changes}, "python", "two changes",
                   tally);
  expect_same_tree(old_text, old_tree->get(), Variant{old_text, {}}, "python", "no change", tally);
  EXPECT_EQ(tally.reused, 2);
}

// Rows end at "\n" alone: a change after "\r\n" endings and a lone "\r" must still place every
// reused node on its row and column.
TEST(Reparse, CarriageReturnsKeepRowsAndColumns) {
  const std::string old_text = "int a = 1;\r\nint b = 2; /* x\ry */\r\nint c(void) { return 3; }\r\n";
  const std::string new_text =
      "int a = 1;\r\nint b = 22; /* x\ry */\r\nint d;\r\nint c(void) { return 3; }\r\n";
  size_t start = old_text.find("int b"), old_end = old_text.find("int c");
  size_t new_end = new_text.find("int c");
  Result<TreePtr> old_tree = parser::treesitter::parse_tree(old_text, "c", "old");
  ASSERT_TRUE(old_tree);
  Tally tally;
  expect_same_tree(old_text, old_tree->get(),
                   Variant{new_text, {TextChange{start, old_end, start, new_end}}}, "c",
                   "carriage returns", tally);
  EXPECT_EQ(tally.reused, 1);
}

}  // namespace
