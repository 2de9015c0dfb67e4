// Markdown indexing: front matter, sections, code blocks, tables, lists, quotes, paragraphs.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "documents/markdown_index.h"
#include "index/hasher.h"

namespace {

// Formats an entity as "kind name [parent=P] start-end [sig=S]", where parent and sig appear only
// when set, e.g. "section B parent=A 3-4 sig=## B".
std::string describe(const Entity& e) {
  std::string out = e.kind + " " + e.name;
  if (e.parent) out += " parent=" + *e.parent;
  out += " " + std::to_string(e.line_start) + "-" + std::to_string(e.line_end);
  if (e.sig) out += " sig=" + *e.sig;
  return out;
}

std::vector<std::string> describe_all(const std::string& text) {
  std::vector<std::string> out;
  // Every text is parsed as the same file, doc.md, so only the content differs between cases.
  for (const Entity& e : parse_markdown_file(text, "doc.md")) out.push_back(describe(e));
  return out;
}

struct Case {
  const char* name;
  const char* text;
  std::vector<std::string> expected;
};

TEST(MarkdownIndex, Blocks) {
  // Expected lines follow the parser's output order. A section runs until the next heading of the
  // same or a higher level, so "# A" spans 1-4 and ends before "# C". Lines that look like
  // headings but lack a space or have seven hashes fold into one paragraph. Blank-only text yields
  // no entities.
  const Case cases[] = {
      {"nested sections", "# A\ntext\n## B\nmore\n# C\n",
       {"section A 1-4 sig=# A", "paragraph text parent=A 2-2", "section B parent=A 3-4 sig=## B",
        "paragraph more parent=B 4-4", "section C 5-5 sig=# C"}},
      {"not headings", "##No space\n####### seven\n#\n",
       {"paragraph ##No space 1-3"}},
      {"heading keeps trailing hashes and its indented source line", "  ## Title ##\n",
       {"section Title ## 1-1 sig=  ## Title ##"}},
      {"a longer fence is not closed by a shorter one", "````\n```\ncode\n````\nafter\n",
       {"code_block ``` 1-4", "paragraph after 5-5"}},
      {"unclosed code block runs to the end", "```\na\n# not a heading\n",
       {"code_block a 1-3"}},
      {"code block name and language", "```rust title\n\nfn main() {\n```\n",
       {"code_block fn main() { 1-4 sig=rust"}},
      {"tilde fence with text after the closing run stays open", "~~~\nx\n~~~ no\n~~~~\n",
       {"code_block x 1-4"}},
      {"table", "| a | b |\n|---|:-:|\n| 1 | 2 |\n\ntext\n",
       {"table | a | b | 1-3", "paragraph text 5-5"}},
      {"pipe line without a separator row", "| a |\nb\n", {"paragraph | a | 1-2"}},
      {"table ended by a heading", "| a |\n|---|\n# H\n",
       {"table | a | 1-2", "section H 3-3 sig=# H"}},
      {"one list of both styles with a continuation", "- one\n- two\n  more\n1. three\n",
       {"list one 1-4 sig=unordered"}},
      {"a blank line makes two lists", "* one\n\n2. two\n",
       {"list one 1-1 sig=unordered", "list two 3-3 sig=ordered"}},
      {"block quote", "> first\n>second\n\n>\n",
       {"blockquote first 1-2", "blockquote  4-4"}},
      {"thematic breaks end blocks", "para\n---\n***\n___\n- - -\n",
       {"paragraph para 1-1", "list - - 5-5 sig=unordered"}},
      {"blocks take the innermost heading open when they end", "# A\n## B\ntext\n# C\n- item\n",
       {"section A 1-3 sig=# A", "section B parent=A 2-3 sig=## B", "paragraph text parent=B 3-3",
        "section C 4-5 sig=# C", "list item parent=C 5-5 sig=unordered"}},
      {"empty", "  \n\n", {}},
  };
  // A mismatch reports the whole vector for the named case.
  for (const Case& c : cases) EXPECT_EQ(describe_all(c.text), c.expected) << c.name;
}

TEST(MarkdownIndex, FrontMatter) {
  // Keys nested in the front matter, like "a" under "tags", still get frontmatter as their parent,
  // and sig shows the quoted key and its value type. Unterminated front matter yields no entities
  // at all, not even the later heading.
  const Case cases[] = {
      {"front matter keys", "---\ntitle: x\ntags:\n  a: 1\n---\n# H\n",
       {"frontmatter frontmatter 1-5", "property title parent=frontmatter 2-2 sig=\"title\": string",
        "object tags parent=frontmatter 3-4 sig=\"tags\": object",
        "property a parent=frontmatter 4-4 sig=\"a\": number", "section H 6-6 sig=# H"}},
      {"unterminated front matter yields nothing", "---\ntitle: x\n# H\ntext\n", {}},
      {"empty front matter", "---\n---\ntext\n", {"paragraph text 3-3"}},
      {"front matter that is not YAML keeps its entity", "---\na: [\n---\ntext\n",
       {"frontmatter frontmatter 1-3", "paragraph text 4-4"}},
      {"a later --- is a thematic break", "text\n---\n", {"paragraph text 1-1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(describe_all(c.text), c.expected) << c.name;
}

TEST(MarkdownIndex, FingerprintsAndNames) {
  // CRLF line endings check that each hash matches the hasher helpers applied to the entity's own
  // line range.
  std::string text = "# Title\r\n\r\nSome text\r\nand more\r\n";
  for (const Entity& e : parse_markdown_file(text, "doc.md")) {
    EXPECT_EQ(e.struct_hash, struct_hash(extract_raw_bytes(text, e.line_start, e.line_end))) << e.name;
    EXPECT_EQ(e.body_hash, body_hash_raw(text, e.line_start, e.line_end)) << e.name;
    EXPECT_EQ(e.sig_hash, sig_hash(e.sig)) << e.name;
  }
  // A 60-character name is kept whole, while 70 characters become 57 plus "...", which is 60
  // characters again.
  EXPECT_EQ(truncate_name(std::string(60, 'a')), std::string(60, 'a'));
  EXPECT_EQ(truncate_name(std::string(70, 'a')), std::string(57, 'a') + "...");
  // Characters, not bytes: 61 two-byte characters are cut after 57 of them.
  std::string accented;
  for (int i = 0; i < 61; ++i) accented += "\xC3\xA9";
  // 57 two-byte characters are 114 bytes, so the cut falls at byte 114 and never splits a
  // character.
  EXPECT_EQ(truncate_name(accented), accented.substr(0, 114) + "...");
  // Paragraph names go through the same truncation.
  std::vector<Entity> long_paragraph = parse_markdown_file(std::string(70, 'x') + "\n", "doc.md");
  ASSERT_EQ(long_paragraph.size(), 1u);
  EXPECT_EQ(long_paragraph[0].name, std::string(57, 'x') + "...");
}

TEST(MarkdownIndex, HostileInput) {
  // A 100,000-line table, a 100,000-line list and deep heading runs stay linear.
  std::string text = "| a | b |\n|---|---|\n";
  for (int i = 0; i < 100000; ++i) text += "| 1 | 2 |\n";
  for (int i = 0; i < 100000; ++i) text += "- item\n";
  // Heading levels cycle from 1 to 6, so sections keep opening and closing at every depth.
  for (int i = 0; i < 20000; ++i) text += std::string(1 + i % 6, '#') + " h\n";
  // The explicit length keeps the embedded NUL and the bytes after it, which construction from a
  // plain C string would drop.
  text += std::string("bad \xff bytes and a NUL \0 byte\n", 30);
  std::clock_t start = std::clock();
  std::vector<Entity> entities = parse_markdown_file(text, "doc.md");
  // This is CPU time from std::clock, with a 5-second limit as the guard against quadratic
  // behaviour.
  EXPECT_LT(static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC, 5.0);
  ASSERT_GE(entities.size(), 3u);
  EXPECT_EQ(describe(entities[0]), "table | a | b | 1-100002");
  EXPECT_EQ(describe(entities[1]), "list item 100003-200002 sig=unordered");
}

}  // namespace
