// Markers: decorators, annotations, attributes and Ruby declarations read from text lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index/meta.h"

namespace {

struct Case {
  const char* name;
  const char* language;
  const char* text;
  std::vector<std::string> expected;  // empty: no marker list at all
};

void check_all(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    auto markers = extract_markers(c->text, 1, 1000, c->language);
    // No markers must come back as a disengaged optional, not an engaged empty list; the "empty
    // derive" and "a lone prefix adds nothing" rows rely on this.
    if (c->expected.empty()) {
      EXPECT_FALSE(markers) << c->name;
    } else {
      // On failure ASSERT_TRUE returns from check_all, so the dereference below never touches an
      // empty optional, but the rest of that table is then skipped.
      ASSERT_TRUE(markers) << c->name;
      EXPECT_EQ(*markers, c->expected) << c->name;
    }
  }
}

// Prefix languages: a name ends at an opening parenthesis or a space, and blank lines are passed
// over but a Java comment line ends the scan. A C# bracket keeps its whole content as one marker,
// commas included.
TEST(ExtractMarkers, AnnotationLanguages) {
  const Case cases[] = {
      {"java annotations with a blank line between", "java",
       "@Override\n\n@Deprecated\npublic void f() {}\n", {"Override", "Deprecated"}},
      {"java comment line ends the scan", "java",
       "@Override\n// note\n@Deprecated\nvoid f() {}\n", {"Override"}},
      {"typescript class without decorator", "typescript", "class A {}\n", {}},
      {"decorator with arguments", "typescript",
       "@Component({ selector: 'x' })\nclass A {}\n", {"Component"}},
      {"tsx decorator", "tsx", "@observer\nclass A {}\n", {"observer"}},
      {"javascript decorator", "javascript", "  @bound  \nmethod() {}\n", {"bound"}},
      {"csharp attribute", "csharp", "[Route(\"items\")]\npublic void F() {}\n", {"Route"}},
      {"csharp attribute list is one marker", "csharp", "[Serializable, Obsolete]\nclass A {}\n",
       {"Serializable, Obsolete"}},
      {"a lone prefix adds nothing", "java", "@\n@ (x)\nvoid f() {}\n", {}},
      {"regression: an annotation on the declaration's line was named with the declaration",
       "java", "@Override public String toString() {\n", {"Override"}},
      {"regression: a csharp attribute before a member on one line", "csharp",
       "[Obsolete] Read = 1,\n", {"Obsolete"}},
      {"regression: an annotation type declaration is no annotation", "java",
       "@interface Audit {\n  String value();\n}\n", {}},
  };
  check_all(std::begin(cases), std::end(cases));
}

// Python comment lines are passed over and dotted names stay whole. The first def or class line
// ends the scan, so decorators inside a class body are not collected.
TEST(ExtractMarkers, Python) {
  const Case cases[] = {
      {"property", "python", "@property\ndef norm(self):\n    pass\n", {"property"}},
      {"dotted decorator with arguments", "python",
       "@app.route('/x')\n@login_required\ndef view():\n    pass\n",
       {"app.route", "login_required"}},
      {"comment lines are passed over", "python", "@a\n# note\n@b\ndef f():\n    pass\n",
       {"a", "b"}},
      {"the def line ends the scan", "python",
       "@outer\nclass A:\n    @inner\n    def f(self):\n        pass\n", {"outer"}},
      {"async def ends the scan", "python", "async def f():\n    @x\n    def g(): pass\n", {}},
      {"a lone at sign adds nothing", "python", "@\ndef f():\n    pass\n", {}},
  };
  check_all(std::begin(cases), std::end(cases));
}

// A derive gives one marker per listed trait, and any other attribute gives its name before the
// parenthesis; the inner #! form counts too. An empty derive gives no list at all.
TEST(ExtractMarkers, Rust) {
  const Case cases[] = {
      {"derive pieces and repr", "rust", "#[derive(Debug)]\n#[repr(C)]\nstruct S;\n",
       {"Debug", "repr"}},
      {"derive list", "rust", "#[derive(Debug, Clone, PartialEq)]\nstruct S;\n",
       {"Debug", "Clone", "PartialEq"}},
      {"cfg, test and inner attributes", "rust",
       "#[cfg(test)]\n#[test]\n#![allow(dead_code)]\nfn f() {}\n", {"cfg", "test", "allow"}},
      {"comments and blank lines are passed over", "rust",
       "#[inline]\n// why\n\n#[must_use]\nfn f() {}\n", {"inline", "must_use"}},
      {"a code line ends the scan", "rust", "fn f() {}\n#[test]\n", {}},
      {"empty derive", "rust", "#[derive()]\nstruct S;\n", {}},
  };
  check_all(std::begin(cases), std::end(cases));
}

// Ruby keyword lines count anywhere in the range, in line order. The keyword needs a space, colon
// or parenthesis and more text after it, and a longer word starting with it does not match.
TEST(ExtractMarkers, Ruby) {
  const Case cases[] = {
      {"associations and validations in line order", "ruby",
       "class Post\n  has_many :comments\n  validates :title\n  has_many :tags\nend\n",
       {"has_many", "validates", "has_many"}},
      {"validate and validates are told apart", "ruby",
       "validate :check\nvalidates :name\n", {"validate", "validates"}},
      {"a keyword alone on a line gives nothing", "ruby", "validates\n", {}},
      {"a colon right after the keyword counts", "ruby", "scope:foo\n", {"scope"}},
      {"a parenthesis right after the keyword counts", "ruby", "delegate(:x, to: :y)\n",
       {"delegate"}},
      {"a longer word is not the keyword", "ruby", "scoped :x\n", {}},
  };
  check_all(std::begin(cases), std::end(cases));
}

// Text in another language's marker form still gives nothing for these languages.
TEST(ExtractMarkers, LanguagesWithoutMarkers) {
  const Case cases[] = {
      {"go", "go", "@x\nfunc f() {}\n", {}},
      {"c", "c", "#[x]\nint f(void);\n", {}},
      {"cpp", "cpp", "[[nodiscard]]\nint f();\n", {}},
      {"json", "json", "@x\n", {}},
  };
  check_all(std::begin(cases), std::end(cases));
}

TEST(ExtractMarkers, RangeLimits) {
  std::string text = "@a\n@b\ndef f():\n    pass\n";
  EXPECT_EQ(extract_markers(text, 2, 4, "python"), std::vector<std::string>{"b"});
  EXPECT_EQ(extract_markers(text, 0, 1, "python"), std::vector<std::string>{"a"});
  EXPECT_FALSE(extract_markers(text, 5, 9, "python"));
  LineIndex index = build_line_index(text);
  EXPECT_EQ(extract_markers(text, index, 1, 4, "python"), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
