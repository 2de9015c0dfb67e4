// Python extractor limits that do not fit in the corpus: walk depth on generated sources.
#include <gtest/gtest.h>

#include <string>

#include "parser/treesitter.h"

namespace {

std::vector<parser::SymbolEntry> extract_python(const std::string& source) {
  auto symbols = parser::treesitter::parse_file(source, "python", "deep.py");
  EXPECT_TRUE(symbols) << symbols.error();
  return symbols ? *symbols : std::vector<parser::SymbolEntry>{};
}

// Each nested def is one walk level below the one that holds it, the first at level 1.
TEST(PythonExtract, DefinitionsBelowTheDepthLimitAreNotExtracted) {
  std::string source;
  for (int level = 0; level < 170; ++level) {
    source += std::string(level, ' ') + "def f" + std::to_string(level) + "():\n";
  }
  source += std::string(170, ' ') + "pass\n";
  std::vector<parser::SymbolEntry> symbols = extract_python(source);
  ASSERT_EQ(symbols.size(), 150u);
  EXPECT_EQ(symbols.front().kind, "function");
  EXPECT_EQ(symbols.back().name.substr(symbols.back().name.rfind('.') + 1), "f149");
  EXPECT_EQ(symbols.back().kind, "method");
}

// Deep expressions, valid or broken, neither overflow the stack nor hide the statements after
// them.
TEST(PythonExtract, DeepExpressionsKeepLaterStatements) {
  std::string source = "x = " + std::string(50'000, '(') + "1" + std::string(50'000, ')') +
                       "\nTAIL = 2\n";
  std::vector<parser::SymbolEntry> symbols = extract_python(source);
  ASSERT_EQ(symbols.size(), 2u);
  EXPECT_EQ(symbols[1].name, "TAIL");
  EXPECT_EQ(symbols[1].kind, "constant");

  // A syntax error deep inside: the walk follows the error down to the depth limit only.
  std::string broken = "x = " + std::string(100'000, '(') + "1 +" + std::string(100'000, ')') +
                       "\ndef after():\n    pass\n";
  symbols = extract_python(broken);
  ASSERT_EQ(symbols.size(), 2u);
  EXPECT_EQ(symbols[1].name, "after");
}

}  // namespace
