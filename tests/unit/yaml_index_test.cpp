// YAML indexing: keys and their lines, value types, aliases, reader errors and hostile input.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "documents/yaml_index.h"
#include "index/hasher.h"

namespace {

// Renders an entity as one comparable string: kind, name, an optional "parent=" part, the
// inclusive line range and an optional "sig=" part, so a whole index compares as a vector of
// strings.
std::string describe(const Entity& e) {
  std::string out = e.kind + " " + e.name;
  if (e.parent) out += " parent=" + *e.parent;
  out += " " + std::to_string(e.line_start) + "-" + std::to_string(e.line_end);
  if (e.sig) out += " sig=" + *e.sig;
  return out;
}

// Parses under "doc.yaml". On failure it records a non-fatal failure with the reader's message and
// returns no strings.
std::vector<std::string> describe_all(const std::string& text) {
  Result<std::vector<Entity>> r = parse_yaml_file(text, "doc.yaml");
  EXPECT_TRUE(r) << (r ? "" : r.error());
  std::vector<std::string> out;
  if (r) {
    for (const Entity& e : *r) out.push_back(describe(e));
  }
  return out;
}

struct Case {
  const char* name;
  const char* text;
  std::vector<std::string> expected;
};

// A sequence at the key's own indentation leaves the key's range on the key line (items 1-1),
// while an indented one covers its items (1-3). Flow-mapping members take their own lines, a on 1
// and b on 2. A literal block covers its inner blank line (1-4). List-item keys, top-level
// sequences, scalars, and empty or comment-only texts give no entities.
TEST(YamlIndex, KeysAndLines) {
  const Case cases[] = {
      {"nested mapping", "server:\n  host: a\n  port: 80\n",
       {"object server 1-3 sig=\"server\": object", "property host parent=server 2-2 sig=\"host\": string",
        "property port parent=server 3-3 sig=\"port\": number"}},
      {"sequence at the key's indentation ends on the key line", "items:\n- a\n- b\nnext: 1\n",
       {"array items 1-1 sig=\"items\": array", "property next 4-4 sig=\"next\": number"}},
      {"indented sequence covers its items", "items:\n  - a\n  - b\n",
       {"array items 1-3 sig=\"items\": array"}},
      {"flow sequence over two lines", "tags: [a, b,\n  c]\nx: 1\n",
       {"array tags 1-2 sig=\"tags\": array", "property x 3-3 sig=\"x\": number"}},
      {"quoted bracket is not counted", "tags: [\"]\", b]\nx: 1\n",
       {"array tags 1-1 sig=\"tags\": array", "property x 2-2 sig=\"x\": number"}},
      {"flow mapping", "m: {a: 1,\n  b: 2}\n",
       {"object m 1-2 sig=\"m\": object", "property a parent=m 1-1 sig=\"a\": number",
        "property b parent=m 2-2 sig=\"b\": number"}},
      {"literal block covers its blank line", "text: |\n  one\n\n  two\nnext: 1\n",
       {"property text 1-4 sig=\"text\": string", "property next 5-5 sig=\"next\": number"}},
      // Lines that look like comments never end a block, even inside it.
      {"folded block with comment-like lines", "text: >-\n  one\n  # inside\n# comment\nnext: 1\n",
       {"property text 1-2 sig=\"text\": string", "property next 5-5 sig=\"next\": number"}},
      {"same key at two depths is found in order", "a:\n  name: x\nname: y\n",
       {"object a 1-2 sig=\"a\": object", "property name parent=a 2-2 sig=\"name\": string",
        "property name 3-3 sig=\"name\": string"}},
      {"keys inside list items are not entities", "steps:\n  - name: x\n    run: y\n",
       {"array steps 1-3 sig=\"steps\": array"}},
      {"quoted keys", "\"a b\": 1\n'c': 2\n",
       {"property a b 1-1 sig=\"a b\": number", "property c 2-2 sig=\"c\": number"}},
      {"explicit document markers and comments", "%YAML 1.2\n---\n# c\na: 1\n...\n",
       {"property a 4-4 sig=\"a\": number"}},
      {"CRLF line ends", "a:\r\n  b: 1\r\n", {"object a 1-2 sig=\"a\": object",
                                              "property b parent=a 2-2 sig=\"b\": number"}},
      {"top-level sequence", "- a: 1\n- b: 2\n", {}},
      {"top-level scalar", "just text\n", {}},
      {"empty document", "", {}},
      {"only comments", "# nothing\n", {}},
  };
  // The ordered comparison also checks that the same key name at two depths keeps document order.
  for (const Case& c : cases) EXPECT_EQ(describe_all(c.text), c.expected) << c.name;
}

// Types by YAML 1.2's core schema: "yes", "1_000" and dates are strings, as are quoted values.
TEST(YamlIndex, CoreSchemaTypeNames) {
  // One value and the type name its key's signature must end with.
  struct TypeCase {
    const char* value;
    const char* type;
  };
  const TypeCase cases[] = {
      {"~", "null"},          {"null", "null"},       {"NULL", "null"},     {"", "null"},
      {"true", "boolean"},    {"False", "boolean"},   {"yes", "string"},    {"on", "string"},
      {"12", "number"},       {"-3", "number"},       {"0o17", "number"},   {"0x1F", "number"},
      {"1.5", "number"},      {"1e3", "number"},      {".5", "number"},     {"-.inf", "number"},
      {".NaN", "number"},     {"1_000", "string"},    {"0b101", "string"},  {"2001-12-14", "string"},
      {"\"12\"", "string"},   {"'true'", "string"},   {"!!str 12", "string"}, {"!!int \"12\"", "number"},
      {"!Ref name", "string"}, {"!Custom 3", "number"}, {"!!null ''", "null"}, {"|\n  12", "string"},
  };
  // Each value follows "k: ", so its type appears in the first entity's signature; "|\n  12"
  // becomes a block scalar and so a string.
  for (const TypeCase& c : cases) {
    std::string text = std::string("k: ") + c.value + "\n";
    std::vector<std::string> entities = describe_all(text);
    // Stops before entities[0] is read from an empty result.
    ASSERT_FALSE(entities.empty()) << text;
    EXPECT_NE(entities[0].find(std::string("sig=\"k\": ") + c.type), std::string::npos)
        << text << " gave " << entities[0];
  }
}

// Regression: keys the text search cannot recognise took line 1 and line 1's fingerprints.
TEST(YamlIndex, KeysTheTextSearchCannotRecogniseTakeTheReadersLine) {
  const Case cases[] = {
      {"number, boolean and null keys keep the reader's names", "a: 1\n200: ok\ntrue: t\n~: n\n1.5: f\n",
       {"property a 1-1 sig=\"a\": number", "property Number(200) 2-2 sig=\"Number(200)\": string",
        "property Bool(true) 3-3 sig=\"Bool(true)\": string", "property Null 4-4 sig=\"Null\": string",
        "property Number(1.5) 5-5 sig=\"Number(1.5)\": string"}},
      {"space before the colon", "a: 1\nb : 2\n",
       {"property a 1-1 sig=\"a\": number", "property b 2-2 sig=\"b\": number"}},
      {"explicit key over several lines", "a: 1\n? |\n  long\n  key\n: v\n",
       {"property a 1-1 sig=\"a\": number", "property long\nkey\n 2-2 sig=\"long\nkey\n\": string"}},
      {"quoted key with an escape", "a: 1\n\"t\\tx\": 2\n",
       {"property a 1-1 sig=\"a\": number", "property t\tx 2-2 sig=\"t\tx\": number"}},
      {"sequence key", "a: 1\n[x, 2]: v\n",
       {"property a 1-1 sig=\"a\": number", "property [x, Number(2)] 2-2 sig=\"[x, Number(2)]\": string"}},
  };
  for (const Case& c : cases) EXPECT_EQ(describe_all(c.text), c.expected) << c.name;
}

// Found by fuzzing: libfyaml read runs of doubled quotes in a single-quoted scalar wrongly
// ('a''''b' as a''') and leaked the text from five of them on; such scalars on one line are
// read from the source (the sanitizer build's leak check runs on this test).
TEST(YamlIndex, SingleQuotedScalarsKeepTheirValues) {
  // Each doubled quote reads as one quote: four quotes give two, ten give five. The empty key has
  // an empty name, which is why describe prints two spaces. The value folded over two lines still
  // leaves k at 1-1.
  const Case cases[] = {
      {"two doubled quotes in a row", "'a''''b': 1\n", {"property a''b 1-1 sig=\"a''b\": number"}},
      {"five doubled quotes in a row", "'a''''''''''b': 1\n",
       {"property a'''''b 1-1 sig=\"a'''''b\": number"}},
      {"a run as a value", "k: ''''''''''''\n", {"property k 1-1 sig=\"k\": string"}},
      {"one escape", "'it''s': 1\n", {"property it's 1-1 sig=\"it's\": number"}},
      {"empty", "'': 1\n", {"property  1-1 sig=\"\": number"}},
      {"over two lines, as the reader folds it", "k: 'a\n  b'\n", {"property k 1-1 sig=\"k\": string"}},
  };
  for (const Case& c : cases) EXPECT_EQ(describe_all(c.text), c.expected) << c.name;
  // Explicit keys over several lines, with and without a run of doubled quotes.
  EXPECT_EQ(describe_all("? 'a ''''\n  b\n\n  c'\n: 1\n"),
            (std::vector<std::string>{"property a '' b\nc 1-1 sig=\"a '' b\nc\": number"}));
  EXPECT_EQ(describe_all("? 'a ''\n  b\n\n  c'\n: 1\n"),
            (std::vector<std::string>{"property a ' b\nc 1-1 sig=\"a ' b\nc\": number"}));
}

// An alias has its anchor's type; its keys are entities only where the anchor is written.
TEST(YamlIndex, AliasesAreNotExpanded) {
  std::string text =
      "base: &b\n"
      "  k: 1\n"
      "copy: *b\n"
      "derived:\n"
      "  <<: *b\n"
      "  j: 2\n"
      "list: &l [1]\n"
      "again: *l\n";
  // copy takes its anchor's type but no k child. The merge key << is an object under derived with
  // no children. again is an array like list, and k appears only under base, where the anchor is
  // written.
  std::vector<std::string> expected = {
      "object base 1-2 sig=\"base\": object",     "property k parent=base 2-2 sig=\"k\": number",
      "object copy 3-3 sig=\"copy\": object",     "object derived 4-6 sig=\"derived\": object",
      "object << parent=derived 5-5 sig=\"<<\": object", "property j parent=derived 6-6 sig=\"j\": number",
      "array list 7-7 sig=\"list\": array",       "array again 8-8 sig=\"again\": array",
  };
  EXPECT_EQ(describe_all(text), expected);
}

TEST(YamlIndex, FingerprintsCoverTheEntityLines) {
  std::string text = "a:\n  b: 1\n  c: 2\nd: 3\n";
  Result<std::vector<Entity>> r = parse_yaml_file(text, "doc.yaml");
  ASSERT_TRUE(r);
  for (const Entity& e : *r) {
    EXPECT_EQ(e.struct_hash, struct_hash(extract_raw_bytes(text, e.line_start, e.line_end))) << e.name;
    EXPECT_EQ(e.body_hash, body_hash_raw(text, e.line_start, e.line_end)) << e.name;
    EXPECT_EQ(e.sig_hash, sig_hash(e.sig)) << e.name;
    // YAML entities never carry meta or visibility.
    EXPECT_FALSE(e.meta || e.visibility) << e.name;
  }
  // A change of one nested value marks that key and its parent, not its sibling.
  Result<std::vector<Entity>> changed = parse_yaml_file("a:\n  b: 1\n  c: 9\nd: 3\n", "doc.yaml");
  ASSERT_TRUE(changed && changed->size() == r->size());
  std::vector<bool> same;
  for (size_t i = 0; i < r->size(); ++i) same.push_back((*r)[i].struct_hash == (*changed)[i].struct_hash);
  // The order is a, b, c, d. a, spanning 1-3, and c change; b and d do not.
  EXPECT_EQ(same, (std::vector<bool>{false, true, false, true}));
}

TEST(YamlIndex, ReaderErrors) {
  struct ErrorCase {
    const char* name;
    std::string text;
    const char* message_part;
  };
  // "1" and "0x1" both read as Number(1), so they collide as keys. Columns are 1-based: the byte
  // after "a: " is column 4, and the NUL after "a: x" is column 5.
  const ErrorCase cases[] = {
      {"two documents", "a: 1\n---\nb: 2\n", "more than one document"},
      {"an empty second document", "a: 1\n---\n", "more than one document"},
      {"duplicate key", "a: 1\nb: 2\na: 3\n", "duplicate key \"a\" at line 3, column 1"},
      {"duplicate key spelt another way", "1: a\n0x1: b\n", "duplicate key \"Number(1)\""},
      {"tab as indentation", "a:\n\tb: 1\n", "tab character"},
      {"invalid UTF-8", "a: \xff\n", "invalid UTF-8 at line 1, column 4"},
      {"NUL byte", std::string("a: x\0y\nb: 2\n", 12), "invalid NUL byte at line 1, column 5"},
      {"unclosed flow sequence", "a: [1,\n", "at line"},
      {"unknown alias", "a: *nothing\n", "nothing"},
      {"deep flow nesting", "a: " + std::string(100000, '[') + std::string(100000, ']') + "\n",
       "nesting deeper than 128 levels"},
      {"deep block nesting", [] {
         std::string s;
         // Produces 200 lines, each indented one space more than the last, so every key is a
         // mapping inside the previous one: 200 levels against a limit of 128.
         for (int i = 0; i < 200; ++i) s += std::string(i, ' ') + "k:\n";
         return s;
       }(), "nesting deeper than 128 levels"},
  };
  for (const ErrorCase& c : cases) {
    Result<std::vector<Entity>> r = parse_yaml_file(c.text, "doc.yaml");
    ASSERT_FALSE(r) << c.name;
    // Same prefix check as the TOML errors, with "YAML parse error: ".
    EXPECT_EQ(r.error().rfind("YAML parse error: ", 0), 0u) << c.name << ": " << r.error();
    EXPECT_NE(r.error().find(c.message_part), std::string::npos) << c.name << ": " << r.error();
  }
}

// Processor time, so that a busy machine does not fail the test.
double seconds_to_index(const std::string& text, size_t* entities = nullptr) {
  std::clock_t start = std::clock();
  Result<std::vector<Entity>> r = parse_yaml_file(text, "doc.yaml");
  EXPECT_TRUE(r) << (r ? "" : r.error());
  // The count is written only on success; on failure it keeps whatever the caller held.
  if (entities && r) *entities = r->size();
  return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

// Aliases are never expanded, so exponential and self-referring ones cost their text only.
// Found by fuzzing: libfyaml crashed destroying its parser after this error.
TEST(YamlIndex, TabIndentationErrorDoesNotCrash) {
  // The same input is parsed three times, and each run must fail with a tab message.
  for (int i = 0; i < 3; ++i) {
    Result<std::vector<Entity>> r = parse_yaml_file("? P:\t?", "doc.yaml");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("tab"), std::string::npos) << r.error();
  }
  // The same error after a warning about an unknown directive.
  EXPECT_FALSE(parse_yaml_file("%FOO\n---\n? P:\t?\n", "doc.yaml"));
}

TEST(YamlIndex, HostileAliasesStaySmall) {
  // a has 9 items, and each of b to z lists 9 aliases of the one before, so full expansion would
  // reach 9 to the power 26 items.
  std::string laughs = "a: &a [lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
  std::string previous = "a";
  for (char name = 'b'; name <= 'z'; ++name) {
    laughs += std::string(1, name) + ": &" + name + " [";
    for (int i = 0; i < 9; ++i) laughs += (i ? ", *" : "*") + previous;
    laughs += "]\n";
    previous = std::string(1, name);
  }
  laughs += "keys:\n  *z : as a key\n  k: *z\n";
  size_t count = 0;
  EXPECT_LT(seconds_to_index(laughs, &count), 1.0);
  // 26 keys from a to z, plus keys and its two members: the alias used as a key, and k.
  EXPECT_EQ(count, 26u + 3u);

  // x is aliased inside its own value and y inside its own sequence; b and c take the anchors'
  // types without expansion.
  std::vector<std::string> recursive = describe_all("a: &x\n  b: *x\n  c: &y [*y, *x]\n");
  EXPECT_EQ(recursive, (std::vector<std::string>{"object a 1-3 sig=\"a\": object",
                                                 "object b parent=a 2-2 sig=\"b\": object",
                                                 "array c parent=a 3-3 sig=\"c\": array"}));
}

// The cursor never reads past the reader's line for a key, so documents whose keys are far
// from their cursors stay linear.
TEST(YamlIndex, LinearInTheNumberOfKeys) {
  std::string flat;
  // 100000 one-line keys must be indexed in under 3 seconds of processor time.
  for (int i = 0; i < 100000; ++i) flat += "key" + std::to_string(i) + ": " + std::to_string(i) + "\n";
  size_t count = 0;
  EXPECT_LT(seconds_to_index(flat, &count), 3.0);
  EXPECT_EQ(count, 100000u);

  // Every key after the list is searched for across the list items' lines.
  std::string far = "items:\n";
  // 50000 two-line list items whose keys are not entities, then 20000 top-level keys: 20001
  // entities counting items.
  for (int i = 0; i < 50000; ++i) far += "- name: n\n  other: o\n";
  for (int i = 0; i < 20000; ++i) far += "k" + std::to_string(i) + ": 1\n";
  EXPECT_LT(seconds_to_index(far, &count), 3.0);
  EXPECT_EQ(count, 20001u);

  // Keys the text search never recognises.
  std::string numbers;
  // 50000 numeric keys, each named by the reader's rendering rather than found by a text match.
  for (int i = 0; i < 50000; ++i) numbers += std::to_string(i) + ": x\n";
  EXPECT_LT(seconds_to_index(numbers, &count), 3.0);
  EXPECT_EQ(count, 50000u);
}

}  // namespace
