// The script code of web component files: one pass over the text finds each script element
// (and Astro's front section) and notes the file line its code starts on.
#include "parser/sfc.h"

#include <algorithm>

#include "base/text.h"

namespace parser::sfc {

namespace {

// Counts "\n" up to a position that only ever moves forward, so the line of every block
// costs one pass over the text in all.
struct LineCounter {
  std::string_view text;
  size_t counted_to = 0;
  uint32_t newlines = 0;

  uint32_t line_at(size_t pos) {
    if (pos < counted_to) counted_to = 0, newlines = 0;  // Astro's fence after a script tag
    newlines += static_cast<uint32_t>(
        std::count(text.begin() + counted_to, text.begin() + pos, '\n'));
    counted_to = pos;
    return newlines + 1;
  }
};

std::string ascii_lowered(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

// Code written on the line after its tag starts on that line.
size_t skip_one_line_break(std::string_view text, size_t pos) {
  if (text.compare(pos, 2, "\r\n") == 0) return pos + 2;
  if (pos < text.size() && text[pos] == '\n') return pos + 1;
  return pos;
}

bool ends_tag_name(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '>';
}

// `lang="ts"`, `lang='tsx'`, `LANG=typescript`: TypeScript; `lang="js"`: JavaScript;
// anything else (coffee, a missing value) falls back to the default.
std::string block_language(std::string_view lowered_tag, std::string_view default_lang) {
  std::string fallback = default_lang == "typescript" ? "typescript" : "javascript";
  size_t attribute = lowered_tag.find("lang=");
  if (attribute == std::string_view::npos) return fallback;
  std::string_view value = lowered_tag.substr(attribute + 5);
  while (!value.empty() && (value.front() == '"' || value.front() == '\'')) {
    value.remove_prefix(1);
  }
  if (value.size() < 2) return fallback;
  if (starts_with(value, "ts") || starts_with(value, "typescript")) return "typescript";
  if (starts_with(value, "js") || starts_with(value, "javascript")) return "javascript";
  return fallback;
}

void add_block(std::vector<ScriptBlock>& blocks, std::string_view text, size_t begin,
               size_t end, std::string lang, LineCounter& lines) {
  std::string_view content = text.substr(begin, end - begin);
  if (trim(content).empty()) return;
  blocks.push_back({std::string(content), std::move(lang), lines.line_at(begin)});
}

// A commented-out element (`<!-- <script>...</script> -->`) is not run by a browser and is
// not code of the component.
size_t skip_comment(std::string_view lowered, size_t comment) {
  size_t close = lowered.find("-->", comment + 4);
  return close == std::string_view::npos ? lowered.size() : close + 3;
}

void append_astro_front_section(std::string_view text, std::vector<ScriptBlock>& blocks,
                                LineCounter& lines) {
  size_t open = text.find("---");
  if (open == std::string_view::npos) return;
  size_t close = text.find("---", open + 3);
  if (close == std::string_view::npos) return;
  size_t begin = std::min(skip_one_line_break(text, open + 3), close);
  add_block(blocks, text, begin, close, "typescript", lines);
}

void append_script_tags(std::string_view text, std::string_view default_lang,
                        std::vector<ScriptBlock>& blocks, LineCounter& lines) {
  std::string lowered = ascii_lowered(text);
  size_t pos = 0;
  // Found once and kept until the scan passes it: searching afresh for every element would
  // rescan the rest of a comment-free page each time.
  size_t comment = lowered.find("<!--");
  while (pos < lowered.size()) {
    size_t open = lowered.find("<script", pos);
    if (comment < pos) comment = lowered.find("<!--", pos);
    if (comment < open) {
      pos = skip_comment(lowered, comment);
      continue;
    }
    if (open == std::string::npos || open + 7 >= lowered.size()) return;
    if (!ends_tag_name(lowered[open + 7])) {
      pos = open + 7;
      continue;
    }
    size_t tag_end = lowered.find('>', open + 7);
    if (tag_end == std::string::npos) return;
    std::string lang = block_language(
        std::string_view(lowered).substr(open, tag_end + 1 - open), default_lang);
    size_t begin = skip_one_line_break(text, tag_end + 1);
    size_t close = lowered.find("</script", begin);
    if (close == std::string::npos) return;
    add_block(blocks, text, begin, close, std::move(lang), lines);
    pos = close;
  }
}

}  // namespace

bool is_component_file(std::string_view language) {
  return language == "vue" || language == "svelte" || language == "astro" ||
         language == "html";
}

std::vector<ScriptBlock> extract_html_script_tags(std::string_view text,
                                                  std::string_view default_lang) {
  std::vector<ScriptBlock> blocks;
  LineCounter lines{text};
  append_script_tags(text, default_lang, blocks, lines);
  return blocks;
}

std::vector<ScriptBlock> extract_script_blocks(std::string_view text, std::string_view language) {
  std::vector<ScriptBlock> blocks;
  LineCounter lines{text};
  if (language == "vue" || language == "svelte" || language == "html") {
    append_script_tags(text, "javascript", blocks, lines);
  } else if (language == "astro") {
    append_astro_front_section(text, blocks, lines);
    append_script_tags(text, "typescript", blocks, lines);
  }
  return blocks;
}

}  // namespace parser::sfc
