// Myers' diff over interned tokens, with the tokenizers, the similarity ratio and hunk grouping.
#include "analysis/text_diff.h"

#include <algorithm>
#include <array>

#include "base/text.h"

namespace {

// A stretch of `length` equal tokens at `old_index` in the old and `new_index` in the new
// sequence. A search collects these in order; everything between them is changed.
struct Match {
  size_t old_index = 0, new_index = 0, length = 0;
};

void add_match(std::vector<Match>& matches, size_t old_index, size_t new_index, size_t length) {
  if (length == 0) return;
  if (!matches.empty()) {
    Match& last = matches.back();
    if (last.old_index + last.length == old_index && last.new_index + last.length == new_index) {
      last.length += length;
      return;
    }
  }
  matches.push_back({old_index, new_index, length});
}

// The state of one linear-space search: the two sequences, the furthest-reaching points of the
// forward and backward searches per diagonal (diagonal k = x − y, stored at k + offset), and
// the steps still allowed.
struct Search {
  const uint32_t* old_ids = nullptr;
  const uint32_t* new_ids = nullptr;
  std::vector<ptrdiff_t> forward, backward;
  ptrdiff_t offset = 0;
  uint64_t work_left = 0;
  std::vector<Match> matches;
};

struct Point {
  ptrdiff_t x = 0, y = 0;
};

bool spend_work(Search& search, uint64_t steps) {
  if (search.work_left < steps) {
    search.work_left = 0;
    return false;
  }
  search.work_left -= steps;
  return true;
}

// Finds a point on a minimal path through old[xoff, xlim) × new[yoff, ylim) that splits it
// into two halves of (nearly) equal cost: the forward and backward searches advance one edit
// at a time until they overlap. Both ranges are non-empty and their first and last tokens
// differ. Returns false when the work allowance runs out first.
bool find_middle_snake(Search& search, ptrdiff_t xoff, ptrdiff_t xlim, ptrdiff_t yoff,
                       ptrdiff_t ylim, Point& middle) {
  const uint32_t* a = search.old_ids;
  const uint32_t* b = search.new_ids;
  ptrdiff_t* fd = search.forward.data() + search.offset;
  ptrdiff_t* bd = search.backward.data() + search.offset;
  const ptrdiff_t dmin = xoff - ylim, dmax = xlim - yoff;
  const ptrdiff_t fmid = xoff - yoff, bmid = xlim - ylim;
  ptrdiff_t fmin = fmid, fmax = fmid, bmin = bmid, bmax = bmid;
  const bool odd = ((fmid - bmid) & 1) != 0;
  fd[fmid] = xoff;
  bd[bmid] = xlim;
  for (;;) {
    uint64_t steps = static_cast<uint64_t>(fmax - fmin + bmax - bmin) + 4;
    // Diagonals outside the rectangle hold sentinels that the neighbour choice never prefers.
    if (fmin > dmin) {
      fd[--fmin - 1] = -1;
    } else {
      ++fmin;
    }
    if (fmax < dmax) {
      fd[++fmax + 1] = -1;
    } else {
      --fmax;
    }
    for (ptrdiff_t d = fmax; d >= fmin; d -= 2) {
      ptrdiff_t low = fd[d - 1], high = fd[d + 1];
      ptrdiff_t x0 = low < high ? high : low + 1;
      ptrdiff_t x = x0, y = x0 - d;
      while (x < xlim && y < ylim && a[x] == b[y]) ++x, ++y;
      steps += static_cast<uint64_t>(x - x0);
      fd[d] = x;
      if (odd && bmin <= d && d <= bmax && bd[d] <= x) {
        middle = {x, y};
        return true;
      }
    }
    if (bmin > dmin) {
      bd[--bmin - 1] = PTRDIFF_MAX;
    } else {
      ++bmin;
    }
    if (bmax < dmax) {
      bd[++bmax + 1] = PTRDIFF_MAX;
    } else {
      --bmax;
    }
    for (ptrdiff_t d = bmax; d >= bmin; d -= 2) {
      ptrdiff_t low = bd[d - 1], high = bd[d + 1];
      ptrdiff_t x0 = low < high ? low : high - 1;
      ptrdiff_t x = x0, y = x0 - d;
      while (xoff < x && yoff < y && a[x - 1] == b[y - 1]) --x, --y;
      steps += static_cast<uint64_t>(x0 - x);
      bd[d] = x;
      if (!odd && fmin <= d && d <= fmax && x <= fd[d]) {
        middle = {x, y};
        return true;
      }
    }
    if (!spend_work(search, steps)) return false;
  }
}

// Divide and conquer: strip the common prefix and suffix, split the rest at its middle snake
// and solve both halves. A range that cannot be searched within the allowance stays unmatched,
// that is, deleted and inserted whole.
void compare_ranges(Search& search, ptrdiff_t xoff, ptrdiff_t xlim, ptrdiff_t yoff,
                    ptrdiff_t ylim) {
  const uint32_t* a = search.old_ids;
  const uint32_t* b = search.new_ids;
  ptrdiff_t prefix = 0;
  while (xoff + prefix < xlim && yoff + prefix < ylim && a[xoff + prefix] == b[yoff + prefix]) {
    ++prefix;
  }
  add_match(search.matches, xoff, yoff, prefix);
  xoff += prefix;
  yoff += prefix;
  ptrdiff_t suffix = 0;
  while (xoff < xlim - suffix && yoff < ylim - suffix &&
         a[xlim - suffix - 1] == b[ylim - suffix - 1]) {
    ++suffix;
  }
  xlim -= suffix;
  ylim -= suffix;
  Point middle;
  if (xoff < xlim && yoff < ylim && find_middle_snake(search, xoff, xlim, yoff, ylim, middle)) {
    bool splits = middle.x + middle.y > xoff + yoff && middle.x + middle.y < xlim + ylim;
    if (splits) {
      compare_ranges(search, xoff, middle.x, yoff, middle.y);
      compare_ranges(search, middle.x, xlim, middle.y, ylim);
    }
  }
  add_match(search.matches, xlim, ylim, suffix);
}

// The indices of the tokens of `ids` whose value also occurs in `other`. Interned ids are
// dense and looked up in a table; sparse ones (character values, say) by binary search.
std::vector<size_t> shared_positions(std::span<const uint32_t> ids, std::span<const uint32_t> other) {
  uint32_t max_id = 0;
  for (uint32_t id : other) max_id = std::max(max_id, id);
  std::vector<size_t> positions;
  positions.reserve(ids.size());
  if (max_id <= 4 * (ids.size() + other.size()) + 1024) {
    std::vector<bool> in_other(static_cast<size_t>(max_id) + 1, false);
    for (uint32_t id : other) in_other[id] = true;
    for (size_t i = 0; i < ids.size(); ++i) {
      if (ids[i] <= max_id && in_other[ids[i]]) positions.push_back(i);
    }
    return positions;
  }
  std::vector<uint32_t> sorted(other.begin(), other.end());
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 0; i < ids.size(); ++i) {
    if (std::binary_search(sorted.begin(), sorted.end(), ids[i])) positions.push_back(i);
  }
  return positions;
}

// Matches the two sequences (no common first or last token) into `matches`. Tokens that occur
// on one side only can never be part of a match, so they are dropped before the search: the
// script stays minimal and a wholesale rewrite costs next to nothing.
void search_middle(std::span<const uint32_t> old_ids, std::span<const uint32_t> new_ids,
                   size_t old_base, size_t new_base, uint64_t max_work,
                   std::vector<Match>& matches) {
  std::vector<size_t> old_keep = shared_positions(old_ids, new_ids);
  std::vector<size_t> new_keep = shared_positions(new_ids, old_ids);
  if (old_keep.empty() || new_keep.empty()) return;

  std::vector<uint32_t> old_kept(old_keep.size()), new_kept(new_keep.size());
  for (size_t i = 0; i < old_keep.size(); ++i) old_kept[i] = old_ids[old_keep[i]];
  for (size_t i = 0; i < new_keep.size(); ++i) new_kept[i] = new_ids[new_keep[i]];

  Search search;
  search.old_ids = old_kept.data();
  search.new_ids = new_kept.data();
  size_t diagonals = old_kept.size() + new_kept.size() + 3;
  search.forward.assign(diagonals, 0);
  search.backward.assign(diagonals, 0);
  search.offset = static_cast<ptrdiff_t>(new_kept.size()) + 1;
  search.work_left = max_work;
  compare_ranges(search, 0, static_cast<ptrdiff_t>(old_kept.size()), 0,
                 static_cast<ptrdiff_t>(new_kept.size()));

  for (const Match& match : search.matches) {
    for (size_t t = 0; t < match.length; ++t) {
      add_match(matches, old_base + old_keep[match.old_index + t],
                new_base + new_keep[match.new_index + t], 1);
    }
  }
}

void push_change(std::vector<DiffOp>& ops, size_t old_index, size_t old_end, size_t new_index,
                 size_t new_end) {
  size_t old_len = old_end - old_index, new_len = new_end - new_index;
  if (old_len == 0 && new_len == 0) return;
  DiffTag tag = old_len == 0 ? DiffTag::Insert : new_len == 0 ? DiffTag::Delete : DiffTag::Replace;
  ops.push_back({tag, old_index, old_len, new_index, new_len});
}

std::vector<DiffOp> ops_from_matches(const std::vector<Match>& matches, size_t old_size,
                                     size_t new_size) {
  std::vector<DiffOp> ops;
  size_t old_pos = 0, new_pos = 0;
  for (const Match& match : matches) {
    push_change(ops, old_pos, match.old_index, new_pos, match.new_index);
    ops.push_back({DiffTag::Equal, match.old_index, match.length, match.new_index, match.length});
    old_pos = match.old_index + match.length;
    new_pos = match.new_index + match.length;
  }
  push_change(ops, old_pos, old_size, new_pos, new_size);
  return ops;
}

// Scalars of a short text decoded into a stack buffer; longer texts spill to the heap.
struct ScalarBuffer {
  std::array<uint32_t, 64> local;
  std::vector<uint32_t> heap;
  size_t size = 0;
  const uint32_t* data() const { return heap.empty() ? local.data() : heap.data(); }
};

void decode_scalars(std::string_view text, ScalarBuffer& out) {
  uint32_t* target = out.local.data();
  if (text.size() > out.local.size()) {
    out.heap.resize(text.size());
    target = out.heap.data();
  }
  for (size_t pos = 0; pos < text.size();) {
    Scalar scalar = scalar_at(text, pos);
    target[out.size++] = scalar.value;
    pos += scalar.length;
  }
}

// Texts up to this many characters (after the common prefix and suffix) are measured by the
// greedy search below, which needs no allocation and at most this many squared steps.
constexpr size_t kGreedyChars = 256;

// Deleted plus inserted tokens of a minimal script, by the greedy forward search (only the
// distance is needed, not the path). n + m must not exceed kGreedyChars.
size_t edit_distance(const uint32_t* a, ptrdiff_t n, const uint32_t* b, ptrdiff_t m) {
  std::array<ptrdiff_t, 2 * kGreedyChars + 3> furthest;
  ptrdiff_t* v = furthest.data() + n + m + 1;
  v[1] = 0;
  for (ptrdiff_t d = 0; d <= n + m; ++d) {
    for (ptrdiff_t k = -d; k <= d; k += 2) {
      ptrdiff_t x = (k == -d || (k != d && v[k - 1] < v[k + 1])) ? v[k + 1] : v[k - 1] + 1;
      ptrdiff_t y = x - k;
      while (x < n && y < m && a[x] == b[y]) ++x, ++y;
      v[k] = x;
      if (x >= n && y >= m) return static_cast<size_t>(d);
    }
  }
  return static_cast<size_t>(n + m);
}

size_t equal_tokens(const std::vector<DiffOp>& ops) {
  size_t equal = 0;
  for (const DiffOp& op : ops) {
    if (op.tag == DiffTag::Equal) equal += op.old_len;
  }
  return equal;
}

}  // namespace

Scalar scalar_at(std::string_view text, size_t pos) {
  char32_t cp;
  size_t length = decode_utf8(text, pos, cp);
  if (length == 0) return {kInvalidByteBase + static_cast<unsigned char>(text[pos]), 1};
  return {static_cast<uint32_t>(cp), length};
}

std::vector<std::string_view> split_chars(std::string_view text) {
  std::vector<std::string_view> tokens;
  tokens.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    size_t length = scalar_at(text, pos).length;
    tokens.push_back(text.substr(pos, length));
    pos += length;
  }
  return tokens;
}

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> tokens;
  size_t start = 0;
  bool in_space = false;
  for (size_t pos = 0; pos < text.size();) {
    size_t space = whitespace_length_at(text, pos);
    bool is_space = space > 0;
    if (pos > start && is_space != in_space) {
      tokens.push_back(text.substr(start, pos - start));
      start = pos;
    }
    in_space = is_space;
    pos += is_space ? space : scalar_at(text, pos).length;
  }
  if (start < text.size()) tokens.push_back(text.substr(start));
  return tokens;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  // Most texts end their lines with "\n" alone, and one memchr per line finds them.
  if (text.find('\r') == std::string_view::npos) {
    for (size_t pos = text.find('\n'); pos != std::string_view::npos; pos = text.find('\n', start)) {
      lines.push_back(text.substr(start, pos + 1 - start));
      start = pos + 1;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
  }
  for (size_t pos = 0; pos < text.size(); ++pos) {
    if (text[pos] != '\n' && text[pos] != '\r') continue;
    if (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ++pos;
    lines.push_back(text.substr(start, pos + 1 - start));
    start = pos + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::vector<DiffOp> diff_ids(std::span<const uint32_t> old_ids, std::span<const uint32_t> new_ids,
                             uint64_t max_work) {
  size_t old_size = old_ids.size(), new_size = new_ids.size();
  size_t prefix = 0;
  while (prefix < old_size && prefix < new_size && old_ids[prefix] == new_ids[prefix]) ++prefix;
  size_t suffix = 0;
  while (suffix < old_size - prefix && suffix < new_size - prefix &&
         old_ids[old_size - suffix - 1] == new_ids[new_size - suffix - 1]) {
    ++suffix;
  }
  std::vector<Match> matches;
  add_match(matches, 0, 0, prefix);
  if (old_size - prefix - suffix > 0 && new_size - prefix - suffix > 0) {
    search_middle(old_ids.subspan(prefix, old_size - prefix - suffix),
                  new_ids.subspan(prefix, new_size - prefix - suffix), prefix, prefix, max_work,
                  matches);
  }
  add_match(matches, old_size - suffix, new_size - suffix, suffix);
  return ops_from_matches(matches, old_size, new_size);
}

namespace {

// Tokens numbered by content, 0, 1, 2, ... in order of first sight, in an open-addressing
// table over their hashes: a map node per distinct token was most of the cost of diffing two
// whole files by lines.
struct TokenTable {
  struct Distinct {
    size_t hash;
    std::string_view token;
  };
  std::vector<uint32_t> slots;  // 0 when free, else 1 + the id of the token there
  std::vector<Distinct> distinct;  // by id
  size_t mask = 0;
};

TokenTable make_token_table(size_t tokens) {
  size_t size = 16;
  while (size < 2 * tokens) size *= 2;
  TokenTable table;
  table.slots.assign(size, 0);
  table.mask = size - 1;
  table.distinct.reserve(tokens);
  return table;
}

uint32_t intern_token(TokenTable& table, std::string_view token) {
  size_t hash = std::hash<std::string_view>{}(token);
  for (size_t i = hash & table.mask;; i = (i + 1) & table.mask) {
    uint32_t slot = table.slots[i];
    if (slot == 0) {
      table.distinct.push_back({hash, token});
      table.slots[i] = static_cast<uint32_t>(table.distinct.size());
      return table.slots[i] - 1;
    }
    const TokenTable::Distinct& seen = table.distinct[slot - 1];
    if (seen.hash == hash && seen.token == token) return slot - 1;
  }
}

std::vector<uint32_t> intern_all(TokenTable& table, std::span<const std::string_view> tokens) {
  std::vector<uint32_t> ids;
  ids.reserve(tokens.size());
  for (std::string_view token : tokens) ids.push_back(intern_token(table, token));
  return ids;
}

}  // namespace

std::vector<DiffOp> diff_tokens(std::span<const std::string_view> old_tokens,
                                std::span<const std::string_view> new_tokens,
                                uint64_t max_work) {
  TokenTable table = make_token_table(old_tokens.size() + new_tokens.size());
  std::vector<uint32_t> old_ids = intern_all(table, old_tokens);
  std::vector<uint32_t> new_ids = intern_all(table, new_tokens);
  return diff_ids(old_ids, new_ids, max_work);
}

float char_similarity_ratio(std::string_view old_text, std::string_view new_text) {
  ScalarBuffer old_chars, new_chars;
  decode_scalars(old_text, old_chars);
  decode_scalars(new_text, new_chars);
  size_t total = old_chars.size + new_chars.size;
  if (total == 0) return 1.0f;

  const uint32_t* a = old_chars.data();
  const uint32_t* b = new_chars.data();
  size_t n = old_chars.size, m = new_chars.size;
  size_t prefix = 0;
  while (prefix < n && prefix < m && a[prefix] == b[prefix]) ++prefix;
  size_t suffix = 0;
  while (suffix < n - prefix && suffix < m - prefix && a[n - suffix - 1] == b[m - suffix - 1]) {
    ++suffix;
  }
  size_t equal = prefix + suffix;
  size_t rest_old = n - prefix - suffix, rest_new = m - prefix - suffix;
  if (rest_old > 0 && rest_new > 0 && rest_old + rest_new <= kGreedyChars) {
    size_t distance = edit_distance(a + prefix, static_cast<ptrdiff_t>(rest_old), b + prefix,
                                    static_cast<ptrdiff_t>(rest_new));
    equal += (rest_old + rest_new - distance) / 2;
  } else if (rest_old > 0 && rest_new > 0) {
    equal += equal_tokens(diff_ids(std::span<const uint32_t>(a + prefix, rest_old),
                                   std::span<const uint32_t>(b + prefix, rest_new), kMaxRatioWork));
  }
  return 2.0f * static_cast<float>(equal) / static_cast<float>(total);
}

std::vector<std::vector<DiffOp>> group_hunks(const std::vector<DiffOp>& ops, size_t context) {
  std::vector<std::vector<DiffOp>> hunks;
  if (ops.empty()) return hunks;
  std::vector<DiffOp> trimmed = ops;
  if (DiffOp& first = trimmed.front(); first.tag == DiffTag::Equal && first.old_len > context) {
    size_t skip = first.old_len - context;
    first = {DiffTag::Equal, first.old_index + skip, context, first.new_index + skip, context};
  }
  if (DiffOp& last = trimmed.back(); last.tag == DiffTag::Equal && last.old_len > context) {
    last.old_len = last.new_len = context;
  }

  std::vector<DiffOp> current;
  auto add = [&current](const DiffOp& op) {
    if (op.old_len > 0 || op.new_len > 0) current.push_back(op);
  };
  for (const DiffOp& op : trimmed) {
    // Written so that a huge `context` cannot overflow.
    if (op.tag == DiffTag::Equal && op.old_len > context && op.old_len - context > context) {
      add({DiffTag::Equal, op.old_index, context, op.new_index, context});
      hunks.push_back(std::move(current));
      current.clear();
      size_t skip = op.old_len - context;
      add({DiffTag::Equal, op.old_index + skip, context, op.new_index + skip, context});
      continue;
    }
    add(op);
  }
  bool only_equal = current.size() == 1 && current.front().tag == DiffTag::Equal;
  if (!current.empty() && !only_equal) hunks.push_back(std::move(current));
  return hunks;
}

std::vector<TextChange> changed_line_stretches(std::string_view old_text, std::string_view new_text) {
  std::vector<std::string_view> old_lines = split_lines(old_text);
  std::vector<std::string_view> new_lines = split_lines(new_text);
  auto offset = [](std::string_view text, const std::vector<std::string_view>& lines, size_t i) {
    return i < lines.size() ? static_cast<size_t>(lines[i].data() - text.data()) : text.size();
  };
  uint64_t max_work = kLineStretchWorkPerLine * (old_lines.size() + new_lines.size() + 1);
  std::vector<TextChange> changes;
  for (const DiffOp& op : diff_tokens(old_lines, new_lines, max_work)) {
    if (op.tag == DiffTag::Equal) continue;
    changes.push_back({offset(old_text, old_lines, op.old_index),
                       offset(old_text, old_lines, op.old_index + op.old_len),
                       offset(new_text, new_lines, op.new_index),
                       offset(new_text, new_lines, op.new_index + op.new_len)});
  }
  return changes;
}
