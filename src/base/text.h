// Text helpers shared by every module: UTF-8, Unicode whitespace, and the file line index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Replaces every invalid UTF-8 sequence by U+FFFD (one replacement per maximal invalid prefix,
// as Python's and Rust's lossy decoders do).
std::string utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// Decodes the UTF-8 sequence at text[pos] (pos < size) into cp; returns its length in bytes,
// or 0 when the bytes there are not a valid sequence.
size_t decode_utf8(std::string_view text, size_t pos, char32_t& cp);

// Number of characters in a UTF-8 text: bytes that do not continue a sequence (a stray
// continuation byte is not counted).
size_t utf8_length(std::string_view text);

// Unicode White_Space: tab, LF, VT, FF, CR, space, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_unicode_space(char32_t cp);

// Length in bytes of the whitespace character starting at text[pos] above ASCII, or 0.
size_t non_ascii_whitespace_length_at(std::string_view text, size_t pos);

// Length in bytes of the whitespace character starting at text[pos], or 0 when there is none.
// Inline for ASCII: every normalisation and trim asks it once per byte of source.
inline size_t whitespace_length_at(std::string_view text, size_t pos) {
  unsigned char c = static_cast<unsigned char>(text[pos]);
  if (c < 0x80) return (c == ' ' || (c >= 0x09 && c <= 0x0D)) ? 1 : 0;
  return non_ascii_whitespace_length_at(text, pos);
}
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
std::string_view trim(std::string_view text);
// Splits at runs of whitespace, drops empty pieces, joins with one space.
std::string normalize_whitespace(std::string_view text);
void append_normalized(std::string& out, std::string_view text);
std::vector<std::string_view> split_whitespace(std::string_view text);

bool starts_with(std::string_view text, std::string_view prefix);
bool ends_with(std::string_view text, std::string_view suffix);

// Byte offsets where the *split lines* of a text begin: 0, then one past every "\n".
// Computed once per file; every line-based operation slices from it.
struct LineIndex {
  std::vector<size_t> starts;
  size_t text_size = 0;
  // The number of *text lines*: a trailing "\n" does not start another line, and an empty
  // text has none.
  size_t text_line_count = 0;
};

LineIndex build_line_index(std::string_view text);

// One changed stretch between two versions of a text: old bytes [old_start, old_end) became
// new bytes [new_start, new_end). Lists of changes are in text order and never overlap, and
// the bytes between two changes are the same in both versions.
struct TextChange {
  size_t old_start = 0, old_end = 0;
  size_t new_start = 0, new_end = 0;
};

// Split line `line` (1-based, must exist): without its "\n", a "\r" before it kept.
std::string_view split_line(std::string_view text, const LineIndex& index, size_t line);
// Text line `line` (1-based, must be <= text_line_count): as split_line, final "\r" removed.
std::string_view text_line(std::string_view text, const LineIndex& index, size_t line);
// 1-based line of a byte position (the "\n" byte belongs to the line it ends).
uint32_t line_of_offset(const LineIndex& index, size_t offset);

// The offset of the bracket that closes the one opened at or after `from`, quoted strings
// ('..' and "..", with backslash escapes) passed over; npos when `text` ends first.
size_t bracket_close_offset(std::string_view text, size_t from, char open_char, char close_char);

// The line (counted from 0) on which the bracket opened at or after `from` closes, quoted
// strings ('..' and "..", with backslash escapes) passed over; `bound` (counted from 0) when
// it is not closed by the end of that line.
uint32_t bracket_close_line(std::string_view text, const LineIndex& lines, size_t from,
                            char open_char, char close_char, uint32_t bound);
