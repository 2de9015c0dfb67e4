// UTF-8, whitespace and line-index helpers.
#include "base/text.h"

#include <algorithm>
#include <cstring>

namespace {

// Length of the maximal prefix of an invalid sequence at pos (at least 1): each such prefix
// becomes one U+FFFD, as Python's and Rust's lossy decoders do.
size_t invalid_prefix_length(std::string_view text, size_t pos) {
  unsigned char lead = static_cast<unsigned char>(text[pos]);
  // The length a lead byte promises; leads C0, C1, F5 to FF and stray continuation bytes promise
  // none, so their prefix is 1.
  size_t expected = lead >= 0xF0 && lead <= 0xF4 ? 4
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xC2 && lead <= 0xDF ? 2
                                                   : 1;
  size_t length = 1;
  while (length < expected && pos + length < text.size()) {
    unsigned char b = static_cast<unsigned char>(text[pos + length]);
    unsigned char low = 0x80, high = 0xBF;
    // The second byte's narrowed ranges match decode_utf8's, so E0 80 gives 1 (0x80 is below A0),
    // while E2 82 then 'A' gives 2: one U+FFFD, then the 'A'.
    if (length == 1) {
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xED) high = 0x9F;
      if (lead == 0xF4) high = 0x8F;
    }
    if (b < low || b > high) break;
    ++length;
  }
  return length;
}

bool eight_ascii_bytes_at(std::string_view bytes, size_t pos) {
  uint64_t word;
  // memcpy reads the eight bytes with no alignment requirement; the caller has checked that they
  // exist.
  std::memcpy(&word, bytes.data() + pos, sizeof word);
  return (word & 0x8080808080808080ull) == 0;
}

}  // namespace

size_t decode_utf8(std::string_view text, size_t pos, char32_t& cp) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(pos);
  if (lead < 0x80) {
    cp = lead;
    return 1;
  }
  size_t length;
  char32_t value;
  unsigned char low = 0x80, high = 0xBF;
  // The lead ranges leave out C0, C1 and bytes from F5, which can only start overlong or
  // out-of-range sequences.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F;
    // Narrowed second-byte ranges reject overlong forms (E0, F0), surrogates (ED) and scalars
    // above U+10FFFF (F4).
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid rather than read past the end.
  if (pos + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    unsigned char b = byte(pos + i);
    unsigned char lo = i == 1 ? low : 0x80, hi = i == 1 ? high : 0xBF;
    if (b < lo || b > hi) return 0;
    // Each continuation byte adds six bits: E2 82 AC gives 2, then 0x82, then 0x20AC.
    value = (value << 6) | (b & 0x3F);
  }
  cp = value;
  return length;
}

std::string utf8_lossy(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  size_t pos = 0;
  while (pos < bytes.size()) {
    char32_t cp;
    size_t length = decode_utf8(bytes, pos, cp);
    if (length > 0) {
      out.append(bytes.substr(pos, length));
      pos += length;
    } else {
      out.append("\xEF\xBF\xBD");
      // Skips the maximal invalid prefix, so one bad sequence yields one U+FFFD rather than one
      // per byte.
      pos += invalid_prefix_length(bytes, pos);
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  size_t pos = 0;
  while (pos < bytes.size()) {
    // Source text is mostly ASCII: eight bytes without a high bit are passed at once.
    if (pos + 8 <= bytes.size() && eight_ascii_bytes_at(bytes, pos)) {
      pos += 8;
      continue;
    }
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    char32_t cp;
    size_t length = decode_utf8(bytes, pos, cp);
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

size_t utf8_length(std::string_view text) {
  size_t count = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++count;
  }
  return count;
}

bool is_unicode_space(char32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

size_t non_ascii_whitespace_length_at(std::string_view text, size_t pos) {
  char32_t cp;
  size_t length = decode_utf8(text, pos, cp);
  return length > 0 && is_unicode_space(cp) ? length : 0;
}

std::string_view trim_start(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t length = whitespace_length_at(text, pos);
    if (length == 0) break;
    pos += length;
  }
  return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
  size_t end = text.size();
  while (end > 0) {
    // Step back to the start of the last character.
    size_t start = end - 1;
    // Backs up over continuation bytes, at most three, the most one sequence can carry.
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) {
      --start;
    }
    // The last character is trimmed only when it is whitespace reaching exactly to end; e.g. C2 A0
    // (U+00A0) measures 2 from start.
    if (whitespace_length_at(text, start) != end - start) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::vector<std::string_view> split_whitespace(std::string_view text) {
  std::vector<std::string_view> pieces;
  size_t pos = 0, piece_start = std::string_view::npos;
  while (pos < text.size()) {
    size_t length = whitespace_length_at(text, pos);
    if (length > 0) {
      if (piece_start != std::string_view::npos) {
        pieces.push_back(text.substr(piece_start, pos - piece_start));
        piece_start = std::string_view::npos;
      }
      pos += length;
    } else {
      // The later bytes of a multi-byte letter are continuation bytes, which decode as invalid and
      // so count as non-whitespace, staying in the word.
      if (piece_start == std::string_view::npos) piece_start = pos;
      ++pos;
    }
  }
  if (piece_start != std::string_view::npos) pieces.push_back(text.substr(piece_start));
  return pieces;
}

// The pieces of split_whitespace joined by one space, written byte by byte into room made
// once: a run of whitespace becomes at most one space, so the text never grows, and
// fingerprints normalise every line of every entity this way.
void append_normalized(std::string& out, std::string_view text) {
  size_t old_size = out.size();
  // Grows out by the whole input once; the result is never longer, so writes through end stay
  // inside the new size.
  out.resize(old_size + text.size());
  char* const begin = out.data() + old_size;
  char* end = begin;
  bool space_pending = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t length = whitespace_length_at(text, pos);
    if (length > 0) {
      // A space is owed only after something has been written, so leading whitespace vanishes and
      // a trailing pending space is never written: "  a \t b  " becomes "a b".
      space_pending = end != begin;
      pos += length;
      continue;
    }
    if (space_pending) *end++ = ' ';
    space_pending = false;
    *end++ = text[pos++];
  }
  out.resize(old_size + static_cast<size_t>(end - begin));
}

std::string normalize_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_normalized(out, text);
  return out;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  // substr clamps to the text's length, so a longer prefix compares unequal instead of failing.
  return text.substr(0, prefix.size()) == prefix;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

LineIndex build_line_index(std::string_view text) {
  LineIndex index;
  index.text_size = text.size();
  // Counted first so that the index of a large file is allocated once, not grown.
  index.starts.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  index.starts.push_back(0);
  for (size_t pos = text.find('\n'); pos != std::string_view::npos; pos = text.find('\n', pos + 1)) {
    index.starts.push_back(pos + 1);
  }
  index.text_line_count = index.starts.size();
  // A final newline opens an empty split line that is no text line: "ab\ncd\n" gives starts 0, 3,
  // 6 and two text lines; "" gives starts 0 and none.
  if (text.empty() || text.back() == '\n') --index.text_line_count;
  return index;
}

std::string_view split_line(std::string_view text, const LineIndex& index, size_t line) {
  size_t begin = index.starts[line - 1];
  // The line ends one byte before the next line's start, dropping its newline; the last split line
  // runs to the text's end.
  size_t end = line < index.starts.size() ? index.starts[line] - 1 : text.size();
  return text.substr(begin, end - begin);
}

std::string_view text_line(std::string_view text, const LineIndex& index, size_t line) {
  std::string_view raw = split_line(text, index, line);
  if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
  return raw;
}

uint32_t line_of_offset(const LineIndex& index, size_t offset) {
  auto after = std::upper_bound(index.starts.begin(), index.starts.end(), offset);
  return static_cast<uint32_t>(after - index.starts.begin());
}

size_t bracket_close_offset(std::string_view text, size_t from, char open_char, char close_char) {
  int depth = 0;
  char quote = 0;
  for (size_t pos = from; pos < text.size(); ++pos) {
    char c = text[pos];
    if (quote) {
      // A backslash inside quotes skips the escaped byte, so an escaped quote does not end the
      // string.
      if (c == '\\') ++pos;
      else if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == open_char) {
      ++depth;
    } else if (c == close_char && --depth == 0) {
      return pos;
    }
  }
  return std::string_view::npos;
}

uint32_t bracket_close_line(std::string_view text, const LineIndex& lines, size_t from,
                            char open_char, char close_char, uint32_t bound) {
  // The search stops at the start of 0-based line bound+1, just past line bound's newline, or at
  // the text's end when there is no such line.
  size_t stop = bound + 1 < lines.starts.size() ? lines.starts[bound + 1] : text.size();
  size_t close = bracket_close_offset(text.substr(0, stop), from, open_char, close_char);
  // line_of_offset counts from 1, hence the minus one for a 0-based line.
  return close == std::string_view::npos ? bound : line_of_offset(lines, close) - 1;
}
