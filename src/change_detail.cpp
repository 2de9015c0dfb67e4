// Token-level change details: pair similar removed and added lines, word-diff each pair.
#include "change_detail.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>

#include "text.h"
#include "text_diff.h"

namespace {

constexpr size_t kMaxSideChars = 80;
// Unchanged tokens shown on each side of a changed stretch, so that "30 → 60" reads as
// "timeout = 30 → timeout = 60".
constexpr size_t kContextTokens = 5;
constexpr double kMinPairScore = 0.5;
constexpr const char* kArrow = " \xE2\x86\x92 ";  // " → "

// Scalars outside ASCII count as letters or digits unless they fall in one of these ranges of
// controls, spaces, combining marks, punctuation and symbols. This approximates Unicode's
// Alphabetic and Numeric properties closely enough for the scripts code is written in, without
// carrying the full property tables.
struct Range {
  uint32_t first, last;
};
constexpr Range kNonWordRanges[] = {
    {0x80, 0xA9},       {0xAB, 0xB1},       {0xB4, 0xB4},       {0xB6, 0xB8},
    {0xBB, 0xBB},       {0xBF, 0xBF},       {0xD7, 0xD7},       {0xF7, 0xF7},
    {0x2C2, 0x2C5},     {0x2D2, 0x2DF},     {0x2E5, 0x2EB},     {0x2ED, 0x2ED},
    {0x2EF, 0x344},     {0x346, 0x36F},     {0x375, 0x375},     {0x37E, 0x37E},
    {0x384, 0x385},     {0x387, 0x387},     {0x483, 0x489},     {0x55A, 0x55F},
    {0x589, 0x58A},     {0x5BE, 0x5BE},     {0x5C0, 0x5C0},     {0x5C3, 0x5C3},
    {0x5F3, 0x5F4},     {0x60C, 0x60D},     {0x61B, 0x61B},     {0x61F, 0x61F},
    {0x66A, 0x66D},     {0x6D4, 0x6D4},     {0x964, 0x965},     {0x970, 0x970},
    {0xE3F, 0xE3F},     {0xE4F, 0xE4F},     {0xE5A, 0xE5B},     {0x2000, 0x206F},
    {0x207A, 0x207E},   {0x208A, 0x208E},   {0x20A0, 0x20FF},   {0x2190, 0x245F},
    {0x2500, 0x2775},   {0x2794, 0x2BFF},   {0x2E00, 0x2E7F},   {0x3000, 0x3004},
    {0x3008, 0x3020},   {0x302A, 0x3030},   {0x3036, 0x3037},   {0x303D, 0x303F},
    {0x3099, 0x309C},   {0x30A0, 0x30A0},   {0x30FB, 0x30FB},   {0xD800, 0xF8FF},
    {0xFE00, 0xFE6F},   {0xFEFF, 0xFEFF},   {0xFF01, 0xFF0F},   {0xFF1A, 0xFF20},
    {0xFF3B, 0xFF40},   {0xFF5B, 0xFF65},   {0xFFE0, 0xFFFF},   {0x1F000, 0x1F0FF},
    {0x1F10D, 0x1F12F}, {0x1F16A, 0x1F16F}, {0x1F18A, 0x1FAFF}, {0xE0000, 0xFFFFFFFF},
};

bool is_letter_or_digit(uint32_t cp) {
  if (cp < 0x80) {
    return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9');
  }
  if (is_unicode_space(static_cast<char32_t>(cp))) return false;
  const Range* after = std::upper_bound(std::begin(kNonWordRanges), std::end(kNonWordRanges), cp,
                                        [](uint32_t value, const Range& r) { return value < r.first; });
  return after == std::begin(kNonWordRanges) || cp > std::prev(after)->last;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// A decimal floating-point literal as a whole: optional sign, digits with an optional fraction
// (at least one digit in all), optional exponent with at least one digit; or inf, infinity,
// nan in any letter case. No surrounding space, no hexadecimal, no digit separators.
bool is_number(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  for (std::string_view word : {"inf", "infinity", "nan"}) {
    if (equals_ignoring_ascii_case(text, word)) return true;
  }
  size_t pos = 0, digits = 0;
  while (pos < text.size() && is_digit(text[pos])) ++pos, ++digits;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    while (pos < text.size() && is_digit(text[pos])) ++pos, ++digits;
  }
  if (digits == 0) return false;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    size_t exponent_digits = 0;
    while (pos < text.size() && is_digit(text[pos])) ++pos, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  return pos == text.size();
}

bool is_quoted(std::string_view text) {
  if (text.empty()) return false;
  char first = text.front();
  return (first == '"' || first == '\'' || first == '`') && text.back() == first;
}

bool is_comment_line(std::string_view trimmed) {
  return starts_with(trimmed, "//") || starts_with(trimmed, "#") || starts_with(trimmed, "/*") ||
         starts_with(trimmed, "*");
}

// --- Pairing removed lines with added lines.

// A line's words as interned ids: all of them in order, and each distinct one once.
struct LineWords {
  std::vector<uint32_t> words;
  std::vector<uint32_t> distinct;
  std::string_view only_word;  // set when the line has exactly one word
};

using WordIds = std::unordered_map<std::string_view, uint32_t>;

std::vector<LineWords> intern_lines(const std::vector<std::string>& lines, WordIds& ids) {
  std::vector<LineWords> out(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    std::vector<std::string_view> words = split_whitespace(lines[i]);
    LineWords& line = out[i];
    for (std::string_view word : words) {
      auto [it, added] = ids.try_emplace(word, static_cast<uint32_t>(ids.size()));
      line.words.push_back(it->second);
    }
    line.distinct = line.words;
    std::sort(line.distinct.begin(), line.distinct.end());
    line.distinct.erase(std::unique(line.distinct.begin(), line.distinct.end()),
                        line.distinct.end());
    if (words.size() == 1) line.only_word = words[0];
  }
  return out;
}

// Equal characters at equal positions, over the byte length of the longer word.
double positional_score(std::string_view old_word, std::string_view new_word) {
  size_t equal = 0;
  for (size_t i = 0, j = 0; i < old_word.size() && j < new_word.size();) {
    Scalar a = scalar_at(old_word, i), b = scalar_at(new_word, j);
    if (a.value == b.value) ++equal;
    i += a.length;
    j += b.length;
  }
  return static_cast<double>(equal) / static_cast<double>(std::max(old_word.size(), new_word.size()));
}

// Share of the removed line's words (with repetitions) that occur in the added line, over the
// larger word count. `multiplicity` holds how often each word id occurs in the removed line.
double pair_score(const LineWords& removed, const LineWords& added,
                  const std::vector<uint32_t>& multiplicity) {
  if (removed.words.empty()) return added.words.empty() ? 1.0 : 0.0;
  if (added.words.empty()) return 0.0;
  size_t shared = 0;
  for (uint32_t id : added.distinct) shared += multiplicity[id];
  double score = static_cast<double>(shared) /
                 static_cast<double>(std::max(removed.words.size(), added.words.size()));
  if (score == 0.0 && removed.words.size() == 1 && added.words.size() == 1) {
    return positional_score(removed.only_word, added.only_word);
  }
  return score;
}

// The highest score the pair could reach, from the word counts alone.
double score_bound(const LineWords& removed, const LineWords& added) {
  if (removed.words.empty() || added.words.empty()) return 1.0;
  if (removed.words.size() == 1 && added.words.size() == 1) return 1.0;
  return static_cast<double>(removed.words.size()) /
         static_cast<double>(std::max(removed.words.size(), added.words.size()));
}

// The slot in `free_lines` of the first added line with the highest score of at least 0.5, or
// free_lines.size() when none reaches it. Lines whose bound cannot beat the best so far are
// not scored: the result is the same, the quadratic pass much cheaper.
size_t best_partner(const LineWords& removed, const std::vector<LineWords>& added,
                    const std::vector<size_t>& free_lines, const std::vector<uint32_t>& multiplicity) {
  size_t best = free_lines.size();
  double best_score = 0.0;
  for (size_t slot = 0; slot < free_lines.size(); ++slot) {
    const LineWords& candidate = added[free_lines[slot]];
    double bound = score_bound(removed, candidate);
    if (bound < kMinPairScore || (best < free_lines.size() && bound <= best_score)) continue;
    double score = pair_score(removed, candidate, multiplicity);
    if (score >= kMinPairScore && (best == free_lines.size() || score > best_score)) {
      best = slot;
      best_score = score;
      if (best_score >= 1.0) break;
    }
  }
  return best;
}

// --- Details of one pair of lines.

struct TokenChange {
  DiffTag tag = DiffTag::Equal;  // Equal, Delete or Insert
  std::string_view token;
};

std::vector<TokenChange> word_changes(std::string_view old_text, std::string_view new_text) {
  std::vector<std::string_view> old_words = split_words(old_text);
  std::vector<std::string_view> new_words = split_words(new_text);
  std::vector<TokenChange> changes;
  for (const DiffOp& op : diff_tokens(old_words, new_words)) {
    if (op.tag == DiffTag::Equal) {
      for (size_t t = 0; t < op.old_len; ++t) changes.push_back({DiffTag::Equal, old_words[op.old_index + t]});
      continue;
    }
    for (size_t t = 0; t < op.old_len; ++t) changes.push_back({DiffTag::Delete, old_words[op.old_index + t]});
    for (size_t t = 0; t < op.new_len; ++t) changes.push_back({DiffTag::Insert, new_words[op.new_index + t]});
  }
  return changes;
}

ChangeDetailKind classify_sides(std::string_view old_side, std::string_view new_side) {
  if (old_side.empty()) return ChangeDetailKind::ParamAdded;
  if (new_side.empty()) return ChangeDetailKind::ParamRemoved;
  if (is_quoted(old_side) && is_quoted(new_side)) return ChangeDetailKind::ValueChanged;
  if (is_number(old_side) && is_number(new_side)) return ChangeDetailKind::ValueChanged;
  if (is_identifier(old_side) && is_identifier(new_side)) return ChangeDetailKind::IdentifierRenamed;
  return ChangeDetailKind::ValueChanged;
}

ChangeDetail make_detail(std::string_view old_side, std::string_view new_side, ChangeDetailKind kind) {
  return {truncate_str(old_side, kMaxSideChars) + kArrow + truncate_str(new_side, kMaxSideChars), kind};
}

// One detail per changed stretch of the word diff, each shown with a few unchanged tokens
// around it; when every stretch looked the same as its surroundings, one detail for the lines.
void append_pair_details(std::string_view removed_line, std::string_view added_line,
                         std::vector<ChangeDetail>& out) {
  std::string_view old_text = trim(removed_line), new_text = trim(added_line);
  if (is_comment_line(old_text) && is_comment_line(new_text)) return;
  std::vector<TokenChange> changes = word_changes(old_text, new_text);
  bool found_stretch = false, appended = false;
  for (size_t k = 0; k < changes.size();) {
    if (changes[k].tag == DiffTag::Equal) {
      ++k;
      continue;
    }
    size_t l = k;
    while (l < changes.size() && changes[l].tag != DiffTag::Equal) ++l;
    found_stretch = true;
    size_t from = k > kContextTokens ? k - kContextTokens : 0;
    size_t to = std::min(l + kContextTokens, changes.size());
    std::string old_side, new_side;
    for (size_t i = from; i < to; ++i) {
      if (changes[i].tag != DiffTag::Insert) old_side += changes[i].token;
      if (changes[i].tag != DiffTag::Delete) new_side += changes[i].token;
    }
    std::string_view old_trimmed = trim(old_side), new_trimmed = trim(new_side);
    if (old_trimmed != new_trimmed) {
      out.push_back(make_detail(old_trimmed, new_trimmed, classify_sides(old_trimmed, new_trimmed)));
      appended = true;
    }
    k = l;
  }
  if (found_stretch && !appended && old_text != new_text) {
    out.push_back(make_detail(old_text, new_text, ChangeDetailKind::ValueChanged));
  }
}

}  // namespace

std::string truncate_str(std::string_view text, size_t max_chars) {
  size_t chars = 0, pos = 0;
  while (pos < text.size() && chars < max_chars) {
    pos += scalar_at(text, pos).length;
    ++chars;
  }
  if (pos >= text.size()) return std::string(text);
  return std::string(text.substr(0, pos)) + "...";
}

bool is_identifier(std::string_view text) {
  if (text.empty()) return false;
  for (size_t pos = 0; pos < text.size();) {
    Scalar scalar = scalar_at(text, pos);
    bool word_char = scalar.value == '_' || scalar.value == '.' || is_letter_or_digit(scalar.value);
    if (!word_char) return false;
    pos += scalar.length;
  }
  return true;
}

std::vector<std::pair<std::string, std::string>> pair_similar_lines(
    const std::vector<std::string>& removed, const std::vector<std::string>& added) {
  WordIds ids;
  std::vector<LineWords> removed_words = intern_lines(removed, ids);
  std::vector<LineWords> added_words = intern_lines(added, ids);
  std::vector<uint32_t> multiplicity(ids.size(), 0);
  std::vector<size_t> free_lines(added.size());
  for (size_t i = 0; i < free_lines.size(); ++i) free_lines[i] = i;

  std::vector<std::pair<std::string, std::string>> pairs;
  for (size_t r = 0; r < removed.size() && !free_lines.empty(); ++r) {
    for (uint32_t id : removed_words[r].words) ++multiplicity[id];
    size_t slot = best_partner(removed_words[r], added_words, free_lines, multiplicity);
    for (uint32_t id : removed_words[r].words) multiplicity[id] = 0;
    if (slot == free_lines.size()) continue;
    pairs.emplace_back(removed[r], added[free_lines[slot]]);
    free_lines.erase(free_lines.begin() + static_cast<ptrdiff_t>(slot));
  }
  return pairs;
}

std::vector<ChangeDetail> extract_change_details(const std::vector<DiffLine>& lines) {
  std::vector<std::string> removed, added;
  for (const DiffLine& line : lines) {
    if (line.kind == DiffLineKind::Removed) removed.push_back(line.text);
    if (line.kind == DiffLineKind::Added) added.push_back(line.text);
  }
  std::vector<ChangeDetail> details;
  for (const auto& [old_line, new_line] : pair_similar_lines(removed, added)) {
    append_pair_details(old_line, new_line, details);
  }
  return details;
}
