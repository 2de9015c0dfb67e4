// Rust extractor inputs that do not fit in the corpus: NUL bytes and invalid UTF-8, hostile
// macro nesting, and line ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/treesitter.h"

namespace {

// A parse error becomes a test failure carrying its message, and the caller then gets an empty
// list, so later checks fail on missing names rather than on a bad dereference.
std::vector<parser::SymbolEntry> extract_rust(const std::string& source) {
  auto symbols = parser::treesitter::parse_file(source, "rust", "test.rs");
  EXPECT_TRUE(symbols) << symbols.error();
  return symbols ? *symbols : std::vector<parser::SymbolEntry>{};
}

// Names in extraction order, used for comparing two runs and for printing in failure messages.
std::vector<std::string> names(const std::vector<parser::SymbolEntry>& symbols) {
  std::vector<std::string> found;
  for (const parser::SymbolEntry& symbol : symbols) found.push_back(symbol.name);
  return found;
}

bool has_name(const std::vector<parser::SymbolEntry>& symbols, const std::string& name) {
  for (const parser::SymbolEntry& symbol : symbols) {
    if (symbol.name == name) return true;
  }
  return false;
}

// Builds large hostile inputs by plain repetition; a count of zero gives an empty string.
std::string repeated(const std::string& piece, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += piece;
  return text;
}

TEST(RustExtract, BadBytesInAndAroundMacroArgumentsKeepTheGoodItems) {
  struct Case {
    const char* name;
    std::string source;
    std::vector<std::string> expected;
  };
  // The length arguments make these strings carry their NUL bytes, which the C-string constructor
  // would stop at. Only the listed names are checked, so names the extractor adds beyond them, or
  // a mangled name from a bad line, do not fail a case.
  const std::vector<Case> cases = {
      {"NUL bytes between items", std::string("fn a() {}\n\0\0\nfn b() {}\n", 23), {"a", "b"}},
      {"a NUL byte inside a macro argument spoils only that argument",
       std::string("m! { fn clean() {} }\nm! { fn inside() {} \0 }\n", 43), {"clean"}},
      {"invalid UTF-8 in a string of a macro argument",
       "m! { const S: &str = \"\xff\xfe\"; fn f() {} }\n", {"S", "f"}},
      {"invalid UTF-8 in a name is replaced, not dropped", "fn bad\xff() {}\nfn good() {}\n",
       {"good"}},
  };
  for (const Case& c : cases) {
    std::vector<parser::SymbolEntry> symbols = extract_rust(c.source);
    for (const std::string& name : c.expected) {
      EXPECT_TRUE(has_name(symbols, name)) << c.name << ": " << name << " not in "
                                           << testing::PrintToString(names(symbols));
    }
  }
}

// The test passes when each extraction returns at all; results are dropped, though extract_rust
// still fails the test on a parse error.
TEST(RustExtract, HostileMacroInputsEndWithoutFault) {
  const std::vector<std::string> sources = {
      repeated("m! { ", 20'000),                                     // never closed
      repeated("m!(", 500) + "fn f() {}" + repeated(")", 500),  // deeper than the walk goes
      repeated("m! { fn f() {} ", 2'000) + repeated("}", 1'000),     // half closed
      "m! { " + repeated("} { ", 10'000) + " }",                      // unbalanced inside
      repeated("quote! { #x fn #name() { #(#body)* } }\n", 5'000),   // not Rust
  };
  for (const std::string& source : sources) extract_rust(source);
}

// Nested arguments are parsed again at every level with the file's lines; the walk's depth limit
// ends deeper nesting, and real code never comes near the bound on re-parsed bytes.
TEST(RustExtract, NestedMacroArgumentsAreReadAtEveryLevel) {
  std::string body = repeated("fn small() {}\n", 1'000);
  std::string nested = repeated("wrap! {\n", 20) + body + repeated("}\n", 20);
  std::vector<parser::SymbolEntry> symbols = extract_rust(nested);
  ASSERT_EQ(symbols.size(), 1'000u);
  EXPECT_EQ(symbols.front().line_start, 21u);
  EXPECT_EQ(symbols.back().line_start, 1'020u);
}

TEST(RustExtract, CrlfLineEndsChangeNoNameOrLine) {
  // The use list, the generic impl head and the macro each span several lines, so a carriage
  // return before each newline must not shift any start or end line.
  std::string lf =
      "use std::{\n    io,\n    fs,\n};\nimpl<K, V> Map<\n    K,\n    V,\n> {\n"
      "    fn get(&self) {}\n}\nm! {\n    fn inside() {}\n}\n";
  std::string crlf;
  // Puts a carriage return before every newline and changes nothing else, so both texts have the
  // same number of lines.
  for (char c : lf) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  std::vector<parser::SymbolEntry> old_symbols = extract_rust(lf);
  std::vector<parser::SymbolEntry> new_symbols = extract_rust(crlf);
  // Names are compared in order first, so the index-by-index line checks below pair the same
  // symbol.
  ASSERT_EQ(names(old_symbols), names(new_symbols));
  ASSERT_EQ(old_symbols.size(), 4u);
  for (size_t i = 0; i < old_symbols.size(); ++i) {
    EXPECT_EQ(old_symbols[i].line_start, new_symbols[i].line_start) << old_symbols[i].name;
    EXPECT_EQ(old_symbols[i].line_end, new_symbols[i].line_end) << old_symbols[i].name;
  }
}

}  // namespace
