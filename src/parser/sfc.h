// The script code of web component files (Vue, Svelte, Astro, HTML), found in their text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace parser::sfc {

struct ScriptBlock {
  std::string content;       // the code between the tags (or fences), exactly as written
  std::string lang;          // "javascript" or "typescript"
  uint32_t start_line = 0;   // file line on which `content` begins, counted from 1
};

bool is_component_file(std::string_view language);

// The blocks of a component file in file order; for "astro" its "---" front section first.
// Any other language has none.
std::vector<ScriptBlock> extract_script_blocks(std::string_view text, std::string_view language);

// Every "<script" element with code in it; `default_lang` is the language of a block whose
// tag names none (or one that is neither JavaScript nor TypeScript).
std::vector<ScriptBlock> extract_html_script_tags(std::string_view text,
                                                  std::string_view default_lang);

}  // namespace parser::sfc
