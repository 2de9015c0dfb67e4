// TOML indexing: keys and their lines, tables, arrays of tables, inline tables, reader errors.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "documents/toml_index.h"
#include "index/hasher.h"

namespace {

std::string describe(const Entity& e) {
  std::string out = e.kind + " " + e.name;
  if (e.parent) out += " parent=" + *e.parent;
  out += " " + std::to_string(e.line_start) + "-" + std::to_string(e.line_end);
  if (e.sig) out += " sig=" + *e.sig;
  return out;
}

// Parses under the fixed path "doc.toml". A failure is recorded as a non-fatal test failure
// carrying the reader's message, and an empty vector is returned, so the caller's own comparisons
// then fail as well. The ternary reads error() only when the result failed.
std::vector<Entity> index_ok(const std::string& text) {
  Result<std::vector<Entity>> r = parse_toml_file(text, "doc.toml");
  EXPECT_TRUE(r) << (r ? "" : r.error());
  return r ? *r : std::vector<Entity>{};
}

std::vector<std::string> describe_all(const std::string& text) {
  std::vector<std::string> out;
  for (const Entity& e : index_ok(text)) out.push_back(describe(e));
  return out;
}

const Entity* find(const std::vector<Entity>& entities, const std::string& name) {
  for (const Entity& e : entities) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

// One table-driven example: a label printed on failure, the TOML input, and the describe() strings
// expected in index order.
struct Case {
  const char* name;
  const char* text;
  std::vector<std::string> expected;
};

// A table's range ends at its last key rather than at a following blank line: package is 1-3 and
// dependencies starts at 5. Repeated [[bin]] headers form one array entity, 1-5, and their keys
// are not entities. A table written only through sub-table headers, such as tool, takes the lines
// of its first sub-table (1-2) while black at 3-4 is still its child. A sub-table written later,
// such as [a.c], is parented to a, and a keeps 1-2.
TEST(TomlIndex, KeysAndLines) {
  const Case cases[] = {
      {"tables and their keys", "[package]\nname = \"x\"\nversion = \"1\"\n\n[dependencies]\nfoo = \"1\"\n",
       {"object package 1-3 sig=\"package\": table", "property name parent=package 2-2 sig=\"name\": string",
        "property version parent=package 3-3 sig=\"version\": string",
        "object dependencies 5-6 sig=\"dependencies\": table",
        "property foo parent=dependencies 6-6 sig=\"foo\": string"}},
      {"multi-line array", "deps = [\n  \"a\",\n  \"b\",\n]\nx = 1\n",
       {"array deps 1-4 sig=\"deps\": array", "property x 5-5 sig=\"x\": integer"}},
      {"quoted closing bracket", "deps = [\"]\", \"b\"]\nx = 1\n",
       {"array deps 1-1 sig=\"deps\": array", "property x 2-2 sig=\"x\": integer"}},
      {"multi-line string", "doc = \"\"\"\none\n\"\"\"\nx = 1\n",
       {"property doc 1-3 sig=\"doc\": string", "property x 4-4 sig=\"x\": integer"}},
      {"triple quotes opened and closed on the key line", "doc = '''one'''\nx = 1\n",
       {"property doc 1-1 sig=\"doc\": string", "property x 2-2 sig=\"x\": integer"}},
      {"array of tables", "[[bin]]\nname = \"a\"\n\n[[bin]]\nname = \"b\"\n\n[other]\nk = 1\n",
       {"array bin 1-5 sig=\"bin\": array", "object other 7-8 sig=\"other\": table",
        "property k parent=other 8-8 sig=\"k\": integer"}},
      {"a table stops before its sub-tables", "[a]\nx = 1\n# note\n[a.b]\ny = 2\n",
       {"object a 1-2 sig=\"a\": table", "property x parent=a 2-2 sig=\"x\": integer",
        "object b parent=a 4-5 sig=\"b\": table", "property y parent=b 5-5 sig=\"y\": integer"}},
      {"value types", "s = 'x'\ni = 1\nf = 1.5\nb = true\nd = 1979-05-27\nt = 07:32:00\ndt = 1979-05-27T07:32:00Z\n",
       {"property s 1-1 sig=\"s\": string", "property i 2-2 sig=\"i\": integer",
        "property f 3-3 sig=\"f\": float", "property b 4-4 sig=\"b\": boolean",
        "property d 5-5 sig=\"d\": datetime", "property t 6-6 sig=\"t\": datetime",
        "property dt 7-7 sig=\"dt\": datetime"}},
      {"quoted keys", "\"a b\" = 1\n'c' = 2\n\"d.e\" = 3\n",
       {"property a b 1-1 sig=\"a b\": integer", "property c 2-2 sig=\"c\": integer",
        "property d.e 3-3 sig=\"d.e\": integer"}},
      {"dotted keys", "[dependencies]\nserde.workspace = true\n",
       {"object dependencies 1-2 sig=\"dependencies\": table",
        "object serde parent=dependencies 2-2 sig=\"serde\": table",
        "property workspace parent=serde 2-2 sig=\"workspace\": boolean"}},
      {"a table known only by its sub-tables' headers", "[tool.poetry]\na = 1\n[tool.black]\nb = 2\n",
       {"object tool 1-2 sig=\"tool\": table", "object poetry parent=tool 1-2 sig=\"poetry\": table",
        "property a parent=poetry 2-2 sig=\"a\": integer", "object black parent=tool 3-4 sig=\"black\": table",
        "property b parent=black 4-4 sig=\"b\": integer"}},
      {"a sub-table written after another table", "[a]\nx = 1\n[b]\ny = 2\n[a.c]\nz = 3\n",
       {"object a 1-2 sig=\"a\": table", "property x parent=a 2-2 sig=\"x\": integer",
        "object b 3-4 sig=\"b\": table", "property y parent=b 4-4 sig=\"y\": integer",
        "object c parent=a 5-6 sig=\"c\": table", "property z parent=c 6-6 sig=\"z\": integer"}},
      {"empty document", "", {}},
  };
  // Each case compares the whole ordered list, so an entity that is extra, missing or out of order
  // fails; the case name labels the failure.
  for (const Case& c : cases) EXPECT_EQ(describe_all(c.text), c.expected) << c.name;
}

// Regression: keys were visited in the reader's sorted order with a forward-only cursor, so
// `version` written above `name` put `name` on line 1, fingerprinted over line 1.
TEST(TomlIndex, KeysWrittenOutOfSortedOrderAreFoundInPlace) {
  std::string old_text = "[package]\nversion = \"1.0\"\nname = \"quarn\"\nedition = \"2021\"\n";
  std::string new_text = "[package]\nversion = \"1.1\"\nname = \"quarn\"\nedition = \"2021\"\n";
  EXPECT_EQ(describe_all(old_text),
            (std::vector<std::string>{"object package 1-4 sig=\"package\": table",
                                      "property version parent=package 2-2 sig=\"version\": string",
                                      "property name parent=package 3-3 sig=\"name\": string",
                                      "property edition parent=package 4-4 sig=\"edition\": string"}));
  // Entities are paired by position, which needs both texts to yield the same entities in the same
  // order; the ASSERT stops before an out-of-range index.
  std::vector<Entity> old_entities = index_ok(old_text), new_entities = index_ok(new_text);
  ASSERT_EQ(old_entities.size(), new_entities.size());
  std::vector<std::string> changed;
  for (size_t i = 0; i < old_entities.size(); ++i) {
    if (old_entities[i].struct_hash != new_entities[i].struct_hash) changed.push_back(old_entities[i].name);
  }
  EXPECT_EQ(changed, (std::vector<std::string>{"package", "version"}));
}

// Regression: members of an inline table were searched for after its line and landed on
// line 1 or on an unrelated later line.
TEST(TomlIndex, InlineTableMembersShareItsLinesAndHashTheirOwnText) {
  std::string text = "name = \"x\"\npoint = { x = 1, y = 2, inner = { z = 3 } }\n[other]\nx = 5\n";
  EXPECT_EQ(describe_all(text),
            (std::vector<std::string>{"property name 1-1 sig=\"name\": string",
                                      "object point 2-2 sig=\"point\": table",
                                      "property x parent=point 2-2 sig=\"x\": integer",
                                      "property y parent=point 2-2 sig=\"y\": integer",
                                      "object inner parent=point 2-2 sig=\"inner\": table",
                                      "property z parent=inner 2-2 sig=\"z\": integer",
                                      "object other 3-4 sig=\"other\": table",
                                      "property x parent=other 4-4 sig=\"x\": integer"}));
  std::vector<Entity> entities = index_ok(text);
  EXPECT_EQ(entities[2].struct_hash, struct_hash("x = 1"));
  EXPECT_EQ(entities[4].struct_hash, struct_hash("inner = { z = 3 }"));
  EXPECT_EQ(entities[5].body_hash, body_hash_raw("z = 3", 1, 1));

  // Only x inside point changes, from 1 to 9.
  std::vector<Entity> changed = index_ok("name = \"x\"\npoint = { x = 9, y = 2, inner = { z = 3 } }\n[other]\nx = 5\n");
  ASSERT_EQ(changed.size(), entities.size());
  std::vector<std::string> differing;
  for (size_t i = 0; i < entities.size(); ++i) {
    if (entities[i].struct_hash != changed[i].struct_hash) differing.push_back(describe(entities[i]));
  }
  EXPECT_EQ(differing, (std::vector<std::string>{"object point 2-2 sig=\"point\": table",
                                                 "property x parent=point 2-2 sig=\"x\": integer"}));

}

TEST(TomlIndex, FingerprintsCoverTheEntityLines) {
  // The entities here are a at 1-5, b at 2 and the multi-line array c at 3-5; outside inline
  // tables, each fingerprint must equal one recomputed from the entity's line range and signature
  // alone.
  std::string text = "[a]\nb = 1\nc = [\n  2,\n]\n";
  for (const Entity& e : index_ok(text)) {
    EXPECT_EQ(e.struct_hash, struct_hash(extract_raw_bytes(text, e.line_start, e.line_end))) << e.name;
    EXPECT_EQ(e.body_hash, body_hash_raw(text, e.line_start, e.line_end)) << e.name;
    EXPECT_EQ(e.sig_hash, sig_hash(e.sig)) << e.name;
  }
}

// Each case must fail with a message that begins with "TOML parse error: " and contains a fragment
// naming the position or the cause.
TEST(TomlIndex, ReaderErrors) {
  struct ErrorCase {
    const char* name;
    std::string text;
    const char* message_part;
  };
  const ErrorCase cases[] = {
      {"duplicate table", "[a]\nx = 1\n[a]\ny = 2\n", "at line 3, column 1"},
      {"duplicate key", "x = 1\nx = 2\n", "at line 2"},
      {"missing value", "x = \n", "at line 1"},
      {"invalid UTF-8", "x = \"\xff\"\n", "at line 1"},
      {"NUL byte", std::string("x = \"a\0b\"\n", 10), "at line 1"},
      {"deep table header", "[" + [] {
         // Builds a header name of 100001 dotted segments, far past the 128-level limit.
         std::string s = "a";
         for (int i = 0; i < 100000; ++i) s += ".a";
         return s;
       }() + "]\n", "nesting deeper than 128 levels at line 1"},
      {"deep dotted key", [] {
         std::string s = "a";
         for (int i = 0; i < 100000; ++i) s += ".a";
         return s + " = 1\n";
       }(), "nesting deeper than 128 levels"},
      {"deep dotted keys in nested inline tables", [] {
         // There are 100 inline tables and one key x, 101 levels, which is under 128. The error is
         // reached only because each "a.b.c" adds its dotted segments as levels too.
         std::string s = "x = ";
         for (int i = 0; i < 100; ++i) s += "{a.b.c = ";
         return s + "1" + std::string(100, '}') + "\n";
       }(), "nesting deeper than 128 levels"},
      {"deep arrays", "x = " + std::string(100000, '[') + std::string(100000, ']') + "\n", "nesting deeper"},
      // Found by fuzzing: toml++ reached an "unreachable" branch asking whether these are
      // whitespace (the sanitizer build reports it).
      {"U+FEFD after a key", "name\xEF\xBB\xBD = 1\n", "at line 1"},
      {"U+FE0F after a value", "x = 1 \xEF\xB8\x8F\n", "at line 1"},
      {"U+00DF after a key", "[a]\nb = { version \xC3\x9F \"1.0\" }\n", "at line 2"},
      {"U+3001 after a key", "x\xE3\x80\x81 = 1\n", "at line 1"},
  };
  for (const ErrorCase& c : cases) {
    Result<std::vector<Entity>> r = parse_toml_file(c.text, "doc.toml");
    ASSERT_FALSE(r) << c.name;
    // rfind with position 0 matches only at the start, so this checks the prefix.
    EXPECT_EQ(r.error().rfind("TOML parse error: ", 0), 0u) << c.name << ": " << r.error();
    EXPECT_NE(r.error().find(c.message_part), std::string::npos) << c.name << ": " << r.error();
  }
  // Dots of numbers, dates and quoted keys are not levels.
  std::string floats = "x = [";
  // There are 5000 floats, each with a dot, then a quoted key holding three dots and a datetime
  // with fractional seconds. Exactly 2 entities must result, x and the quoted key as one name.
  for (int i = 0; i < 5000; ++i) floats += "1.5, ";
  EXPECT_EQ(index_ok(floats + "2.5]\n\"a.b.c.d\" = 1979-05-27T07:32:00.5Z\n").size(), 2u);
  // The same characters inside strings and comments are read as they are.
  std::vector<Entity> emoji = index_ok("\"k\xEF\xB8\x8F\" = \"\xE2\x9A\xA0\xEF\xB8\x8F \xC3\xA9\" # \xEF\xBB\xBD\n");
  ASSERT_EQ(emoji.size(), 1u);
  EXPECT_EQ(emoji[0].name, "k\xEF\xB8\x8F");
  // ... and after the line-ending backslash of a multi-line string, where the reader trims.
  for (const char* character :
       {"\xEF\xBB\xBF", "\xEF\xB9\xBF", "\xC3\xA9", "\xEF\xBB\xBF\xEF\xB9\xBF", "\xE3\x80\x80 \xC3\xA9"}) {
    std::string text = std::string("[pkg]\nv = \"\"\"a \\\n\n  ") + character + " b\"\"\"\nw = 1\n";
    std::vector<Entity> trimmed = index_ok(text);
    ASSERT_EQ(trimmed.size(), 3u) << text;
    EXPECT_EQ(trimmed[1].name, "v");
    EXPECT_EQ(trimmed[1].line_end, 4u);
  }
}

TEST(TomlIndex, LinearInTheNumberOfKeys) {
  // Tables whose sub-tables all come at the end are searched for far from their cursors.
  std::string text;
  // The expected 80000 entities are 20000 tables, 20000 k keys, 20000 sub-tables and 20000 v keys.
  for (int i = 0; i < 20000; ++i) text += "[t" + std::to_string(i) + "]\nk = 1\n";
  for (int i = 0; i < 20000; ++i) text += "[t" + std::to_string(i) + ".sub]\nv = 2\n";
  std::clock_t start = std::clock();
  EXPECT_EQ(index_ok(text).size(), 80000u);
  // std::clock measures this process's processor time, so other load on the machine does not count
  // against the 5-second bound.
  EXPECT_LT(static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC, 5.0);
}

}  // namespace
