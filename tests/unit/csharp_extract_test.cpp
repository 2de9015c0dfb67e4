// C# extractor limits that do not fit in the corpus: walk depth, hostile bytes, broken files,
// and line endings, on generated sources and on the corpus's real-world-shaped files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "drivers/diff.h"
#include "index/index.h"
#include "parser/treesitter.h"
#include "temp_dir.h"

namespace {

struct CorpusFile {
  std::string title;
  std::string source;
};

// The cases of the C# corpus whose title starts with "file:": whole files shaped like real
// projects.
std::vector<CorpusFile> corpus_files() {
  std::ifstream in(std::filesystem::path(QUARN_TEST_DATA_DIR) / "extract" / "csharp.txt",
                   std::ios::binary);
  std::vector<CorpusFile> files;
  bool in_source = false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("=== ", 0) == 0) {
      in_source = line.rfind("=== file:", 0) == 0;
      if (in_source) files.push_back(CorpusFile{line.substr(4), ""});
    } else if (line == "---") {
      in_source = false;
    } else if (in_source) {
      files.back().source += line + "\n";
    }
  }
  return files;
}

std::vector<parser::SymbolEntry> extract_csharp(const std::string& source) {
  auto symbols = parser::treesitter::parse_file(source, "csharp", "test.cs");
  EXPECT_TRUE(symbols) << symbols.error();
  return symbols ? *symbols : std::vector<parser::SymbolEntry>{};
}

// Each nested namespace is one walk level below the one that holds it, the first at level 1.
TEST(CsharpExtract, DeclarationsBelowTheDepthLimitAreNotExtracted) {
  std::string source;
  for (int level = 0; level < 170; ++level) source += "namespace N" + std::to_string(level) + " {";
  source += std::string(170, '}') + "\n";
  std::vector<parser::SymbolEntry> symbols = extract_csharp(source);
  ASSERT_EQ(symbols.size(), 150u);
  const std::string& last = symbols.back().name;
  EXPECT_EQ(last.substr(last.rfind('.') + 1), "N149");
}

// Deep expressions, valid or broken, neither overflow the stack nor hide the members after them.
TEST(CsharpExtract, DeepExpressionsKeepLaterMembers) {
  for (const char* tail : {"1", "1 +"}) {
    std::string source = "class A { int x = " + std::string(50'000, '(') + tail +
                         std::string(50'000, ')') + "; public void After() {} }\n";
    std::vector<parser::SymbolEntry> symbols = extract_csharp(source);
    ASSERT_FALSE(symbols.empty()) << tail;
    EXPECT_EQ(symbols.front().name, "A") << tail;
    EXPECT_EQ(symbols.back().name, "A.After") << tail;
  }
}

// Attributes belong to the declaration's node, so its first lines hold them and the marker scan
// finds them without looking above the entity.
TEST(CsharpExtract, AttributesInsideTheDeclarationAreItsMarkers) {
  std::string source =
      "[ApiController]\n"
      "public class Orders {\n"
      "    [HttpGet(\"{id}\")]\n"
      "    [Authorize(Roles = \"Admin\")]\n"
      "    public Order Get(int id) => null;\n"
      "    public void Plain() {}\n"
      "}\n";
  auto entities = parse_single_file(source, "Orders.cs", "csharp");
  ASSERT_TRUE(entities);
  ASSERT_EQ(entities->size(), 3u);
  EXPECT_EQ((*entities)[0].line_start, 1u);
  EXPECT_EQ((*entities)[0].meta, std::vector<std::string>{"ApiController"});
  EXPECT_EQ((*entities)[1].line_start, 3u);
  EXPECT_EQ((*entities)[1].meta, (std::vector<std::string>{"HttpGet", "Authorize"}));
  EXPECT_FALSE((*entities)[2].meta);
}

// The parser sets stray bytes apart as errors; the declarations around them keep their names.
TEST(CsharpExtract, NulBytesAndInvalidUtf8AreSetApart) {
  std::string source = "namespace N\xff\xfe {\n  class C\xc3 {\n    void M() {}\n  }\n}\n";
  source += std::string("class D { string s = \"a\0b\"; void \0E() {} }\n", 44);
  source += "class \xe2\x82 Z { int \xc3\xa9t\xc3\xa9; }\n";
  std::vector<std::string> names;
  for (const parser::SymbolEntry& symbol : extract_csharp(source)) names.push_back(symbol.name);
  std::vector<std::string> expected = {"N",   "N.C", "N.C.M", "D",
                                       "D.s", "D.E", "Z",     "Z.\xc3\xa9t\xc3\xa9"};
  EXPECT_EQ(names, expected);
}

// Every real-world-shaped file cut after each of its lines, and with a stray brace, quote or
// NUL byte at every fourth line, still indexes: a file in the middle of an edit is ordinary input.
TEST(CsharpExtract, BrokenFilesStillIndex) {
  const std::string strays[] = {"{", "\"", std::string(1, '\0')};
  std::vector<CorpusFile> files = corpus_files();
  ASSERT_FALSE(files.empty());
  for (const CorpusFile& file : files) {
    const std::string& whole = file.source;
    size_t line = 0;
    for (size_t cut = whole.find('\n'); cut != std::string::npos;
         cut = whole.find('\n', cut + 1), ++line) {
      EXPECT_TRUE(parse_single_file(whole.substr(0, cut + 1), "f.cs", "csharp")) << file.title;
      if (line % 4 != 0) continue;
      std::string broken = whole;
      broken.insert(cut, strays[(line / 4) % 3]);
      EXPECT_TRUE(parse_single_file(broken, "f.cs", "csharp")) << file.title << " line " << line;
    }
  }
}

TEST(CsharpExtract, CrlfLineEndingsAreFormattingOnlyForEveryEntity) {
  TempDir dir;
  for (const CorpusFile& file : corpus_files()) {
    std::string crlf;
    for (char c : file.source) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::string old_path = dir.write("old.cs", file.source);
    std::string new_path = dir.write("new.cs", crlf);
    Result<DiffResult> result = compute_file_diff(old_path, new_path, DiffOptions{});
    ASSERT_TRUE(result) << file.title << ": " << result.error();
    auto entities = parse_single_file(file.source, "f.cs", "csharp");
    ASSERT_TRUE(entities);
    EXPECT_EQ(result->diffs.size(), entities->size()) << file.title;
    for (const EntityDiff& diff : result->diffs) {
      EXPECT_EQ(diff.change, ChangeKind::FormattingOnly) << file.title << ": " << diff.name;
    }
  }
}

}  // namespace
