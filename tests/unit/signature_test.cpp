// Signatures of declarations read from text lines, brace and Python families.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "index/signature.h"

namespace {

// One table row: start and end are one-based lines of text that bound the declaration, signature
// is the expected head or nullopt when there is none, and body_start is the expected first line of
// the body.
struct Case {
  const char* name;
  const char* language;
  const char* text;
  uint32_t start, end;
  std::optional<std::string> signature;
  uint32_t body_start;
};

// Both fields are compared and each message carries the case name, so a failing row of a table is
// identified.
void check(const Case& c) {
  Signature result = extract_signature(c.text, c.start, c.end, c.language);
  EXPECT_EQ(result.text, c.signature) << c.name;
  EXPECT_EQ(result.body_start, c.body_start) << c.name;
}

TEST(ExtractSignature, BraceFamily) {
  const Case cases[] = {
      {"rust function head", "rust", "pub fn add(a: i32, b: i32) -> i32 {\n    a + b\n}\n", 1, 3,
       "pub fn add(a: i32, b: i32) -> i32", 2},
      {"C head over four lines", "c", "int f(\nint a,\nint b\n) {\n  return a;\n}\n", 1, 6,
       "int f(int a, int b)", 5},
      {"trailing comma before the parenthesis", "javascript", "foo(a, b,\n) {\n}\n", 1, 3,
       "foo(a, b)", 3},
      {"one-line body starts after the last line", "rust", "fn f() { 1 }\n", 1, 1, "fn f()", 2},
      {"type alias without a brace is all signature", "typescript", "type Id = string;\n", 1, 1,
       "type Id = string;", 2},
      {"java annotation line is skipped", "java",
       "@Override\npublic String toString() {\n  return \"\";\n}\n", 1, 4,
       "public String toString()", 3},
      {"rust attributes are skipped", "rust", "#[inline]\n#![allow(x)]\nfn f() {\n}\n", 1, 4,
       "fn f()", 4},
      {"C has no decorator prefix", "c", "@x\nint f() {\n}\n", 1, 3, "@x int f()", 3},
      {"a line opening with a brace gives no signature", "go", "{\n}\n", 1, 2, std::nullopt, 2},
      {"spaces inside parentheses are dropped", "cpp", "void f( int a ,\n  int b\n ) {}\n", 1,
       3, "void f(int a , int b)", 4},
      {"trailing commas are removed", "go", "var (a,\n", 1, 1, "var (a", 2},
      {"only decorators", "typescript", "@Input()\n@Output()\n", 1, 2, std::nullopt, 3},
      {"regression: a head behind its annotation was taken from the body", "java",
       "@Override public String toString() {\n    return \"a\";\n}\n", 1, 3,
       "public String toString()", 2},
      {"annotations with arguments before the head on one line", "typescript",
       "@Input('x') @Optional() label: string;\n", 1, 1, "label: string;", 2},
      {"an annotation type declaration is its own head", "java",
       "@interface Audit {\n  String value();\n}\n", 1, 3, "@interface Audit", 2},
      {"start past the text", "rust", "fn f() {}\n", 4, 6, std::nullopt, 7},
      {"start zero", "rust", "fn f() {}\n", 0, 1, std::nullopt, 2},
      {"end past the text is cut to the last line", "go", "func f()\n", 1, 9, "func f()", 2},
      {"carriage returns are not part of the text", "csharp", "void F()\r\n{\r\n}\r\n", 1, 3,
       "void F()", 3},
  };
  for (const Case& c : cases) check(c);
}

TEST(ExtractSignature, PythonFamily) {
  const Case cases[] = {
      {"class line", "python", "class Point(Base):\n    pass\n", 1, 2, "class Point(Base):", 2},
      {"dict assignment is no signature", "python", "x = {'a': 1}\n", 1, 1, std::nullopt, 2},
      {"one-line body stays on its line", "python", "def f(): return 1\n", 1, 1, "def f():", 1},
      {"decorators are skipped", "python", "@property\ndef norm(self):\n    return 1\n", 1, 3,
       "def norm(self):", 3},
      {"async def", "python", "async def run(self) -> None:\n    pass\n", 1, 2,
       "async def run(self) -> None:", 2},
      {"regression: parameters over lines were cut at an annotation", "python",
       "def f(a,\n      b: int):\n    pass\n", 1, 3, "def f(a, b: int):", 3},
      {"colons inside brackets are not a cut", "python",
       "def f(a: int) -> dict[str, int]:\n    pass\n", 1, 2,
       "def f(a: int) -> dict[str, int]:", 2},
      {"the depth carries over the lines of the head", "python",
       "def f(a: int,\n      b: int) -> dict[str, int]:\n    pass\n", 1, 3,
       "def f(a: int, b: int) -> dict[str, int]:", 3},
      {"regression: a formatter's head took the docstring up to its first colon", "python",
       "def send(\n    self, request,\n):\n    \"\"\"Send it.\n\n    :param request: what\n    \"\"\"\n"
       "    return request\n",
       1, 8, "def send( self, request, ):", 4},
      {"colons in strings and comments of the head are not its end", "python",
       "def split(text, sep=\":\",  # sep: the cut\n          parts='a:b'):\n    pass\n", 1, 3,
       "def split(text, sep=\":\", # sep: the cut parts='a:b'):", 3},
      {"one-line body after the first colon", "python", "def f(): return {'a': 1}\n", 1, 1,
       "def f():", 1},
      {"annotated assignment has a body on its line", "python", "count: int = 0\n", 1, 1,
       std::nullopt, 1},
      {"assignment without colon", "python", "TIMEOUT = 30\n", 1, 1, std::nullopt, 2},
      {"a blank line ends the decorator skip", "python", "@cached\n\ndef f():\n    pass\n", 1, 4,
       "def f():", 4},
  };
  for (const Case& c : cases) check(c);
}

TEST(ExtractSignature, OtherLanguagesHaveNone) {
  // In these cases the language gives no signature, and body_start is end + 1.
  const Case cases[] = {
      {"ruby method", "ruby", "def run\n  1\nend\n", 1, 3, std::nullopt, 4},
      {"markdown", "markdown", "# Title\n", 1, 1, std::nullopt, 2},
      {"unknown", "cobol", "x {\n", 1, 1, std::nullopt, 2},
  };
  for (const Case& c : cases) check(c);
}

TEST(ExtractSignature, LineIndexOverloadAgrees) {
  std::string text = "fn a() {\n}\nfn b(x: u8) {\n}\n";
  LineIndex index = build_line_index(text);
  Signature with_index = extract_signature(text, index, 3, 4, "rust");
  Signature without = extract_signature(text, 3, 4, "rust");
  EXPECT_EQ(with_index.text, without.text);
  EXPECT_EQ(with_index.body_start, without.body_start);
  EXPECT_EQ(with_index.text, "fn b(x: u8)");
}

}  // namespace
