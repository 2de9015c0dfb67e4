// Fingerprints, line conventions and the body filter.
#include <gtest/gtest.h>

#include "index/hasher.h"

namespace {

// These are fixed 16-hex-digit outputs. For "abc", struct_hash gives the same value as
// fingerprint, so it adds nothing to that text before hashing.
TEST(Fingerprint, KnownVectors) {
  EXPECT_EQ(fingerprint(""), "af1349b9f5f9a1a6");
  EXPECT_EQ(fingerprint("abc"), "6437b3ac38465133");
  EXPECT_EQ(struct_hash("abc"), "6437b3ac38465133");
}

// Lines are 1-based and inclusive, and are split on "\n" only, so "\r" stays in the slice.
TEST(ExtractRawBytes, SplitLineRules) {
  struct Case {
    const char* name;
    const char* text;
    uint32_t start, end;
    const char* expected;
  };
  // When the start line is never found, the slice begins at offset 0 and still stops after the end
  // line. The start is never found when it is zero, past the text, or after the end. For example,
  // start 3 and end 2 on "a\nb\nc" gives "a\nb".
  const Case cases[] = {
      {"middle lines", "a\nb\nc\nd", 2, 3, "b\nc"},
      {"last line without newline", "a\nb", 2, 3, "b"},
      {"carriage return stays", "a\r\nb\r\nc", 1, 2, "a\r\nb\r"},
      {"trailing newline makes an empty last line", "a\n", 2, 2, ""},
      {"start never reached begins at 0", "a\nb", 5, 6, "a\nb"},
      {"end past the text runs to its end", "a\nb\nc", 2, 9, "b\nc"},
      {"start zero begins at 0", "a\nb\nc", 0, 2, "a\nb"},
      {"start after end is never reached", "a\nb\nc", 3, 2, "a\nb"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extract_raw_bytes(c.text, c.start, c.end), c.expected) << c.name;
  }
}

TEST(LineIndex, TextLines) {
  // A trailing "\n" adds no text line here, yet "a\n\n" counts two. Compare extract_raw_bytes,
  // which treats the text after a final "\n" as an empty line.
  EXPECT_EQ(build_line_index("").text_line_count, 0u);
  EXPECT_EQ(build_line_index("a").text_line_count, 1u);
  EXPECT_EQ(build_line_index("a\n").text_line_count, 1u);
  EXPECT_EQ(build_line_index("a\n\n").text_line_count, 2u);
  std::string text = "x\r\ny";
  LineIndex index = build_line_index(text);
  // text_line drops the "\r" of a CRLF ending.
  EXPECT_EQ(text_line(text, index, 1), "x");
  EXPECT_EQ(line_of_offset(index, 0), 1u);
  EXPECT_EQ(line_of_offset(index, 2), 1u);  // the "\n" belongs to the line it ends
  EXPECT_EQ(line_of_offset(index, 3), 2u);
}

TEST(BodyHash, RangeAndEmptyBodies) {
  std::string text = "def f():\n    # note\n\n    return 1\n";
  EXPECT_FALSE(body_hash(text, 5, 4));
  EXPECT_EQ(body_hash(text, 4, 4), fingerprint("return 1"));
  EXPECT_EQ(body_hash(text, 2, 4), fingerprint("return 1"));
  // A body of only comments and blank lines yields no hash rather than the fingerprint of empty
  // text.
  EXPECT_FALSE(body_hash("    # only\n\n    // comments\n", 1, 3));
}

TEST(BodyHash, CommentAndWhitespaceRules) {
  struct Case {
    const char* name;
    const char* text;
    const char* kept;  // the normalised lines expected to be hashed
  };
  const Case cases[] = {
      {"indentation and inner spacing normalised", "  a  =   1\n\tb\n", "a = 1\nb"},
      {"comment prefixes dropped", "// x\n# y\n/* z\n * w\n*/\nkeep\n", "keep"},
      {"preprocessor, attribute and dereference lines look like comments",
       "#include <x>\n#[test]\n*p = 0;\nq\n", "q"},
      {"lone # and * dropped, trailing comment kept", "#\n*\nx = 1  # c\n", "x = 1 # c"},
      {"one-line docstring does not open", "\"\"\"Summary.\"\"\"\nreturn 1\n", "return 1"},
      {"docstring block dropped", "'''\nText\n'''\nreturn 2\n", "return 2"},
      {"either quote kind closes", "\"\"\"\nText\n'''\nreturn 3\n", "return 3"},
      // Regression: a docstring closing on its last text line swallowed the rest of the body.
      {"docstring closed at the end of a text line", "\"\"\"Summary.\n\nDetails.\"\"\"\nreturn 4\n",
       "return 4"},
      {"bare triple quote alone is a comment line", "x\n\"\"\"\n", "x"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    uint32_t lines = static_cast<uint32_t>(build_line_index(text).text_line_count);
    EXPECT_EQ(body_hash(text, 1, lines), fingerprint(c.kept)) << c.name;
  }
}

TEST(BodyHash, LineEndingsAndCommentsDoNotMatter) {
  std::string unix_text = "fn f() {\n    let x = 1;\n}\n";
  std::string windows_text = "fn f() {\r\n    let x = 1;\r\n}\r\n";
  // Raw bytes keep "\r", so struct_hash tells the CRLF copy apart. body_hash does not.
  EXPECT_NE(struct_hash(extract_raw_bytes(unix_text, 1, 3)),
            struct_hash(extract_raw_bytes(windows_text, 1, 3)));
  EXPECT_EQ(body_hash(unix_text, 2, 3), body_hash(windows_text, 2, 3));
  std::string commented = "fn f() {\n  // why\n      let   x = 1;\n}\n";
  EXPECT_EQ(body_hash(unix_text, 2, 3), body_hash(commented, 2, 4));
}

TEST(BodyHashRaw, KeepsCommentsDropsBlankLines) {
  // Each line is trimmed and blank lines are dropped, but the "#" line is kept.
  EXPECT_EQ(body_hash_raw("  # a  \n\n b\n", 1, 3), fingerprint("# a\nb"));
  EXPECT_FALSE(body_hash_raw("\n  \n", 1, 2));
  EXPECT_FALSE(body_hash_raw("a", 2, 1));
}

TEST(SigHash, NormalisesWhitespace) {
  EXPECT_FALSE(sig_hash(std::nullopt));
  // An all-whitespace signature hashes as empty text, while a missing signature gives no hash.
  // Runs of whitespace, newlines included, collapse to one space.
  EXPECT_EQ(sig_hash(std::string("  ")), fingerprint(""));
  EXPECT_EQ(sig_hash(std::string("fn  f(a,\n b)")), fingerprint("fn f(a, b)"));
  // U+00A0 and U+3000 are whitespace too.
  EXPECT_EQ(sig_hash(std::string("fn\xC2\xA0" "f\xE3\x80\x80()")), fingerprint("fn f ()"));
}

}  // namespace
