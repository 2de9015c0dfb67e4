// Markdown documents as entities: one pass over the lines finds the front matter, heading
// sections, fenced code, pipe tables, block quotes, lists and paragraphs.
#include "documents/markdown_index.h"

#include <algorithm>
#include <optional>

#include "base/text.h"
#include "documents/yaml_index.h"
#include "index/hasher.h"

namespace {

// Names longer than this many characters are cut to kShortenedNameCharacters plus "...", which
// gives exactly 60 characters.
constexpr size_t kMaxNameCharacters = 60;
constexpr size_t kShortenedNameCharacters = 57;

// An open section. It is closed, and emitted as a "section", once a heading of the same or a
// higher rank arrives or the text ends.
struct Heading {
  std::string text;
  int level = 1;
  uint32_t line = 0;
};

// The block being collected: a paragraph, a list or a block quote.
struct Block {
  // add_to_block compares this kind to decide whether a line joins the current block or starts a
  // new one.
  std::string kind;  // "paragraph", "list", "blockquote", or empty when none
  std::vector<uint32_t> lines;
  std::string name;
  std::optional<std::string> sig;  // e.g. "ordered"
};

// A closing fence must use the same character, repeated at least fence_length times.
struct CodeBlock {
  char fence = '`';
  size_t fence_length = 3;
  uint32_t opening_line = 0;
  std::optional<std::string> language;
  std::optional<std::string> first_content;  // first non-blank line, trimmed
};

struct Table {
  std::string name;
  uint32_t first_line = 0;
};

// Chooses which handler parse_markdown_file passes each line to.
enum class Mode { Normal, Code, Table };

// State shared by every line handler. Sections are emitted only when they close, after their
// contents, so parse_markdown_file sorts entities at the end.
struct Pass {
  std::string_view text;
  std::string_view path;
  LineIndex lines;
  std::vector<Entity> entities;
  // A stack of open headings with the innermost last. Its top supplies the parent of every entity
  // emitted now.
  std::vector<Heading> headings;
  Block block;
  Mode mode = Mode::Normal;
  CodeBlock code;
  Table table;

  uint32_t line_count() const { return static_cast<uint32_t>(lines.text_line_count); }
  std::string_view line(uint32_t number) const { return text_line(text, lines, number); }

  std::optional<std::string> innermost_heading() const {
    if (headings.empty()) return std::nullopt;
    return headings.back().text;
  }

  void emit(std::string name, const char* kind, uint32_t first, uint32_t last,
            std::optional<std::string> parent, std::optional<std::string> sig) {
    Entity e;
    e.file = std::string(path);
    e.name = std::move(name);
    e.kind = kind;
    e.line_start = first;
    e.line_end = last;
    e.parent = std::move(parent);
    // sig_hash reads sig before the next line moves it away, so the order of these two lines
    // matters.
    e.sig_hash = sig_hash(sig);
    e.sig = std::move(sig);
    e.struct_hash = struct_hash(extract_raw_bytes(text, lines, first, last));
    e.body_hash = body_hash_raw(text, lines, first, last);
    entities.push_back(std::move(e));
  }

  void close_headings(int level, uint32_t end) {
    while (!headings.empty() && headings.back().level >= level) {
      Heading heading = std::move(headings.back());
      headings.pop_back();
      std::string source_line(line(heading.line));
      emit(std::move(heading.text), "section", heading.line, end, innermost_heading(),
           std::move(source_line));
    }
  }

  // With no collected lines this only resets the block.
  void flush_accumulator() {
    if (!block.lines.empty()) {
      emit(truncate_name(block.name), block.kind.c_str(), block.lines.front(), block.lines.back(),
           innermost_heading(), block.sig);
    }
    block = Block{};
  }

  // Consecutive lines of one kind merge into a single entity, and the name and sig come from the
  // first of them. An ordered item that follows unordered items therefore stays in the same list
  // with sig "unordered".
  void add_to_block(const char* kind, uint32_t number, std::string_view name,
                    std::optional<std::string> sig) {
    if (block.kind != kind) {
      flush_accumulator();
      block.kind = kind;
      block.name = std::string(name);
      block.sig = std::move(sig);
    }
    block.lines.push_back(number);
  }

  void emit_code_block(uint32_t last) {
    // A block whose lines are all blank gets an empty name. The fence's info word becomes the sig.
    emit(truncate_name(code.first_content.value_or("")), "code_block", code.opening_line, last,
         innermost_heading(), code.language);
    mode = Mode::Normal;
  }

  void emit_table(uint32_t last) {
    emit(table.name, "table", table.first_line, last, innermost_heading(), std::nullopt);
    mode = Mode::Normal;
  }

  // --- Normal mode, one test per construct, in the order that decides --------------------

  // "# Title" to "###### Title": the level, or nothing.
  static std::optional<int> heading_level(std::string_view unindented) {
    size_t hashes = 0;
    while (hashes < unindented.size() && unindented[hashes] == '#') ++hashes;
    // "### Intro" gives 3. "#Intro", seven hashes, and "## " followed only by spaces all give
    // nothing.
    if (hashes == 0 || hashes > 6 || hashes >= unindented.size() || unindented[hashes] != ' ') {
      return std::nullopt;
    }
    if (trim(unindented.substr(hashes)).empty()) return std::nullopt;
    return static_cast<int>(hashes);
  }

  bool try_heading(std::string_view unindented, uint32_t number) {
    std::optional<int> level = heading_level(unindented);
    if (!level) return false;
    flush_accumulator();
    close_headings(*level, number > 1 ? number - 1 : 1);
    headings.push_back({std::string(trim(unindented.substr(static_cast<size_t>(*level)))), *level, number});
    return true;
  }

  bool try_code_fence(std::string_view unindented, uint32_t number) {
    if (!starts_with(unindented, "```") && !starts_with(unindented, "~~~")) return false;
    flush_accumulator();
    code = CodeBlock{};
    code.fence = unindented[0];
    // find_first_not_of returns npos for a line made only of fence characters, so min clamps the
    // run to the line length. For example, "````python" gives 4.
    code.fence_length = std::min(unindented.find_first_not_of(code.fence), unindented.size());
    // Only the first word after the fence is kept as the language.
    std::vector<std::string_view> info = split_whitespace(unindented.substr(code.fence_length));
    if (!info.empty()) code.language = std::string(info.front());
    code.opening_line = number;
    mode = Mode::Code;
    return true;
  }

  static bool is_separator_row(std::string_view trimmed) {
    // "| --- | :-: |" qualifies. A row needs at least one '|' and one '-', and nothing besides
    // "|-: ".
    return trimmed.find('|') != std::string_view::npos && trimmed.find('-') != std::string_view::npos &&
           trimmed.find_first_not_of("|-: ") == std::string_view::npos;
  }

  bool try_table(std::string_view trimmed, uint32_t number) {
    // The first check keeps line(number + 1) within the text when the candidate header is the last
    // line.
    if (!starts_with(trimmed, "|") || number >= line_count() || !is_separator_row(trim(line(number + 1)))) {
      return false;
    }
    flush_accumulator();
    // The header row, shortened, names the table.
    table = Table{truncate_name(trimmed), number};
    mode = Mode::Table;
    return true;
  }

  bool try_blockquote(std::string_view trimmed, uint32_t number) {
    if (!starts_with(trimmed, ">")) return false;
    // Drops ">" or "> ", so the block's name starts at the quoted text.
    std::string_view rest = trimmed.substr(starts_with(trimmed, "> ") ? 2 : 1);
    add_to_block("blockquote", number, rest, std::nullopt);
    return true;
  }

  bool try_list_item(std::string_view unindented, uint32_t number) {
    std::string_view item;
    const char* style = nullptr;
    if (starts_with(unindented, "- ") || starts_with(unindented, "* ")) {
      item = unindented.substr(2);
      style = "unordered";
    } else {
      size_t digits = 0;
      while (digits < unindented.size() && unindented[digits] >= '0' && unindented[digits] <= '9') ++digits;
      // "12. x" gives digits 2 and item "x". "12.x" fails, and so does a line of digits alone,
      // since comparing past the end yields a mismatch.
      if (digits == 0 || unindented.compare(digits, 2, ". ") != 0) return false;
      item = unindented.substr(digits + 2);
      style = "ordered";
    }
    add_to_block("list", number, item, std::string(style));
    return true;
  }

  bool try_list_continuation(std::string_view raw, uint32_t number) {
    // Runs after try_list_item has tested the unindented text, so indented "- " items are already
    // new items. Only other lines indented by two spaces continue the list.
    if (block.kind != "list" || !starts_with(raw, "  ")) return false;
    block.lines.push_back(number);
    return true;
  }

  static bool is_thematic_break(std::string_view trimmed) {
    // Three or more of one character among *, - and _, with nothing else. "- - -" contains spaces
    // and does not qualify.
    if (trimmed.size() <= 2 || (trimmed[0] != '*' && trimmed[0] != '-' && trimmed[0] != '_')) return false;
    return trimmed.find_first_not_of(trimmed[0]) == std::string_view::npos;
  }

  void normal_line(uint32_t number) {
    std::string_view raw = line(number);
    std::string_view unindented = trim_start(raw);
    std::string_view trimmed = trim_end(unindented);
    if (trimmed.empty()) return flush_accumulator();
    // The first test that matches takes the line. Anything left over, other than a thematic break,
    // joins a paragraph.
    if (try_heading(unindented, number) || try_code_fence(unindented, number) ||
        try_table(trimmed, number) || try_blockquote(trimmed, number) ||
        try_list_item(unindented, number) || try_list_continuation(raw, number)) {
      return;
    }
    if (is_thematic_break(trimmed)) return flush_accumulator();
    add_to_block("paragraph", number, trimmed, std::nullopt);
  }

  // A run of the fence character at least as long as the opening one, and nothing after it.
  bool closes_code_block(std::string_view unindented) const {
    size_t run = std::min(unindented.find_first_not_of(code.fence), unindented.size());
    // "````" closes a block opened with "```", but "``" and "``` js" do not.
    return run >= code.fence_length && trim(unindented.substr(run)).empty();
  }

  void code_line(uint32_t number) {
    std::string_view unindented = trim_start(line(number));
    if (closes_code_block(unindented)) return emit_code_block(number);
    std::string_view trimmed = trim_end(unindented);
    // Only the first non-blank line is kept, and it names the block.
    if (!code.first_content && !trimmed.empty()) code.first_content = std::string(trimmed);
  }

  void table_line(uint32_t number) {
    std::string_view trimmed = trim(line(number));
    if (starts_with(trimmed, "|")) return;
    // Any line not starting with '|', blank ones included, ends the table on the line before. That
    // line is then parsed normally, so a heading right after a table is still found.
    emit_table(number - 1);
    normal_line(number);
  }

  // Front matter between a first line "---" and the next: the frontmatter entity and the
  // YAML keys. Returns the line the main pass starts on, or nothing when the block never
  // closes (such a document has no entities).
  std::optional<uint32_t> front_matter() {
    if (line_count() == 0 || trim(line(1)) != "---") return 1;
    uint32_t closing = 2;
    while (closing <= line_count() && trim(line(closing)) != "---") ++closing;
    if (closing > line_count()) return std::nullopt;
    // "---" directly followed by "---" emits nothing, but both lines are still skipped.
    if (closing > 2) {
      emit("frontmatter", "frontmatter", 1, closing, std::nullopt, std::nullopt);
      std::string yaml;
      for (uint32_t n = 2; n < closing; ++n) {
        if (n > 2) yaml.push_back('\n');
        yaml += line(n);
      }
      // If the YAML fails to parse, the frontmatter entity is kept without any keys.
      if (Result<std::vector<Entity>> keys = parse_yaml_file(yaml, path)) {
        for (Entity& key : *keys) {
          key.line_start += 1;
          key.line_end += 1;
          key.parent = "frontmatter";
          entities.push_back(std::move(key));
        }
      }
    }
    return closing + 1;
  }

  void finish() {
    flush_accumulator();
    uint32_t last = line_count();
    // An unclosed code block or table runs to the last line. Headings close after it so their
    // sections enclose it.
    if (mode == Mode::Code) emit_code_block(last);
    if (mode == Mode::Table) emit_table(last);
    // Level 1 closes every open heading, since all levels are at least 1.
    close_headings(1, last);
  }
};

}  // namespace

std::string truncate_name(std::string_view text) {
  if (utf8_length(text) <= kMaxNameCharacters) return std::string(text);
  // Cut after 57 characters, a character being a byte that does not continue a sequence.
  size_t characters = 0, pos = 0;
  // Counts lead bytes and stops at the 58th. For a 70-character ASCII name, pos ends at 57, giving
  // 57 bytes plus "...". Multibyte characters are kept whole.
  for (; pos < text.size(); ++pos) {
    bool continuation = (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80;
    if (!continuation && characters++ == kShortenedNameCharacters) break;
  }
  return std::string(text.substr(0, pos)) + "...";
}

std::vector<Entity> parse_markdown_file(std::string_view text, std::string_view path) {
  // Whitespace-only text has no entities.
  if (trim(text).empty()) return {};
  Pass pass{text, path, build_line_index(text), {}, {}, {}, Mode::Normal, {}, {}};
  std::optional<uint32_t> first = pass.front_matter();
  if (!first) return {};
  for (uint32_t number = *first; number <= pass.line_count(); ++number) {
    switch (pass.mode) {
      case Mode::Normal: pass.normal_line(number); break;
      case Mode::Code: pass.code_line(number); break;
      case Mode::Table: pass.table_line(number); break;
    }
  }
  pass.finish();
  // Stable, so entities that start on the same line keep the order in which they were emitted.
  std::stable_sort(pass.entities.begin(), pass.entities.end(),
                   [](const Entity& a, const Entity& b) { return a.line_start < b.line_start; });
  return std::move(pass.entities);
}
