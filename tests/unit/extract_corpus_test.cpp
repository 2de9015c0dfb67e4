// Extractor corpus: every tests/extract/<language>.txt holds cases of source and the symbols
// the language's extractor must find in it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "parser/treesitter.h"

namespace {

// One case from a corpus file. `source` holds each source line with "\n" appended. `expected`
// holds the non-blank lines after "---", in file order.
struct CorpusCase {
  std::string title;
  std::string source;
  std::vector<std::string> expected;
};

// "=== title" opens a case, "---" ends its source; lines before the first case are comments.
std::vector<CorpusCase> read_corpus(const std::filesystem::path& path) {
  // Binary mode means no line-end translation, so a "\r" before "\n" stays part of the line that
  // getline returns.
  std::ifstream in(path, std::ios::binary);
  std::vector<CorpusCase> cases;
  bool in_source = false;
  std::string line;
  while (std::getline(in, line)) {
    // `rfind(..., 0) == 0` is a prefix test, and the space after "===" is required. The title is
    // everything after those four characters.
    if (line.rfind("=== ", 0) == 0) {
      cases.push_back(CorpusCase{line.substr(4), "", {}});
      in_source = true;
    } else if (cases.empty()) {
      continue;
    } else if (in_source && line == "---") {
      in_source = false;
    } else if (in_source) {
      // Every source line gets "\n" back, even the last one, so the source handed to the parser
      // always ends with a newline.
      cases.back().source += line + "\n";
    } else if (!line.empty()) {
      cases.back().expected.push_back(line);
    }
  }
  return cases;
}

// One symbol as a corpus line: `method Worker.run parent=Worker public 3-5`.
std::string describe(const parser::SymbolEntry& symbol) {
  std::ostringstream out;
  // Parent and visibility appear only when set, so a symbol without them reads `kind name
  // start-end`.
  out << symbol.kind << ' ' << symbol.name;
  if (symbol.parent) out << " parent=" << *symbol.parent;
  if (symbol.visibility) out << ' ' << *symbol.visibility;
  out << ' ' << symbol.line_start << '-' << symbol.line_end;
  return out.str();
}

// Each line ends in "\n", so a missing, extra or reordered symbol shows up as a line-level
// difference in the failure message.
std::string join_lines(const std::vector<std::string>& lines) {
  std::string joined;
  for (const std::string& line : lines) joined += line + "\n";
  return joined;
}

TEST(ExtractCorpus, EveryLanguageFile) {
  std::filesystem::path dir = std::filesystem::path(QUARN_TEST_DATA_DIR) / "extract";
  int files = 0;
  for (const auto& file : std::filesystem::directory_iterator(dir)) {
    if (file.path().extension() != ".txt") continue;
    ++files;
    std::string language = file.path().stem().string();
    std::vector<CorpusCase> cases = read_corpus(file.path());
    // A file without any "=== " line yields no cases and fails here, but the remaining files are
    // still checked.
    EXPECT_FALSE(cases.empty()) << file.path();
    for (const CorpusCase& c : cases) {
      auto symbols = parser::treesitter::parse_file(c.source, language, "corpus");
      // ASSERT stops the whole test on the first parse error, so the files after it go unchecked.
      ASSERT_TRUE(symbols) << language << ": " << c.title << ": " << symbols.error();
      std::vector<std::string> actual;
      for (const parser::SymbolEntry& symbol : *symbols) actual.push_back(describe(symbol));
      EXPECT_EQ(join_lines(actual), join_lines(c.expected)) << language << ": " << c.title;
    }
  }
  // Catches a corpus directory that has no .txt files, which would otherwise pass without checking
  // anything.
  EXPECT_GT(files, 0);
}

}  // namespace
