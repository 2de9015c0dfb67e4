// Single-file indexing: entities with fingerprints, signatures and markers, and bad input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index/hasher.h"
#include "index/index.h"
#include "documents/json_index.h"
#include "documents/markdown_index.h"
#include "documents/toml_index.h"
#include "documents/yaml_index.h"

namespace {

// Parses the text as Python under the path "src/app.py". A parse failure is recorded as a
// non-fatal failure carrying the error text. An empty list is then returned, so the caller's later
// size and content checks fail instead of reading an error value.
std::vector<Entity> index_python(const std::string& text) {
  Result<std::vector<Entity>> entities = parse_single_file(text, "src/app.py", "python");
  EXPECT_TRUE(entities) << entities.error();
  return entities ? *entities : std::vector<Entity>{};
}

// Returns the first entity whose name matches exactly, or nullptr. Methods carry dotted names such
// as "Worker.run", so callers must pass the qualified form.
const Entity* find(const std::vector<Entity>& entities, const std::string& name) {
  for (const Entity& entity : entities) {
    if (entity.name == name) return &entity;
  }
  return nullptr;
}

TEST(ParseSingleFile, PythonEntityFields) {
  std::string text =
      "import os\n"
      "class Worker:\n"
      "    @staticmethod\n"
      "    @cached(size=2)\n"
      "    def run(a, b):\n"
      "        # comment\n"
      "        return a\n";
  std::vector<Entity> entities = index_python(text);
  // The import, the class and the method, in source order. Neither the decorators nor the comment
  // line becomes an entity of its own.
  ASSERT_EQ(entities.size(), 3u);

  const Entity& import = entities[0];
  EXPECT_EQ(import.file, "src/app.py");
  EXPECT_EQ(import.kind, "import");
  // An import carries only a struct hash of its statement text: it has no signature and no
  // signature or body hash.
  EXPECT_FALSE(import.sig);
  EXPECT_FALSE(import.sig_hash);
  EXPECT_FALSE(import.body_hash);
  EXPECT_EQ(import.struct_hash, struct_hash("import os"));

  const Entity& method = entities[2];
  EXPECT_EQ(method.name, "Worker.run");
  EXPECT_EQ(method.kind, "method");
  EXPECT_EQ(method.parent, "Worker");
  EXPECT_EQ(method.visibility, "public");
  EXPECT_EQ(method.line_start, 5u);  // the def line, not the first decorator
  EXPECT_EQ(method.line_end, 7u);
  // The signature is the def line as written. Its hash is taken on that text alone, so a body edit
  // leaves sig_hash unchanged.
  EXPECT_EQ(method.sig, "def run(a, b):");
  EXPECT_EQ(method.sig_hash, sig_hash(std::string("def run(a, b):")));
  // The body hash drops the "# comment" line and the indentation, so only "return a" counts and
  // editing the comment changes no body.
  EXPECT_EQ(method.body_hash, fingerprint("return a"));
  // The struct hash covers the raw bytes of the method's own lines, comment and indentation
  // included, so it moves on any edit.
  EXPECT_EQ(method.struct_hash, struct_hash(extract_raw_bytes(text, 5, 7)));
  // Markers are decorator names in source order, without "@" or arguments: "@cached(size=2)" gives
  // "cached".
  EXPECT_EQ(method.meta, (std::vector<std::string>{"staticmethod", "cached"}));
  // The class's own marker search stops at its class line.
  EXPECT_FALSE(entities[1].meta);
}

TEST(ParseSingleFile, DecoratorRunAboveTheSymbol) {
  struct Case {
    const char* name;
    const char* text;
    const char* entity;
    // An empty list means meta must be absent altogether, not an empty list.
    std::vector<std::string> expected;  // empty: no meta
  };
  const Case cases[] = {
      {"two decorators", "@a\n@b\ndef f():\n    pass\n", "f", {"a", "b"}},
      {"a blank line ends the run", "@a\n\ndef f():\n    pass\n", "f", {}},
      {"a comment line ends the run", "@a\n# why\n@b\ndef f():\n    pass\n", "f", {"b"}},
      {"indented decorators of a method",
       "class A:\n    @property\n    def f(self):\n        pass\n", "A.f", {"property"}},
      {"no decorator", "def f():\n    pass\n", "f", {}},
  };
  for (const Case& c : cases) {
    std::vector<Entity> entities = index_python(c.text);
    const Entity* entity = find(entities, c.entity);
    ASSERT_TRUE(entity) << c.name;
    // Absence is checked separately because comparing against an empty vector would not tell a
    // missing meta from an empty one.
    if (c.expected.empty()) {
      EXPECT_FALSE(entity->meta) << c.name;
    } else {
      EXPECT_EQ(entity->meta, c.expected) << c.name;
    }
  }
}

// Regression: an entity whose body shares its line with the head (`TIMEOUT = 30`) had no
// body_hash, so changing its value passed as a formatting-only change.
TEST(ParseSingleFile, RegressionOneLineBodiesAreHashed) {
  struct Case {
    const char* name;
    const char* old_text;
    const char* new_text;
    const char* entity;
    // True when the edit only changes spacing or comments and must leave the body hash alone.
    bool same_body;
  };
  const Case cases[] = {
      {"value change", "TIMEOUT = 30\n", "TIMEOUT = 31\n", "TIMEOUT", false},
      {"re-spacing", "TIMEOUT = 30\n", "TIMEOUT   =  30\n", "TIMEOUT", true},
      {"element change in a multi-line value", "NAMES = [\n    'a',\n]\n",
       "NAMES = [\n    'b',\n]\n", "NAMES", false},
      {"re-commenting a multi-line value", "NAMES = [\n    'a',\n]\n",
       "NAMES = [\n    # the first\n    'a',\n\n]\n", "NAMES", true},
      {"one-line function body change", "def f(): return 1\n", "def f(): return 2\n", "f",
       false},
  };
  for (const Case& c : cases) {
    std::vector<Entity> old_entities = index_python(c.old_text);
    std::vector<Entity> new_entities = index_python(c.new_text);
    const Entity* old_entity = find(old_entities, c.entity);
    const Entity* new_entity = find(new_entities, c.entity);
    ASSERT_TRUE(old_entity && new_entity) << c.name;
    // Both sides must carry a body hash at all. A missing hash on both would otherwise compare
    // equal and hide a value change.
    ASSERT_TRUE(old_entity->body_hash && new_entity->body_hash) << c.name;
    // For "TIMEOUT = 30" against "TIMEOUT   =  30" the hashes must match; for "TIMEOUT = 31" they
    // must differ.
    EXPECT_EQ(*old_entity->body_hash == *new_entity->body_hash, c.same_body) << c.name;
  }
}

// Names of one import statement share its lines: a change to one of them must not give its
// neighbours a changed body.
TEST(ParseSingleFile, ImportsKeepNoBodyHash) {
  // "import os, sys" gives two entities and the parenthesised from-import gives b and c over two
  // lines: four in all.
  std::vector<Entity> entities = index_python("import os, sys\nfrom a import (b,\n  c)\n");
  ASSERT_EQ(entities.size(), 4u);
  for (const Entity& entity : entities) {
    EXPECT_FALSE(entity.body_hash) << entity.name;
    EXPECT_FALSE(entity.sig) << entity.name;
    // Each still has a struct hash, so a raw edit to the statement remains visible.
    EXPECT_FALSE(entity.struct_hash.empty()) << entity.name;
  }
}

TEST(ParseSingleFile, LineEndingsChangeOnlyTheStructHash) {
  // The same function with LF and with CRLF endings.
  std::vector<Entity> unix = index_python("def f(a):\n    return a\n");
  std::vector<Entity> windows = index_python("def f(a):\r\n    return a\r\n");
  ASSERT_EQ(unix.size(), 1u);
  ASSERT_EQ(windows.size(), 1u);
  // The struct hash is over the raw bytes, so the CR bytes change it. Signature and body are taken
  // without line terminators and stay equal.
  EXPECT_NE(unix[0].struct_hash, windows[0].struct_hash);
  EXPECT_EQ(unix[0].body_hash, windows[0].body_hash);
  EXPECT_EQ(unix[0].sig_hash, windows[0].sig_hash);
  EXPECT_EQ(unix[0].sig, windows[0].sig);
}

TEST(ParseSingleFile, Dispatch) {
  std::string json = "{\"name\": \"quarn\", \"deps\": {\"a\": 1}}";
  auto from_index = parse_single_file(json, "package.json", "json");
  auto direct = parse_json_file(json, "package.json");
  ASSERT_TRUE(from_index && direct);
  EXPECT_FALSE(from_index->empty());
  // Dispatching by language name must give exactly what calling the JSON indexer directly gives,
  // compared through their serialised form.
  EXPECT_EQ(entities_to_json(*from_index), entities_to_json(*direct));

  auto bad_json = parse_single_file("{", "a.json", "json");
  ASSERT_FALSE(bad_json);
  // rfind with position 0 is a starts-with test: the error must begin with the prefix.
  EXPECT_EQ(bad_json.error().rfind("JSON parse error: ", 0), 0u) << bad_json.error();

  // The other documents reach their own indexers, errors unchanged.
  auto yaml = parse_single_file("a: 1\n", "doc.yaml", "yaml");
  ASSERT_TRUE(yaml);
  EXPECT_EQ(entities_to_json(*yaml), entities_to_json(*parse_yaml_file("a: 1\n", "doc.yaml")));
  auto toml = parse_single_file("a = 1\n", "doc.toml", "toml");
  ASSERT_TRUE(toml);
  EXPECT_EQ(entities_to_json(*toml), entities_to_json(*parse_toml_file("a = 1\n", "doc.toml")));
  auto markdown = parse_single_file("# A\n", "doc.md", "markdown");
  ASSERT_TRUE(markdown);
  EXPECT_EQ(entities_to_json(*markdown), entities_to_json(parse_markdown_file("# A\n", "doc.md")));
  auto bad_yaml = parse_single_file("a: [\n", "doc.yaml", "yaml");
  ASSERT_FALSE(bad_yaml);
  EXPECT_EQ(bad_yaml.error().rfind("YAML parse error: ", 0), 0u) << bad_yaml.error();
  auto bad_toml = parse_single_file("a = \n", "doc.toml", "toml");
  ASSERT_FALSE(bad_toml);
  EXPECT_EQ(bad_toml.error().rfind("TOML parse error: ", 0), 0u) << bad_toml.error();
  auto unknown = parse_single_file("x", "a.cob", "cobol");
  ASSERT_FALSE(unknown);
  // An unknown language name fails with this exact message rather than giving an empty list.
  EXPECT_EQ(unknown.error(), "parse error: unsupported language: cobol");

  // Source languages go through their grammar and extractor.
  auto rust = parse_single_file("fn f() {}\n", "a.rs", "rust");
  ASSERT_TRUE(rust);
  ASSERT_EQ(rust->size(), 1u);
  EXPECT_EQ((*rust)[0].name, "f");
}

TEST(ParseSingleFile, SameTextSameEntities) {
  std::string text = "class A:\n    def f(self):\n        pass\nX = 1\n";
  // Indexing the same text twice must serialise identically, so output carries nothing that varies
  // from run to run.
  EXPECT_EQ(entities_to_json(index_python(text)), entities_to_json(index_python(text)));
}

TEST(ParseSingleFile, EmptyAndBrokenFiles) {
  EXPECT_TRUE(index_python("").empty());
  EXPECT_TRUE(index_python("\n\n").empty());

  // The class with a broken head and the bare def follow a well-formed function. That function
  // must still come out first, under its own name.
  std::vector<Entity> broken = index_python("def ok():\n    pass\nclass (:\n  def\n");
  ASSERT_FALSE(broken.empty());
  EXPECT_EQ(broken[0].name, "ok");

  // The lone byte after "caf" is not valid UTF-8. Indexing must still succeed, and no entity name
  // may keep that byte.
  std::vector<Entity> invalid = index_python("def caf\xe9():\n    pass\n");
  ASSERT_FALSE(invalid.empty());
  for (const Entity& entity : invalid) {
    EXPECT_EQ(entity.name.find('\xe9'), std::string::npos);
  }
}

// The parser's error recovery runs for minutes on these 242 bytes of TSX (found by fuzzing);
// the parse gives up once its work budget is spent, so indexing fails instead of hanging.
TEST(ParseSingleFile, RunawayErrorRecoveryGivesUp) {
  // The text is assembled from pieces so that embedded NUL bytes survive. A string literal would
  // end at the first one.
  std::string text = "import Rea" + std::string(4, '\0') + "class" + std::string(1, '\0') + "infer" +
                     std::string(6, '\0') + "let" + std::string(3, '\0') + "ct, { useSt" +
                     std::string(6, '\n') + "\r" + std::string(2, '\n') + "\x01" +
                     std::string(2, '\0') + ":" + std::string(16, '\n') + " from 'react" +
                     std::string(24, '\n') + ":at5 } from 'react'" + std::string(6, '\n') + "\r" +
                     std::string(46, '\n') + ":at5 } from 'react" + std::string(23, '\n') +
                     ">: T) => vops ;\n";
  // Guards that the assembled text is the exact 242-byte input.
  ASSERT_EQ(text.size(), 242u);
  Result<std::vector<Entity>> entities = parse_single_file(text, "app.tsx", "tsx");
  ASSERT_FALSE(entities);
  // Giving up is reported as a failure whose message names the file.
  EXPECT_NE(entities.error().find("failed to parse app.tsx"), std::string::npos) << entities.error();
}

// Bad input never crashes or hangs: huge files, deep nesting, NUL bytes, arbitrary bytes.
TEST(ParseSingleFile, HostileInput) {
  std::string large;
  // About 10 MB of two-line functions. Each name embeds the current text size, so every name is
  // distinct.
  while (large.size() < 10'000'000) {
    large += "def handler_" + std::to_string(large.size()) + "(request):\n    return 1\n";
  }
  std::vector<Entity> many = index_python(large);
  // Each definition yields one entity, so a 10 MB file must give well over 100,000.
  EXPECT_GT(many.size(), 100'000u);

  // 100,000 nested brackets as a single assignment.
  std::string brackets = "x = " + std::string(100'000, '[') + std::string(100'000, ']') + "\n";
  std::vector<Entity> nested = index_python(brackets);
  // However deep the value, it is one entity named "x".
  ASSERT_EQ(nested.size(), 1u);
  EXPECT_EQ(nested[0].name, "x");
  // Unbalanced openings only have to return. Their entities are not checked.
  index_python(std::string(100'000, '('));
  index_python(std::string(100'000, '{') + "def f(): pass\n");

  // The explicit length 36 keeps the two NUL bytes between the functions and the text after them.
  std::string with_nul = std::string("def a():\n    pass\n\0\0def b():\n    pass\n", 36);
  index_python(with_nul);

  std::string bytes;
  // A fixed-seed linear congruential generator, so the noise is the same on every run. Each byte
  // is taken from the upper half of the state (>> 16) and truncated to a char.
  uint32_t state = 12345;
  for (int i = 0; i < 200'000; ++i) {
    state = state * 1103515245u + 12345u;
    bytes.push_back(static_cast<char>(state >> 16));
  }
  for (const char* language : {"python", "rust", "javascript", "typescript", "tsx", "go", "java",
                               "c", "cpp", "csharp", "ruby"}) {
    // Random bytes must come back as a success for every listed grammar, not as an error.
    EXPECT_TRUE(parse_single_file(bytes, "noise", language)) << language;
  }
}

}  // namespace
