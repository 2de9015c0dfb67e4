// JSON text: string escapes, record layout, numbers and re-indenting.
#include <gtest/gtest.h>

#include "index/entity.h"
#include "base/json_writer.h"

namespace {

TEST(JsonWriter, StringEscapes) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"plain", "abc", "\"abc\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"named control characters", "\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {"other control characters", std::string("\x01\x1f\0", 3), "\"\\u0001\\u001f\\u0000\""},
      {"non-ASCII stays UTF-8", "\xC3\xA9t\xC3\xA9 \xE2\x8B\xAF", "\"\xC3\xA9t\xC3\xA9 \xE2\x8B\xAF\""},
      {"invalid UTF-8 becomes U+FFFD", "a\xFF" "b", "\"a\xEF\xBF\xBD" "b\""},
  };
  for (const Case& c : cases) {
    std::string out;
    append_json_string(out, c.input);
    // The case name is streamed into the failure message so a failing row can be identified inside
    // the loop.
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

TEST(JsonWriter, EntityKeysInFieldOrderWithoutAbsentOnes) {
  Entity e;
  e.file = "a.py";
  e.name = "f";
  e.kind = "function";
  e.line_start = 1;
  e.line_end = 2;
  e.struct_hash = "0123456789abcdef";
  // With only the required fields set, keys follow field order and absent optional fields are left
  // out entirely, not written as null.
  EXPECT_EQ(entities_to_json({e}),
            "[{\"file\":\"a.py\",\"name\":\"f\",\"kind\":\"function\",\"line_start\":1,"
            "\"line_end\":2,\"struct_hash\":\"0123456789abcdef\"}]");
  e.meta = std::vector<std::string>{"property", "x.setter"};
  e.visibility = "public";
  e.sig_hash = "s";
  // The optional keys come out in a fixed order (meta, sig_hash, struct_hash, visibility), not in
  // the order they were assigned above.
  EXPECT_EQ(entities_to_json({e}),
            "[{\"file\":\"a.py\",\"name\":\"f\",\"kind\":\"function\",\"line_start\":1,"
            "\"line_end\":2,\"meta\":[\"property\",\"x.setter\"],\"sig_hash\":\"s\","
            "\"struct_hash\":\"0123456789abcdef\",\"visibility\":\"public\"}]");
}

TEST(JsonWriter, NumbersAndPrettyPrinting) {
  JsonWriter w;
  w.begin_object();
  w.key("c");
  w.number(1.0);
  w.key("d");
  w.number(0.8);
  w.key("e");
  w.begin_array();
  w.end_array();
  w.field("s", "a,{\"b\":[1]}");
  w.end_object();
  // A whole double keeps its ".0", and the commas and brackets inside the string value are escaped
  // text, not structure.
  EXPECT_EQ(w.out, "{\"c\":1.0,\"d\":0.8,\"e\":[],\"s\":\"a,{\\\"b\\\":[1]}\"}");
  // Pretty printing indents by two spaces, puts ": " after keys, keeps an empty array as "[]" on
  // one line and adds no breaks inside the string.
  EXPECT_EQ(pretty_print_json(w.out),
            "{\n  \"c\": 1.0,\n  \"d\": 0.8,\n  \"e\": [],\n  \"s\": \"a,{\\\"b\\\":[1]}\"\n}");
}

// The command line indents its output as it streams, so a cut may fall anywhere: inside a
// string, after a backslash, between a bracket and the bracket that closes it empty.
TEST(JsonWriter, IndentingInPiecesMatchesTheWholeText) {
  struct Case {
    const char* name;
    const char* compact;
  };
  const Case cases[] = {
      {"nested", "{\"a\":[1,{\"b\":{}},[]],\"c\":{\"d\":[[],[2]]}}"},
      {"escapes", "[\"x\\\"]\",\"\\\\\",\"{[,:]}\",\"\\u00e9\"]"},
      {"empty at the end", "{\"a\":[]}"},
      {"open bracket last", "[["},
  };
  for (const Case& c : cases) {
    std::string_view text = c.compact;
    std::string whole = pretty_print_json(text);
    // Every pair of cut positions is tried, including 0 and text.size(), so some pieces are empty.
    for (size_t cut = 0; cut <= text.size(); ++cut) {
      for (size_t second_cut = cut; second_cut <= text.size(); ++second_cut) {
        // A fresh indenter for each split, since its state carries over from one piece to the
        // next.
        JsonIndenter state;
        std::string out;
        indent_json_piece(state, text.substr(0, cut), out);
        indent_json_piece(state, text.substr(cut, second_cut - cut), out);
        indent_json_piece(state, text.substr(second_cut), out);
        // Flushes what the state still holds, such as an opening bracket whose closer has not been
        // seen yet, as in "[[".
        finish_json_indent(state, out);
        ASSERT_EQ(out, whole) << c.name << " cut at " << cut << " and " << second_cut;
      }
    }
  }
  EXPECT_EQ(pretty_print_json("{\"a\":[]}"), "{\n  \"a\": []\n}");
}

}  // namespace
