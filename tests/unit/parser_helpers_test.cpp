// Extractor helpers, the language registry and the syntax-tree driver.
#include <gtest/gtest.h>

#include <string>

#include "parser/helpers.h"
#include "parser/languages.h"
#include "parser/treesitter.h"

namespace {

using parser::LineRange;

// Each row pins whether strip_string_quotes unwraps a literal or returns it unchanged, and every
// failure message carries the row's name.
TEST(StripQuotes, StringLiterals) {
  struct Case {
    const char* name;
    const char* literal;
    const char* expected;
  };
  // Only the lowercase prefixes r, r#, b and f are unwrapped; u, rb and capital B leave the
  // literal whole. A bare run of three quotes is too short for the triple rule, so the plain-quote
  // rule drops its outer pair and keeps the middle quote. A lone quote, empty input and unmatched
  // quotes come back as given.
  const Case cases[] = {
      {"triple double quotes", "\"\"\"doc\"\"\"", "doc"},
      {"triple single quotes", "'''doc'''", "doc"},
      {"single quotes", "'x'", "x"},
      {"double quotes", "\"x\"", "x"},
      {"backticks", "`cmd`", "cmd"},
      {"raw string", "r\"a\\b\"", "a\\b"},
      {"raw string with hashes", "r#\"a\"#", "a\""},
      {"byte string", "b'xyz'", "xyz"},
      {"formatted string", "f\"v={v}\"", "v={v}"},
      {"unicode prefix is not recognised", "u'x'", "u'x'"},
      {"rb prefix is not recognised", "rb'x'", "rb'x'"},
      {"capital prefix is not recognised", "B'x'", "B'x'"},
      {"three quotes are too short for the triple rule", "\"\"\"", "\""},
      {"lone quote", "'", "'"},
      {"empty", "", ""},
      {"mismatched quotes", "'x\"", "'x\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parser::strip_string_quotes(c.literal), c.expected) << c.name;
  }
  // strip_simple_quotes turns an empty quoted pair into an empty string and returns unquoted text
  // as it is.
  EXPECT_EQ(parser::strip_simple_quotes("\"\""), "");
  EXPECT_EQ(parser::strip_simple_quotes("plain"), "plain");
}

TEST(NodeLineRange, EndingAtColumnZeroDoesNotClaimTheNextLine) {
  auto range = [](uint32_t start_row, uint32_t end_row, uint32_t end_column) {
    return parser::line_range_of_points(TSPoint{start_row, 0}, TSPoint{end_row, end_column});
  };
  LineRange at_column_zero = range(3, 5, 0);
  EXPECT_EQ(at_column_zero.line_start, 4u);
  EXPECT_EQ(at_column_zero.line_end, 5u);
  EXPECT_EQ(range(3, 5, 1).line_end, 6u);
  LineRange one_row = range(7, 7, 0);
  EXPECT_EQ(one_row.line_start, 8u);
  EXPECT_EQ(one_row.line_end, 8u);
}

// Byte 0xFF cannot start any UTF-8 sequence, so node_text writes U+FFFD (EF BF BD) in its place
// and keeps the bytes around it. The trailing newline lies outside the statement node.
TEST(NodeText, InvalidUtf8BecomesReplacementCharacter) {
  std::string source = "name = 'a\xff" "b'\n";
  auto tree = parser::treesitter::parse_tree(source, "python", "bad.py");
  ASSERT_TRUE(tree);
  TSNode statement = ts_node_named_child(ts_tree_root_node(tree->get()), 0);
  EXPECT_EQ(parser::node_text(statement, source), "name = 'a\xEF\xBF\xBD" "b'");
  // A node whose bytes lie outside the text (a text shorter than the tree's) reads as empty.
  EXPECT_EQ(parser::node_text(statement, "name"), "");
}

// Capitals outside ASCII count, including letter-number forms such as Roman numerals. Small
// letters, sharp s, an uncased ideograph and a digit do not count.
TEST(UnicodeUppercase, CapitalsAndSmallLetters) {
  EXPECT_TRUE(parser::is_unicode_uppercase(U'Ä'));
  EXPECT_TRUE(parser::is_unicode_uppercase(U'Ω'));
  EXPECT_TRUE(parser::is_unicode_uppercase(U'Ж'));
  EXPECT_TRUE(parser::is_unicode_uppercase(U'Ā'));
  EXPECT_TRUE(parser::is_unicode_uppercase(U'Ⅻ'));  // Roman numerals count as capitals
  EXPECT_FALSE(parser::is_unicode_uppercase(U'ā'));
  EXPECT_FALSE(parser::is_unicode_uppercase(U'ж'));
  EXPECT_FALSE(parser::is_unicode_uppercase(U'ß'));
  EXPECT_FALSE(parser::is_unicode_uppercase(U'中'));
  EXPECT_FALSE(parser::is_unicode_uppercase(U'7'));
}

// Regression: overlong forms, surrogates and five-byte leads were decoded into code points (an
// overlong "A" read as a capital) instead of giving U+FFFD.
TEST(NextCodePoint, InvalidSequencesGiveReplacementAndMoveOneByte) {
  struct Case {
    const char* name;
    std::string bytes;
    char32_t expected;
    size_t length;
  };
  // A valid sequence advances pos by its full length. Each rejected lead gives U+FFFD and a
  // one-byte step, so a caller resumes at the next byte. For example, ED A0 80 encodes the
  // surrogate U+D800 and F4 90 80 80 lies past U+10FFFF.
  const Case cases[] = {
      {"ascii", "A", U'A', 1},
      {"two bytes", "\xC3\x84", U'Ä', 2},
      {"four bytes", "\xF0\x90\x90\x80", 0x10400, 4},
      {"overlong A", "\xC1\x81", 0xFFFD, 1},
      {"overlong three bytes", "\xE0\x81\x81", 0xFFFD, 1},
      {"surrogate", "\xED\xA0\x80", 0xFFFD, 1},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", 0xFFFD, 1},
      {"five-byte lead", "\xF8\x90\x90\x80", 0xFFFD, 1},
      {"lone continuation", "\x80", 0xFFFD, 1},
      {"truncated", "\xE2\x80", 0xFFFD, 1},
  };
  for (const Case& c : cases) {
    // next_code_point takes pos by reference and leaves it just past the bytes it consumed.
    size_t pos = 0;
    EXPECT_EQ(parser::next_code_point(c.bytes, pos), c.expected) << c.name;
    EXPECT_EQ(pos, c.length) << c.name;
  }
}

// Matching is case-sensitive, so PY is unknown. The extension h maps to c, while hh, h++ and hxx
// map to cpp, yet c++ is unknown. Markdown, html and component formats are detected even though
// some of them have no grammar.
TEST(DetectLanguage, ExtensionTable) {
  struct Case {
    const char* extension;
    const char* expected;  // nullptr: not recognised
  };
  const Case cases[] = {
      {"py", "python"},   {"pyi", "python"},     {"pyw", "python"},   {"PY", nullptr},
      {"rs", "rust"},     {"jsx", "javascript"}, {"cjs", "javascript"}, {"mts", "typescript"},
      {"tsx", "tsx"},     {"go", "go"},          {"java", "java"},    {"h", "c"},
      {"c", "c"},         {"hh", "cpp"},         {"h++", "cpp"},      {"c++", nullptr},
      {"hxx", "cpp"},     {"cs", "csharp"},      {"rake", "ruby"},    {"gemspec", "ruby"},
      {"md", "markdown"}, {"htm", "html"},       {"vue", "vue"},      {"svelte", "svelte"},
      {"astro", "astro"}, {"json", nullptr},     {"", nullptr},
  };
  for (const Case& c : cases) {
    auto language = parser::languages::detect_language(c.extension);
    if (c.expected) {
      ASSERT_TRUE(language) << c.extension;
      EXPECT_EQ(*language, c.expected) << c.extension;
    } else {
      EXPECT_FALSE(language) << c.extension;
    }
  }
}

// For each grammar, the snippet must resolve, parse without error nodes and pass through symbol
// extraction.
TEST(GetLanguage, EveryGrammarParsesASnippet) {
  struct Case {
    const char* language;
    const char* source;
  };
  const Case cases[] = {
      {"python", "def f():\n    return 1\n"},
      {"rust", "fn f() -> i32 { 1 }\n"},
      {"javascript", "function f() { return 1; }\n"},
      {"typescript", "function f(): number { return 1; }\n"},
      {"tsx", "const f = () => <div>{1}</div>;\n"},
      {"go", "package main\nfunc f() int { return 1 }\n"},
      {"java", "class A { int f() { return 1; } }\n"},
      {"c", "int f(void) { return 1; }\n"},
      {"cpp", "template <typename T> T f() { return T(); }\n"},
      {"csharp", "class A { int F() { return 1; } }\n"},
      {"ruby", "def f\n  1\nend\n"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(parser::languages::get_language(c.language)) << c.language;
    auto tree = parser::treesitter::parse_tree(c.source, c.language, "snippet");
    // The streamed error() is read only when the assertion fails, that is, when the Result holds
    // an error rather than a tree.
    ASSERT_TRUE(tree) << c.language << ": " << tree.error();
    // ts_node_has_error on the root reports syntax errors anywhere beneath it, so one check covers
    // the whole snippet.
    EXPECT_FALSE(ts_node_has_error(ts_tree_root_node(tree->get()))) << c.language;
    auto symbols = parser::treesitter::parse_file(c.source, c.language, "snippet");
    EXPECT_TRUE(symbols) << c.language;
  }
}

// Detected languages such as markdown and vue fail the same way as unknown and empty names. The
// message is the fixed prefix plus the name as passed.
TEST(GetLanguage, LanguagesWithoutGrammar) {
  for (const char* language : {"markdown", "json", "vue", "cobol", ""}) {
    auto grammar = parser::languages::get_language(language);
    ASSERT_FALSE(grammar) << language;
    EXPECT_EQ(grammar.error(), "unsupported language: " + std::string(language));
  }
  auto symbols = parser::treesitter::parse_file("x", "cobol", "a.cob");
  ASSERT_FALSE(symbols);
  EXPECT_EQ(symbols.error(), "unsupported language: cobol");
}

// parse_file still yields symbols for these formats, taken from the function inside the script
// element, even though get_language rejects vue.
TEST(ParseFile, ComponentFilesYieldTheirScriptSymbols) {
  for (const char* language : {"vue", "svelte", "astro", "html"}) {
    auto symbols = parser::treesitter::parse_file("<script>function f() {}</script>", language,
                                                  "page");
    ASSERT_TRUE(symbols) << language;
    ASSERT_EQ(symbols->size(), 1u) << language;
    EXPECT_EQ((*symbols)[0].name, "f") << language;
  }
}

}  // namespace
