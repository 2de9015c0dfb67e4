// JSON indexing: structure, line finding, labels, derived keys, normalisation and bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "index/hasher.h"
#include "documents/json_index.h"

namespace {

std::vector<Entity> index_ok(const std::string& text) {
  // All documents are indexed under the path "doc.json".
  Result<std::vector<Entity>> r = parse_json_file(text, "doc.json");
  EXPECT_TRUE(r) << (r ? "" : r.error());
  return r ? *r : std::vector<Entity>{};
}

std::string describe(const Entity& e) {
  // One compact line per entity: kind, name, optional parent, line range, optional signature, and
  // "derived" whenever meta is present.
  std::string out = e.kind + " " + e.name;
  if (e.parent) out += " parent=" + *e.parent;
  out += " " + std::to_string(e.line_start) + "-" + std::to_string(e.line_end);
  if (e.sig) out += " sig=" + *e.sig;
  if (e.meta) out += " derived";
  return out;
}

std::vector<std::string> describe_all(const std::string& text) {
  std::vector<std::string> out;
  for (const Entity& e : index_ok(text)) out.push_back(describe(e));
  return out;
}

TEST(JsonIndex, MembersElementsLabelsAndLines) {
  std::string text =
      "{\n"
      "  \"a\": {\n"
      "    \"b\": 1\n"
      "  },\n"
      "  \"items\": [\n"
      "    {\"name\": \"alpha\"},\n"
      "    {\"name\": \"beta\"},\n"
      "    3\n"
      "  ],\n"
      "  \"_cache\": {\"k\": [1]},\n"
      "  \"s\": \"x}]\\\"y\", \"t\": null\n"
      "}\n";
  // Array elements are named by their "name" label or by index. The sig of an element is the array
  // name with its index. The escaped quote and "}]" inside the string of s do not disturb line
  // finding.
  std::vector<std::string> expected = {
      "object a 2-4 sig=\"a\": object",
      "property b parent=a 3-3 sig=\"b\": number",
      "array items 5-9 sig=\"items\": array",
      "object alpha parent=items 6-6 sig=items[0]",
      "property name parent=alpha 6-6 sig=\"name\": string",
      "object beta parent=items 7-7 sig=items[1]",
      "property name parent=beta 7-7 sig=\"name\": string",
      "element [2] parent=items 8-8 sig=items[2]",
      "object _cache 10-10 sig=\"_cache\": object derived",
      "array k parent=_cache 10-10 sig=\"k\": array derived",
      "element [0] parent=k 10-10 sig=k[0] derived",
      "property s 11-11 sig=\"s\": string",
      "property t 11-11 sig=\"t\": null",
  };
  EXPECT_EQ(describe_all(text), expected);
}

TEST(JsonIndex, LabelKeyChoice) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string> element_names;
  };
  const Case cases[] = {
      {"several members: first of id, key, name, text, type with a string",
       "{\"l\": [\n{\"id\": 1, \"name\": \"n1\"},\n{\"id\": 2, \"name\": \"n2\"}\n]}", {"n1", "n2"}},
      {"single member must be a label word", "{\"l\": [\n{\"host\": \"h\"}\n]}", {"[0]"}},
      {"first object decides, scalars skipped", "{\"l\": [\n1,\n{\"key\": \"k\"}\n]}", {"[0]", "k"}},
      {"element without the label member", "{\"l\": [\n{\"id\": \"a\", \"x\": 1},\n{\"x\": 2}\n]}",
       {"a", "[1]"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names;
    for (const Entity& e : index_ok(c.text)) {
      // Only direct children of "l" are collected. Their names show which label was chosen.
      if (e.parent && *e.parent == "l") names.push_back(e.name);
    }
    EXPECT_EQ(names, c.element_names) << c.name;
  }
}

TEST(JsonIndex, FingerprintsCoverTheMemberLines) {
  std::string text = "{\n  \"server\": {\n    \"port\": 80\n  }\n}";
  std::vector<Entity> entities = index_ok(text);
  ASSERT_EQ(entities.size(), 2u);
  // The struct hash is over the raw member lines with indentation. The body hash is over the same
  // lines with indentation stripped.
  EXPECT_EQ(entities[0].struct_hash, struct_hash("  \"server\": {\n    \"port\": 80\n  }"));
  EXPECT_EQ(entities[0].body_hash, fingerprint("\"server\": {\n\"port\": 80\n}"));
  // The signature of a property is its key and value type, here "\"port\": number".
  EXPECT_EQ(entities[1].sig_hash, fingerprint("\"port\": number"));
  // JSON entities carry no visibility.
  EXPECT_FALSE(entities[1].visibility);
}

// Fingerprints are computed in bulk (one normalised copy of the text, shared long ranges,
// running hashes from line 1); each must equal the one of its own lines computed alone.
TEST(JsonIndex, FingerprintsEqualThoseOfEachEntitysLines) {
  std::string long_value = "\"" + std::string(5000, 'v') + "\"";
  // Mixes CRLF and LF endings, tabs, blank lines, non-ASCII bytes inside a string, 5000-byte
  // values, a repeated key and deep nesting. These cases stress the shared bulk hashing.
  std::string text =
      "{\r\n  \"crlf\": {\r\n\r\n    \"t\":\t1 ,   \"u\" : 2\r\n  },\n"
      "  \"spaces\": [\n \t \n   \"\xC2\xA0" "x\xE3\x80\x80 b  c\",  2,\n\n\t{\"name\": \"n\"}\n  ],\n"
      "  \"long\": {\n    \"v\": " + long_value + ",\n    \"w\": [\n" + long_value + "\n]\n  },\n"
      "  \"a\": {\"b\": 1}, \"a\": {\"c\": " + long_value + "},\n"
      "  \"x\": {\"y\": {\"z\": [[1], {\"id\": \"k\"}]}}\n"
      "}";
  std::vector<Entity> entities = index_ok(text);
  ASSERT_GE(entities.size(), 15u);
  for (const Entity& e : entities) {
    // Each entity's hashes are recomputed from its own line range alone and must match those from
    // the bulk pass.
    EXPECT_EQ(e.struct_hash, struct_hash(extract_raw_bytes(text, e.line_start, e.line_end))) << describe(e);
    EXPECT_EQ(e.body_hash, body_hash_raw(text, e.line_start, e.line_end)) << describe(e);
    EXPECT_EQ(e.sig_hash, sig_hash(e.sig)) << describe(e);
  }
}

// index_json writes its result straight from the compact entities, and a diff builds only a
// few full entities, hashing their bodies range by range where the whole list shares one
// normalised copy of the text: every way must give what the full list gives.
TEST(JsonIndex, ResultTextAndSingleEntitiesEqualTheFullList) {
  std::string long_value = "\"" + std::string(5000, 'v') + "\"";
  std::string nested = "1";
  // Thirty nested objects, each brace and member on its own line, built from the innermost value
  // "1" outwards.
  for (int depth = 0; depth < 30; ++depth) nested = "{\n\"k" + std::to_string(depth) + "\": " + nested + "\n}";
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"flat", "{\n  \"a\": 1,\n  \"b\": \"x\",\n  \"c\": null\n}"},
      {"escaped keys and labels",
       "{\n  \"q\\\"uote\": 1,\n  \"back\\\\slash\": {\"\\u0001ctl\": true},\n  \"caf\\u00e9\": 2,\n"
       "  \"caf\xC3\xA9\": 3,\n  \"a\\/b\": [{\"name\": \"x\\\"y\\ty\"}, {\"name\": \"\\u0007\"}, 5],\n"
       "  \"\": {\"id\": \"\"}\n}"},
      {"derived and arrays",
       "{\n  \"_meta\": {\n    \"x\": [1, [2, 3], {\"id\": \"i\"}]\n  },\n  \"list\": [\n    {\"key\": \"k1\", \"v\": 1},\n"
       "    {\"key\": \"k2\"},\n    \"s\",\n    [true]\n  ]\n}"},
      {"line ends, blanks and long values",
       "{\r\n  \"crlf\": {\r\n\r\n    \"t\":\t1 ,   \"u\" : 2\r\n  },\n"
       "  \"spaces\": [\n \t \n   \"\xC2\xA0" "x\xE3\x80\x80 b  c\",  2\n  ],\n"
       "  \"long\": {\n    \"v\": " + long_value + ",\n    \"w\": [\n" + long_value + "\n]\n  },\n"
       "  \"a\": {\"b\": 1}, \"a\": {\"c\": " + long_value + "}\n}"},
      {"deep", nested},
      {"one line", "{\"a\": {\"b\": [1, 2]}, \"c\": \"d\"}"},
      {"empty object", "{}"},
      {"top-level array", "[{\"a\": 1}]"},
  };
  for (const Case& c : cases) {
    // The path contains quotes and a slash, so serialising it exercises string escaping.
    Result<std::vector<Entity>> full = parse_json_file(c.text, "dir/\"odd\".json");
    Result<JsonEntityList> list = index_json_entities(c.text, "dir/\"odd\".json");
    ASSERT_TRUE(full && list) << c.name;
    // Serialising the compact list directly must give the same text as serialising the full
    // entities.
    EXPECT_EQ(json_entities_to_json(*list), entities_to_json(*full)) << c.name;
    for (size_t position = 0; position < full->size(); ++position) {
      // Each entity is also built alone from its position. It must equal the full list's entity
      // and hash its body from just its own lines.
      std::vector<Entity> one = build_json_entities(*list, {position});
      ASSERT_EQ(one.size(), 1u) << c.name;
      EXPECT_EQ(entities_to_json(one), entities_to_json({(*full)[position]})) << c.name << " " << position;
      EXPECT_EQ(one[0].body_hash, body_hash_raw(c.text, one[0].line_start, one[0].line_end))
          << c.name << " " << describe(one[0]);
    }
  }
}

TEST(JsonIndex, DuplicateKeyKeepsFirstPositionAndLastValue) {
  // The second "a" replaces the value, so the kind is object. The line comes from the first
  // occurrence, and no third entity appears.
  std::vector<std::string> got = describe_all("{\n\"a\": 1,\n\"b\": 2,\n\"a\": {}\n}");
  std::vector<std::string> expected = {"object a 2-2 sig=\"a\": object", "property b 3-3 sig=\"b\": number"};
  EXPECT_EQ(got, expected);
}

// A key literal is searched for as text, so it can match inside another key (after an escaped
// quote) or across the gap between two strings; a key spelt with other escapes is found by
// its decoded text.
TEST(JsonIndex, KeyLiteralMatchesWhereverTheTextHasIt) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"inside a key after an escaped quote", "{\"\\u0062\": 1,\n\"a\\\"b\": 2}",
       {"property a\"b 1-2 sig=\"a\"b\": number", "property b 2-2 sig=\"b\": number"}},
      {"across the gap between two strings", "{\",\\u0020\": 0,\n\"a\": \"x\", \": y\": 1\n}",
       {"property a 1-2 sig=\"a\": string", "property : y 1-3 sig=\": y\": number",
        "property ,  2-2 sig=\", \": number"}},
      {"occurrence without a colon skipped", "{\"v\": \"k\",\n\"k\": 1}",
       {"property v 1-1 sig=\"v\": string", "property k 2-2 sig=\"k\": number"}},
      // Regression: a key spelt with other escapes was given line 1, and its value then spanned
      // the whole document.
      {"other escapes", "{\"caf\\u00e9\": {\"x\": 1},\n\"b\\/c\": 2,\n\"\\ud83d\\ude00\": 3}",
       {"object café 1-1 sig=\"café\": object", "property x parent=café 1-1 sig=\"x\": number",
        "property b/c 2-2 sig=\"b/c\": number", "property \xF0\x9F\x98\x80 3-3 sig=\"\xF0\x9F\x98\x80\": number"}},
  };
  // Each case must list exactly these entities, in order, with these lines.
  for (const Case& c : cases) EXPECT_EQ(describe_all(c.text), c.expected) << c.name;
}

// Regression: a key the text spells with other escapes (json.dumps writes "\u00e9" for é) was
// never found: each such key read the rest of the text, got line 1 and was fingerprinted from
// line 1 to its value, so a 1 MB document of such keys took minutes and gave meaningless lines.
TEST(JsonIndex, RegressionKeysWithOtherEscapesAreFoundInLinearTime) {
  // 20,000 escaped keys in one object and 20,000 rows with an escaped key each. All must be found
  // with the 10-second bound.
  const int kCount = 20000;
  std::string text = "{\n  \"t\": {\n";
  for (int i = 0; i < kCount; ++i) {
    text += "    \"cl\\u00e9" + std::to_string(i) + "\": " + std::to_string(i) + ",\n";
  }
  text += "    \"last\": 0\n  },\n  \"rows\": [\n";
  for (int i = 0; i < kCount; ++i) {
    text += "    {\"n\\u00e9\": " + std::to_string(i) + ", \"v\": " + std::to_string(i) + "},\n";
  }
  text += "    {}\n  ],\n  \"end\": 0\n}";
  auto start = std::chrono::steady_clock::now();
  std::vector<Entity> entities = index_ok(text);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 10.0);
  // t, 20,000 keys, last, rows, 20,000 row objects with two members each, the final {} element,
  // and end: 4 × 20,000 + 5.
  ASSERT_EQ(entities.size(), 4u * kCount + 5);
  EXPECT_EQ(entities[1].name, "cl\xC3\xA9" "0");
  EXPECT_EQ(entities[1].line_start, 3u);
  const Entity& end = entities.back();
  EXPECT_EQ(end.name, "end");
  EXPECT_EQ(end.line_start, static_cast<uint32_t>(2 * kCount + 8));
  auto last_row_key = std::find_if(entities.rbegin(), entities.rend(),
                                   [](const Entity& e) { return e.name == "n\xC3\xA9"; });
  ASSERT_NE(last_row_key, entities.rend());
  uint32_t row_line = static_cast<uint32_t>(2 * kCount + 5);
  EXPECT_EQ(last_row_key->line_start, row_line);
  EXPECT_EQ(last_row_key->line_end, row_line);
  // The last row's key spans only its own line, so its struct hash is that one line's.
  EXPECT_EQ(last_row_key->struct_hash, struct_hash(extract_raw_bytes(text, row_line, row_line)));
}

TEST(JsonIndex, NonObjectDocumentsHaveNoEntities) {
  // A top-level array or scalar gives no entities, and neither does an object with no members.
  for (const char* text : {"[]", "[{\"a\": 1}]", "\"s\"", "3", "null", "{}"}) {
    EXPECT_TRUE(index_ok(text).empty()) << text;
  }
}

TEST(JsonIndex, BadInputFailsWithAMessage) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"truncated", "{\"a\": "},
      {"byte order mark", "\xEF\xBB\xBF{}"},
      {"NUL byte after a document", std::string("{}\0x", 4)},
      {"NUL byte inside", std::string("{\"a\": \0}", 8)},
      {"lone surrogate escape", "{\"a\": \"\\ud800\"}"},
      {"invalid UTF-8", "{\"a\": \"\xFF\"}"},
      {"deep arrays", std::string(100000, '[') + std::string(100000, ']')},
      {"deep objects", [] {
         std::string s;
         for (int i = 0; i < 100000; ++i) s += "{\"a\":";
         return s + "1" + std::string(100000, '}');
       }()},
  };
  // Every bad input must fail with the prefix followed by some detail, never with an empty list.
  for (const Case& c : cases) {
    Result<std::vector<Entity>> r = parse_json_file(c.text, "x.json");
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().rfind("JSON parse error: ", 0), 0u) << c.name << ": " << r.error();
    EXPECT_GT(r.error().size(), std::string("JSON parse error: ").size()) << c.name;
  }
}

TEST(JsonIndex, NestingUpToTheLimitIsIndexed) {
  std::string text;
  // 127 nested objects, one entity per level, are accepted, while the 100,000-level documents
  // above are rejected.
  for (int i = 0; i < 127; ++i) text += "{\"a\":\n";
  text += "1" + std::string(127, '}');
  EXPECT_EQ(index_ok(text).size(), 127u);
}

TEST(NormalizeJsonSource, OnlyLongShortDocumentsArePrettyPrinted) {
  std::string long_line = "{\"alpha\": 1, \"beta\": [1, 2.50, {}], \"gamma\": {\"delta\": \"x\"}, \"e\": [], \"zeta\": null}";
  ASSERT_GT(long_line.size(), 80u);
  // A valid one-line document over 80 bytes is re-printed with two-space indentation and one
  // member or element per line. Empty containers stay "{}" and "[]", and "2.50" keeps its
  // spelling.
  std::optional<std::string> pretty = normalize_json_source(long_line);
  ASSERT_TRUE(pretty);
  EXPECT_EQ(*pretty,
            "{\n  \"alpha\": 1,\n  \"beta\": [\n    1,\n    2.50,\n    {}\n  ],\n  \"gamma\": {\n"
            "    \"delta\": \"x\"\n  },\n  \"e\": [],\n  \"zeta\": null\n}");
  // The 80-byte prefix is left as it is.
  EXPECT_FALSE(normalize_json_source(long_line.substr(0, 80)));
  // A document already on several lines is not re-printed, even when one of its lines is long.
  EXPECT_FALSE(normalize_json_source("{\"a\": 1,\n\"b\": 2,\n\"c\": \"" + std::string(90, 'x') + "\"}"));
  EXPECT_FALSE(normalize_json_source("{" + std::string(100, ' ')));  // invalid: left as it is
  // An 80-byte one-line object is indexed as it is: every member on line 1.
  std::string eighty = "{\"a\": 1, \"b\": \"" + std::string(63, 'x') + "\"}";
  ASSERT_EQ(eighty.size(), 80u);
  EXPECT_FALSE(normalize_json_source(eighty));
  // Numbers keep their spelling, "-0" included, so a change from 0 to -0 is still a change.
  std::optional<std::string> zero =
      normalize_json_source("{\"z\": -0, \"w\": 0, \"pad\": \"" + std::string(60, 'x') + "\"}");
  ASSERT_TRUE(zero);
  // Both zeros are kept as written: "-0" stays "-0".
  EXPECT_EQ(zero->substr(0, 22), "{\n  \"z\": -0,\n  \"w\": 0,");
}

}  // namespace
