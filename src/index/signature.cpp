// Signatures from text lines alone: no syntax tree is needed to find a declaration's head.
#include "index/signature.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

namespace {

enum class Family { Brace, Python, None };

Family family_of(std::string_view language) {
  static constexpr std::string_view kBraceLanguages[] = {
      "c", "cpp", "go", "rust", "java", "csharp", "javascript", "typescript", "tsx"};
  if (language == "python") return Family::Python;
  for (std::string_view brace : kBraceLanguages) {
    if (brace == language) return Family::Brace;
  }
  return Family::None;
}

// Decorators, annotations and attributes written above a declaration are not its head.
bool is_leading_decorator(std::string_view trimmed, std::string_view language) {
  if (trimmed.empty()) return false;
  if (language == "rust") return starts_with(trimmed, "#[") || starts_with(trimmed, "#![");
  if (language == "c" || language == "cpp" || language == "go") return false;
  // `@interface Name {` declares an annotation type; it is a head, not an annotation.
  return starts_with(trimmed, "@") && !starts_with(trimmed, "@interface");
}

// Past one `(...)` group, quoted strings included, or at the end of the line if it is open.
size_t skip_parenthesised(std::string_view line, size_t open) {
  size_t close = bracket_close_offset(line, open, '(', ')');
  return close == std::string_view::npos ? line.size() : close + 1;
}

// What follows the `@Name(...)` annotations that open a decorator line: empty for a line of
// annotations alone, the declaration itself for `@Override public String toString() {`.
std::string_view code_after_annotations(std::string_view trimmed) {
  size_t pos = 0;
  while (pos < trimmed.size() && trimmed[pos] == '@') {
    ++pos;
    while (pos < trimmed.size() && (std::isalnum(static_cast<unsigned char>(trimmed[pos])) ||
                                    trimmed[pos] == '_' || trimmed[pos] == '$' ||
                                    trimmed[pos] == '.')) {
      ++pos;
    }
    size_t after_name = pos;
    while (pos < trimmed.size() && (trimmed[pos] == ' ' || trimmed[pos] == '\t')) ++pos;
    if (pos < trimmed.size() && trimmed[pos] == '(') {
      pos = skip_parenthesised(trimmed, pos);
    } else {
      pos = after_name;
    }
    while (pos < trimmed.size() && (trimmed[pos] == ' ' || trimmed[pos] == '\t')) ++pos;
  }
  return trimmed.substr(pos);
}

// Tidies a head joined from several lines: "f( a, b, )" reads "f(a, b)". The lines are read
// as joined by spaces, every run of whitespace becoming one space, none after "(" or before ")";
// a comma before ")" goes, and so do trailing commas.
std::string tidy_brace_signature(const std::vector<std::string_view>& parts) {
  std::string tight;
  bool space_pending = false;
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string_view part = parts[i];
    if (i > 0) space_pending = !tight.empty();
    size_t pos = 0;
    while (pos < part.size()) {
      size_t length = whitespace_length_at(part, pos);
      if (length > 0) {
        space_pending = !tight.empty();
        pos += length;
        continue;
      }
      char c = part[pos++];
      if (space_pending && c != ')' && tight.back() != '(') tight.push_back(' ');
      space_pending = false;
      tight.push_back(c);
    }
  }
  size_t kept = 0;
  for (size_t i = 0; i < tight.size(); ++i) {
    bool comma_before_close = tight[i] == ',' && i + 1 < tight.size() && tight[i + 1] == ')';
    if (comma_before_close) ++i;
    tight[kept++] = tight[i];
  }
  tight.resize(kept);
  while (!tight.empty() && tight.back() == ',') tight.pop_back();
  std::string_view trimmed = trim(tight);
  if (trimmed.size() == tight.size()) return tight;
  return std::string(trimmed);
}

// `first_line_code` replaces the text of line `first` when the head begins behind annotations
// on that line.
Signature brace_signature(std::string_view text, const LineIndex& index, uint32_t first,
                          uint32_t last, std::optional<std::string_view> first_line_code) {
  std::vector<std::string_view> parts;
  Signature signature;
  signature.body_start = last + 1;
  for (uint32_t line = first; line <= last; ++line) {
    std::string_view content = text_line(text, index, line);
    if (line == first && first_line_code) content = *first_line_code;
    size_t brace = content.find('{');
    if (brace != std::string_view::npos) {
      std::string_view head = trim(content.substr(0, brace));
      if (!head.empty()) parts.push_back(head);
      signature.body_start = line + 1;
      break;
    }
    parts.push_back(trim(content));
  }
  if (!parts.empty()) signature.text = tidy_brace_signature(parts);
  return signature;
}

// Where a scan of a Python head stands between lines: a parameter list, a subscript or a
// triple-quoted default may go on over several lines.
struct HeadScan {
  int depth = 0;
  char quote = 0;       // the open string's quote character, or 0
  bool triple = false;  // whether that string was opened by three quotes
};

// Moves `scan` through `line`; returns the position of the first ":" met outside brackets and
// strings, or npos (the scan then carries on into the next line). A "#" outside a string ends
// what the line has to say.
std::string_view::size_type first_head_colon(std::string_view line, HeadScan& scan) {
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (scan.quote) {
      if (c == '\\') {
        ++i;
      } else if (c == scan.quote &&
                 (!scan.triple || line.compare(i, 3, std::string(3, c)) == 0)) {
        if (scan.triple) i += 2;
        scan.quote = 0;
      }
      continue;
    }
    switch (c) {
      case '"': case '\'':
        scan.quote = c;
        scan.triple = line.compare(i, 3, std::string(3, c)) == 0;
        if (scan.triple) i += 2;
        break;
      case '#': return std::string_view::npos;
      case '(': case '[': case '{': ++scan.depth; break;
      case ')': case ']': case '}': if (scan.depth > 0) --scan.depth; break;
      case ':': if (scan.depth == 0) return i; break;
      default: break;
    }
  }
  // A one-quote string does not run past its line.
  if (!scan.triple) scan.quote = 0;
  return std::string_view::npos;
}

// The head ends at the first ":" outside brackets and strings, however many lines the
// parameter list takes: `def send(` / `self, request,` / `):` is one signature, and the
// docstring and body below it stay out of it.
Signature python_signature(std::string_view text, const LineIndex& index, uint32_t first,
                           uint32_t last) {
  std::string joined;
  Signature signature;
  signature.body_start = last + 1;
  HeadScan scan;
  for (uint32_t line = first; line <= last; ++line) {
    std::string_view content = text_line(text, index, line);
    std::string_view::size_type colon = first_head_colon(content, scan);
    if (line > first) joined.push_back(' ');
    if (colon != std::string_view::npos) {
      joined.append(trim(content.substr(0, colon + 1)));
      // `def f(): return 1` keeps its one-line body on the signature's line.
      bool body_follows = !trim(content.substr(colon + 1)).empty();
      signature.body_start = body_follows ? line : line + 1;
      break;
    }
    joined.append(trim(content));
  }
  std::string normalized = normalize_whitespace(joined);
  if (starts_with(normalized, "def ") || starts_with(normalized, "class ") ||
      starts_with(normalized, "async def ")) {
    signature.text = std::move(normalized);
  }
  return signature;
}

}  // namespace

Signature extract_signature(std::string_view text, const LineIndex& index, uint32_t start,
                            uint32_t end, std::string_view language) {
  Signature none{std::nullopt, end + 1};
  Family family = family_of(language);
  size_t line_count = index.text_line_count;
  if (family == Family::None || start == 0 || start > line_count) return none;
  uint32_t last = static_cast<uint32_t>(std::min<size_t>(end, line_count));
  uint32_t first = start;
  std::optional<std::string_view> first_line_code;
  while (first <= last) {
    std::string_view line = trim(text_line(text, index, first));
    if (!is_leading_decorator(line, language)) break;
    // `@Override public String toString() {` holds the head behind its annotation.
    if (family == Family::Brace && starts_with(line, "@")) {
      std::string_view code = code_after_annotations(line);
      if (!code.empty()) {
        first_line_code = code;
        break;
      }
    }
    ++first;
  }
  if (first > last) return none;
  if (family == Family::Brace) return brace_signature(text, index, first, last, first_line_code);
  return python_signature(text, index, first, last);
}

Signature extract_signature(std::string_view text, uint32_t start, uint32_t end,
                            std::string_view language) {
  return extract_signature(text, build_line_index(text), start, end, language);
}
