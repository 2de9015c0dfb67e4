// Markers read from text lines: decorator names, Rust attributes and derives, Ruby declarations.
#include "index/meta.h"

#include <algorithm>

namespace {

using Markers = std::vector<std::string>;

// Trimmed text lines of the range, read one after another.
struct MarkerLines {
  std::string_view text;
  const LineIndex& index;
  uint32_t first, last;

  std::string_view line(uint32_t number) const { return trim(text_line(text, index, number)); }
};

// `app.route('/x')` is named app.route.
void add_decorator_name(Markers& markers, std::string_view decorator) {
  std::string_view name = trim(decorator.substr(0, decorator.find('(')));
  if (!name.empty()) markers.emplace_back(name);
}

// An annotation written on the declaration's own line ends where the declaration begins:
// `@Override public String toString() {` is marked Override, `[Obsolete] Read = 1,` Obsolete.
std::string_view annotation_text(std::string_view rest, bool bracketed) {
  if (bracketed) {
    size_t close = rest.find(']');
    return close == std::string_view::npos ? rest : rest.substr(0, close);
  }
  size_t space = 0;
  while (space < rest.size() && rest[space] != '(' && rest[space] != ' ' && rest[space] != '\t') {
    ++space;
  }
  return space < rest.size() && rest[space] != '(' ? rest.substr(0, space) : rest;
}

// Annotations stacked above a declaration: blank lines between them are allowed, anything
// else ends the stack. `@interface Name` declares an annotation type and is none.
void prefixed_markers(const MarkerLines& range, std::string_view prefix, bool bracketed,
                      Markers& markers) {
  for (uint32_t number = range.first; number <= range.last; ++number) {
    std::string_view line = range.line(number);
    if (line.empty()) continue;
    if (!starts_with(line, prefix) || starts_with(line, "@interface")) return;
    add_decorator_name(markers, annotation_text(line.substr(prefix.size()), bracketed));
  }
}

// Decorators up to the def or class line; comments between them are passed over.
void python_markers(const MarkerLines& range, Markers& markers) {
  for (uint32_t number = range.first; number <= range.last; ++number) {
    std::string_view line = range.line(number);
    if (line.empty()) continue;
    if (starts_with(line, "@")) {
      add_decorator_name(markers, line.substr(1));
      continue;
    }
    if (starts_with(line, "def ") || starts_with(line, "class ") ||
        starts_with(line, "async def ")) {
      return;
    }
  }
}

std::string_view drop_leading(std::string_view text, std::string_view prefix) {
  while (starts_with(text, prefix)) text.remove_prefix(prefix.size());
  return text;
}

std::string_view drop_trailing(std::string_view text, char c) {
  while (!text.empty() && text.back() == c) text.remove_suffix(1);
  return text;
}

// Each derived trait is its own marker, so adding `Clone` to a derive list shows as such.
void rust_attribute_markers(std::string_view attribute, Markers& markers) {
  std::string_view rest = drop_leading(drop_leading(attribute, "#!["), "#[");
  rest = drop_trailing(rest, ']');
  if (!starts_with(rest, "derive(")) return add_decorator_name(markers, rest);
  rest = drop_trailing(rest.substr(7), ')');
  while (true) {
    size_t comma = rest.find(',');
    std::string_view piece = trim(rest.substr(0, comma));
    if (!piece.empty()) markers.emplace_back(piece);
    if (comma == std::string_view::npos) return;
    rest.remove_prefix(comma + 1);
  }
}

void rust_markers(const MarkerLines& range, Markers& markers) {
  for (uint32_t number = range.first; number <= range.last; ++number) {
    std::string_view line = range.line(number);
    if (line.empty() || starts_with(line, "//")) continue;
    bool attribute = starts_with(line, "#[") || starts_with(line, "#![");
    if (utf8_length(line) == 1 || !attribute) return;
    rust_attribute_markers(line, markers);
  }
}

constexpr std::string_view kRubyDeclarations[] = {
    "has_many", "belongs_to", "has_one", "has_and_belongs_to_many", "validates", "validate",
    "scope", "attr_accessor", "attr_reader", "attr_writer", "delegate", "before_action",
    "after_action"};

// Declarations anywhere in the range count, since a Ruby class body mixes them with methods.
void ruby_markers(const MarkerLines& range, Markers& markers) {
  for (uint32_t number = range.first; number <= range.last; ++number) {
    std::string_view line = range.line(number);
    for (std::string_view keyword : kRubyDeclarations) {
      if (line.size() <= keyword.size() || !starts_with(line, keyword)) continue;
      char next = line[keyword.size()];
      if (next == ' ' || next == '(' || next == ':') markers.emplace_back(keyword);
    }
  }
}

}  // namespace

std::optional<std::vector<std::string>> extract_markers(std::string_view text,
                                                        const LineIndex& index, uint32_t start,
                                                        uint32_t end, std::string_view language) {
  uint32_t first = std::max<uint32_t>(start, 1);
  uint32_t last = static_cast<uint32_t>(std::min<size_t>(end, index.text_line_count));
  MarkerLines range{text, index, first, last};
  Markers markers;
  if (language == "java" || language == "javascript" || language == "typescript" ||
      language == "tsx") {
    prefixed_markers(range, "@", false, markers);
  } else if (language == "csharp") {
    prefixed_markers(range, "[", true, markers);
  } else if (language == "python") {
    python_markers(range, markers);
  } else if (language == "rust") {
    rust_markers(range, markers);
  } else if (language == "ruby") {
    ruby_markers(range, markers);
  }
  if (markers.empty()) return std::nullopt;
  return markers;
}

std::optional<std::vector<std::string>> extract_markers(std::string_view text, uint32_t start,
                                                        uint32_t end, std::string_view language) {
  return extract_markers(text, build_line_index(text), start, end, language);
}
