// Script blocks of component files: where each block starts, its language, and the symbols
// of a component file on the lines of the whole file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/sfc.h"
#include "parser/treesitter.h"

namespace {

using parser::sfc::extract_script_blocks;
using parser::sfc::ScriptBlock;

// "typescript@6: <content>" per block.
std::vector<std::string> describe(const std::vector<ScriptBlock>& blocks) {
  std::vector<std::string> lines;
  for (const ScriptBlock& block : blocks) {
    lines.push_back(block.lang + "@" + std::to_string(block.start_line) + ": " + block.content);
  }
  return lines;
}

TEST(ScriptBlocks, Cases) {
  struct Case {
    const char* name;
    const char* language;
    const char* text;
    std::vector<std::string> expected;
  };
  // In these cases the language comes out as "typescript" for lang "ts" or "tsx" and for astro
  // blocks, and as "javascript" when lang is missing or unknown. Content starts right after the
  // opening tag's '>', skipping a single line break there (LF or CRLF), and runs to the closing
  // tag with its last line break kept. Blocks with empty or whitespace-only content, unterminated
  // blocks and blocks inside HTML comments give nothing.
  const Case cases[] = {
      {"vue setup block after a template", "vue",
       "<template>\n  <div/>\n</template>\n\n<script setup lang=\"ts\">\nconst a = 1\n</script>\n",
       {"typescript@6: const a = 1\n"}},
      {"code on the tag's own line", "html", "<p>\n<script>let x = 1</script>\n",
       {"javascript@2: let x = 1"}},
      {"capitals in tag and attribute", "vue", "<SCRIPT LANG=\"TS\">\nlet y = 2\n</SCRIPT>\n",
       {"typescript@2: let y = 2\n"}},
      {"attributes in any order, single quotes, tsx", "svelte",
       "<script context='module' lang='tsx' defer>\nlet z\n</script>\n", {"typescript@2: let z\n"}},
      {"an unknown lang falls back to the default", "vue",
       "<script lang=\"coffee\">\nx = 1\n</script>\n", {"javascript@2: x = 1\n"}},
      {"two svelte blocks, each with its language", "svelte",
       "<script context=\"module\" lang=\"ts\">\nexport const a = 1\n</script>\n<script>\nlet b\n"
       "</script>\n",
       {"typescript@2: export const a = 1\n", "javascript@5: let b\n"}},
      {"empty, blank and src-only blocks give nothing", "html",
       "<script></script>\n<script>  \n </script>\n<script src=\"a.js\"></script>\n", {}},
      {"a tag name that goes on is not a script", "html", "<scripts>\nx\n</scripts>\n", {}},
      {"unterminated block", "vue", "<script>\nlet a = 1\n", {}},
      {"opening tag without >", "vue", "<script lang=\"ts\"", {}},
      {"no script at all", "vue", "<template><p>hi</p></template>\n", {}},
      {"CRLF: the line break after the tag is skipped whole", "vue",
       "<template/>\r\n<script>\r\nlet a\r\n</script>\r\n", {"javascript@3: let a\r\n"}},
      {"regression: a commented-out script element is not code", "html",
       "<!-- <script>\nold()\n</script> -->\n<script>\nnow()\n</script>\n",
       {"javascript@5: now()\n"}},
      {"a script tag inside a block's string ends nothing before its closing tag", "html",
       "<script>\nconst t = `<script>`;\n</script>\n", {"javascript@2: const t = `<script>`;\n"}},
      {"astro front section, then its scripts as TypeScript", "astro",
       "---\nconst a = 1;\n---\n<h1>{a}</h1>\n<script>\nlet b\n</script>\n",
       {"typescript@2: const a = 1;\n", "typescript@6: let b\n"}},
      {"astro without a closing fence", "astro", "---\nconst a = 1;\n<h1/>\n", {}},
      {"other languages have no blocks", "javascript", "<script>\nlet a\n</script>\n", {}},
  };
  // Describing each block as one string puts language, start line and exact content into a single
  // failure message.
  for (const Case& c : cases) {
    EXPECT_EQ(describe(extract_script_blocks(c.text, c.language)), c.expected) << c.name;
  }
}

// NUL and invalid bytes inside a block still yield that block; 100,000 repetitions of an opening
// tag with no '>' must end with nothing found; and an unclosed HTML comment hides everything after
// it, the script element included.
TEST(ScriptBlocks, HostileTextNeverFails) {
  const char raw[] = "<script>\nlet a\0\xff\xfe = 1\n</script>";
  // sizeof raw - 1 drops only the literal's terminating NUL and keeps the embedded one.
  std::string nul_and_bad_utf8(raw, sizeof raw - 1);
  EXPECT_EQ(extract_script_blocks(nul_and_bad_utf8, "vue").size(), 1u);
  std::string many_openings;
  for (int i = 0; i < 100000; ++i) many_openings += "<script <script";
  EXPECT_TRUE(extract_script_blocks(many_openings, "html").empty());
  std::string unclosed_comment = "<!-- <script>\nlet a\n</script>\n";
  EXPECT_TRUE(extract_script_blocks(unclosed_comment, "html").empty());
}

// A symbol of a block that starts on line 10 lies 9 lines lower than in the block alone.
TEST(ScriptBlocks, SymbolsCountInFileLines) {
  std::string script = "function load() {\n  return 1\n}\n";
  std::string vue = "<template>\n" + std::string(7, '\n') + "</template>\n<script>\n" + script +
                    "</script>\n";
  auto alone = parser::treesitter::parse_file(script, "javascript", "a.js");
  auto component = parser::treesitter::parse_file(vue, "vue", "a.vue");
  ASSERT_TRUE(alone && component);
  // An equal symbol count shows the component parse adds nothing from the template and loses
  // nothing from the block.
  ASSERT_EQ(component->size(), alone->size());
  ASSERT_FALSE(component->empty());
  EXPECT_EQ((*component)[0].name, "load");
  EXPECT_EQ((*component)[0].line_start, 11u);
  for (size_t i = 0; i < alone->size(); ++i) {
    EXPECT_EQ((*component)[i].line_start, (*alone)[i].line_start + 10);
    EXPECT_EQ((*component)[i].line_end, (*alone)[i].line_end + 10);
  }
}

}  // namespace
