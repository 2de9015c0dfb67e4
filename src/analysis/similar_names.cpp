// Pairs the entities left after the exact stages by similar names: within each group of the
// same kind, file and parent, the pairs whose name similarity reaches the threshold, best first.
#include "analysis/similar_names.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/text.h"
#include "analysis/text_diff.h"

namespace matching {

namespace {

// Two different names are taken for a rename when their character similarity reaches this.
constexpr double kMinNameSimilarity = 0.6;
// The real ratio is rounded to single precision, so a pair whose exact ratio lies a hair
// below the threshold may still be accepted; bounds reject only pairs clearly below it.
constexpr double kBoundMargin = 1e-6;
// The common-subsequence bound keeps one mask per distinct character of the old name, so it
// is built only for names up to this many characters; longer names (rare, such as huge JSON
// keys) go straight to the ratio, which limits its own work.
constexpr size_t kMaxBoundedNameLength = 4096;

std::string similarity_group_key(const Entity& entity) {
  std::string key;
  append_key_part(key, entity.kind);
  append_key_part(key, entity.file);
  append_optional_key_part(key, entity.parent);
  return key;
}

// A name as the characters the ratio compares (an invalid byte is a character of its own).
std::vector<uint32_t> name_chars(std::string_view name) {
  std::vector<uint32_t> chars;
  chars.reserve(name.size());
  for (size_t pos = 0; pos < name.size();) {
    Scalar scalar = scalar_at(name, pos);
    chars.push_back(scalar.value);
    pos += scalar.length;
  }
  return chars;
}

// Counted inline: without a hardware instruction the builtin becomes a library call, and this
// runs for every pair of a group.
size_t count_bits(uint64_t bits) {
  bits = bits - ((bits >> 1) & 0x5555555555555555ULL);
  bits = (bits & 0x3333333333333333ULL) + ((bits >> 2) & 0x3333333333333333ULL);
  bits = (bits + (bits >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
  return static_cast<size_t>((bits * 0x0101010101010101ULL) >> 56);
}

// Bit-parallel longest common subsequence (Hyyrö's formulation): the old name's characters
// become bit masks once, then every new name costs one pass of word operations. The equal
// characters of any diff form a common subsequence, so this length bounds the real ratio.
struct LcsPattern {
  bool built = false;
  size_t length = 0;
  size_t words = 0;
  std::array<int32_t, 128> ascii_slot;                    // slot of an ASCII character, or -1
  std::vector<std::pair<uint32_t, size_t>> other_slots;  // sorted by character
  std::vector<uint64_t> masks;  // one mask of `words` words per distinct character
  // For names of one word (nearly all of them), the masks of ASCII characters indexed directly.
  std::array<uint64_t, 128> ascii_word_mask{};

  std::optional<size_t> slot_of(uint32_t cp) const {
    if (cp < 128) {
      if (ascii_slot[cp] < 0) return std::nullopt;
      return static_cast<size_t>(ascii_slot[cp]);
    }
    auto found = std::lower_bound(other_slots.begin(), other_slots.end(),
                                  std::pair<uint32_t, size_t>{cp, 0});
    if (found == other_slots.end() || found->first != cp) return std::nullopt;
    return found->second;
  }
};

LcsPattern build_lcs_pattern(const std::vector<uint32_t>& chars) {
  LcsPattern pattern;
  if (chars.size() > kMaxBoundedNameLength) return pattern;
  pattern.built = true;
  pattern.length = chars.size();
  pattern.words = (chars.size() + 63) / 64;
  pattern.ascii_slot.fill(-1);
  size_t slots = 0;
  std::vector<uint32_t> others;
  for (uint32_t cp : chars) {
    if (cp >= 128) {
      others.push_back(cp);
    } else if (pattern.ascii_slot[cp] < 0) {
      pattern.ascii_slot[cp] = static_cast<int32_t>(slots++);
    }
  }
  std::sort(others.begin(), others.end());
  others.erase(std::unique(others.begin(), others.end()), others.end());
  for (uint32_t cp : others) pattern.other_slots.push_back({cp, slots++});
  pattern.masks.assign(slots * pattern.words, 0);
  for (size_t i = 0; i < chars.size(); ++i) {
    size_t slot = *pattern.slot_of(chars[i]);
    pattern.masks[slot * pattern.words + i / 64] |= uint64_t{1} << (i % 64);
    if (pattern.words == 1 && chars[i] < 128) pattern.ascii_word_mask[chars[i]] |= uint64_t{1} << i;
  }
  return pattern;
}

// The same recurrence as lcs_length for a pattern of one word, without carries between words.
size_t lcs_length_one_word(const LcsPattern& pattern, const std::vector<uint32_t>& other) {
  uint64_t row = ~uint64_t{0};
  for (uint32_t cp : other) {
    uint64_t mask = 0;
    if (cp < 128) {
      mask = pattern.ascii_word_mask[cp];
    } else if (std::optional<size_t> slot = pattern.slot_of(cp)) {
      mask = pattern.masks[*slot];
    }
    uint64_t matched = row & mask;
    row = (row + matched) | (row - matched);
  }
  if (pattern.length < 64) row &= (uint64_t{1} << pattern.length) - 1;
  return pattern.length - count_bits(row);
}

size_t lcs_length(const LcsPattern& pattern, const std::vector<uint32_t>& other,
                  std::vector<uint64_t>& row) {
  if (pattern.words == 1) return lcs_length_one_word(pattern, other);
  row.assign(pattern.words, ~uint64_t{0});
  for (uint32_t cp : other) {
    std::optional<size_t> slot = pattern.slot_of(cp);
    if (!slot) continue;
    const uint64_t* mask = &pattern.masks[*slot * pattern.words];
    uint64_t carry = 0;
    for (size_t w = 0; w < pattern.words; ++w) {
      uint64_t v = row[w];
      uint64_t u = v & mask[w];
      uint64_t sum = v + u;
      uint64_t carry_out = sum < v ? 1 : 0;
      sum += carry;
      if (sum < carry) carry_out = 1;
      carry = carry_out;
      row[w] = sum | (v - u);  // u is a subset of v's bits, so v - u never borrows
    }
  }
  size_t ones = 0;
  for (size_t w = 0; w < pattern.words; ++w) {
    uint64_t v = row[w];
    size_t used = std::min<size_t>(64, pattern.length - w * 64);
    if (used < 64) v &= (uint64_t{1} << used) - 1;
    ones += static_cast<size_t>(__builtin_popcountll(v));
  }
  return pattern.length - ones;
}

// One pass of the greedy pairing: the pairs whose score reaches `threshold`. Bounds compare in
// integers, as 2 x equal / total < scaled / kRatioScale, because they run for many pairs and a
// division per pair cost more than the rest of the cheap bounds together. `scaled` lies a
// margin below the threshold, so bounds reject only pairs clearly below it.
constexpr uint64_t kRatioScale = 1000000;

struct ScoreBand {
  double threshold = kMinNameSimilarity;
  uint64_t scaled = 0;
};

ScoreBand score_band(double threshold) {
  return {threshold, static_cast<uint64_t>((threshold - kBoundMargin) * kRatioScale)};
}

bool ratio_bound_below(const ScoreBand& band, size_t equal_chars, size_t total_chars) {
  return 2 * kRatioScale * static_cast<uint64_t>(equal_chars) <
         band.scaled * static_cast<uint64_t>(total_chars);
}

// A scored pair. `exact` tells whether `score` is the real ratio or only an upper bound of it.
struct Candidate {
  float score;
  uint32_t old_index;
  uint32_t new_index;
  bool exact;
};

// Which characters a name holds and how often, folded into 64 buckets (one per letter, digit
// and underscore, the rest shared) and kept as one bit mask per count: bit b of `at_least[k]`
// is set when bucket b occurs more than k times. The characters two names have in common,
// counted with multiplicity, bound every common subsequence; folding characters together and
// counting the occurrences past the last mask in bulk only loosen that bound, so comparing two
// signatures with a few ANDs rejects most unrelated names before the subsequence is computed.
constexpr size_t kSignatureCounts = 4;

struct CharSignature {
  std::array<uint64_t, kSignatureCounts> at_least{};
  size_t beyond = 0;  // occurrences past the last mask, of any bucket
};

size_t signature_bucket(uint32_t cp) {
  if (cp >= 'a' && cp <= 'z') return cp - 'a';
  if (cp >= 'A' && cp <= 'Z') return 26 + (cp - 'A');
  if (cp >= '0' && cp <= '9') return 52 + (cp - '0');
  if (cp == '_') return 62;
  return 63;
}

CharSignature char_signature(const std::vector<uint32_t>& chars) {
  std::array<size_t, 64> counts{};
  for (uint32_t cp : chars) ++counts[signature_bucket(cp)];
  CharSignature signature;
  for (size_t bucket = 0; bucket < counts.size(); ++bucket) {
    for (size_t k = 0; k < kSignatureCounts && k < counts[bucket]; ++k) {
      signature.at_least[k] |= uint64_t{1} << bucket;
    }
    if (counts[bucket] > kSignatureCounts) signature.beyond += counts[bucket] - kSignatureCounts;
  }
  return signature;
}

// At least as many as the characters two names share, counted with multiplicity.
size_t shared_chars_bound(const CharSignature& a, const CharSignature& b) {
  size_t shared = 0;
  for (size_t k = 0; k < kSignatureCounts; ++k) shared += count_bits(a.at_least[k] & b.at_least[k]);
  return shared + std::min(a.beyond, b.beyond);
}

// Everything stage 4 needs about one unmatched name, built once for the whole stage.
struct StageName {
  size_t index = 0;  // in its entity list
  const std::string* name = nullptr;
  std::vector<uint32_t> chars;
  CharSignature signature;
  // Old names only, while their group is paired: the subsequence bound starts from the old side.
  // Kept apart, as it is large and read only by the pairs that pass the signature.
  std::unique_ptr<LcsPattern> pattern;
  // The name's bigrams (a bigram and how often it came before in the name) by their rank in
  // the group, rarest first. Filled only in groups large enough for the bigram index.
  std::vector<uint32_t> tokens;
};

StageName stage_name(const Entity& entity, size_t index) {
  StageName name;
  name.index = index;
  name.name = &entity.name;
  name.chars = name_chars(entity.name);
  name.signature = char_signature(name.chars);
  return name;
}

// The ratio as char_similarity_ratio rounds it, for `equal` equal characters. Rounding is
// monotonic, so a bound on the equal characters gives a bound on the rounded ratio.
float rounded_ratio(size_t equal, size_t total) {
  return 2.0f * static_cast<float>(equal) / static_cast<float>(total);
}

// An upper bound of the score of a pair of the same kind, file and parent, or nothing when it
// cannot reach the band. Cheap exact bounds go first; the ratio's diff is left for later.
std::optional<Candidate> bound_names(const StageName& old_name, const StageName& new_name,
                                     const ScoreBand& band, std::vector<uint64_t>& row) {
  if (old_name.chars.size() == new_name.chars.size() && *old_name.name == *new_name.name) {
    return Candidate{1.0f, static_cast<uint32_t>(old_name.index),
                     static_cast<uint32_t>(new_name.index), true};
  }
  if (old_name.chars.empty() || new_name.chars.empty()) return std::nullopt;
  size_t total = old_name.chars.size() + new_name.chars.size();
  size_t equal_bound = std::min(old_name.chars.size(), new_name.chars.size());
  if (ratio_bound_below(band, equal_bound, total)) return std::nullopt;
  equal_bound = std::min(equal_bound, shared_chars_bound(old_name.signature, new_name.signature));
  if (ratio_bound_below(band, equal_bound, total)) return std::nullopt;
  if (old_name.pattern->built && new_name.chars.size() <= kMaxBoundedNameLength) {
    equal_bound = lcs_length(*old_name.pattern, new_name.chars, row);
    if (ratio_bound_below(band, equal_bound, total)) return std::nullopt;
  }
  return Candidate{rounded_ratio(equal_bound, total), static_cast<uint32_t>(old_name.index),
                   static_cast<uint32_t>(new_name.index), false};
}

// The unmatched entities of one kind, file and parent, the only ones whose pairs are scored.
struct NameGroup {
  std::vector<StageName> olds;  // in old order
  std::vector<StageName> news;  // in new order
  std::vector<uint32_t> news_by_length;  // positions in `news`, by length, filled for the index
};

std::vector<NameGroup> similarity_groups(const MatchState& state) {
  std::unordered_map<std::string, size_t> group_of_key;
  std::vector<NameGroup> groups;
  for (size_t j = 0; j < state.new_entities.size(); ++j) {
    if (state.new_matched[j]) continue;
    auto [found, added] = group_of_key.try_emplace(similarity_group_key(state.new_entities[j]),
                                                   groups.size());
    if (added) groups.emplace_back();
    groups[found->second].news.push_back(stage_name(state.new_entities[j], j));
  }
  if (groups.empty()) return groups;
  for (size_t i = 0; i < state.old_entities.size(); ++i) {
    if (state.old_matched[i]) continue;
    auto found = group_of_key.find(similarity_group_key(state.old_entities[i]));
    if (found == group_of_key.end()) continue;
    groups[found->second].olds.push_back(stage_name(state.old_entities[i], i));
  }
  return groups;
}

// Highest score first; equal scores keep generation order (old outer, new inner). The order
// is total over pairs, whether a score is exact or a bound.
bool ranks_before(const Candidate& a, const Candidate& b) {
  if (a.score != b.score) return a.score > b.score;
  if (a.old_index != b.old_index) return a.old_index < b.old_index;
  return a.new_index < b.new_index;
}

// Real ratios already computed in a group, so that a pair proposed again by a lower band is
// not diffed twice.
using KnownRatios = std::unordered_map<uint64_t, float>;

float known_ratio(const MatchState& state, const Candidate& candidate, KnownRatios& known) {
  uint64_t pair = (uint64_t{candidate.old_index} << 32) | candidate.new_index;
  auto [found, added] = known.try_emplace(pair, 0.0f);
  if (added) {
    found->second = char_similarity_ratio(state.old_entities[candidate.old_index].name,
                                          state.new_entities[candidate.new_index].name);
  }
  return found->second;
}

// Pairs greedily, in the order of the real scores, the candidates of one band without
// computing most of their ratios. A pair comes off the queue under its bound; only then, and
// only while both its entities are still free, is its real ratio computed and the pair queued
// again under it (or dropped, when it falls short of the band). When a pair with a real score
// reaches the top, every pair still queued ranks after it under a bound at least as high as its
// real score, so none of them could have ranked before it: the pairing is the one that sorting
// every pair of the band by its real score would give.
void pair_band(MatchState& state, std::vector<Candidate>& queue, const ScoreBand& band,
               KnownRatios& known, std::vector<Candidate>& taken) {
  const auto ranks_after = [](const Candidate& a, const Candidate& b) { return ranks_before(b, a); };
  std::make_heap(queue.begin(), queue.end(), ranks_after);
  while (!queue.empty()) {
    std::pop_heap(queue.begin(), queue.end(), ranks_after);
    Candidate candidate = queue.back();
    queue.pop_back();
    if (state.old_matched[candidate.old_index] || state.new_matched[candidate.new_index]) {
      continue;
    }
    if (!candidate.exact) {
      float ratio = known_ratio(state, candidate, known);
      if (static_cast<double>(ratio) < band.threshold) continue;
      queue.push_back({ratio, candidate.old_index, candidate.new_index, true});
      std::push_heap(queue.begin(), queue.end(), ranks_after);
      continue;
    }
    mark_matched(state, candidate.old_index, candidate.new_index);
    taken.push_back(candidate);
  }
}

// The free new names of a group, sorted by length, and the new names whose length lets them
// reach a band with a name of `length` characters, or share its length (and so may equal it).
// The length bound rises up to `length` and falls after it, so they lie together.
std::vector<const StageName*> free_news_by_length(const MatchState& state, const NameGroup& group) {
  std::vector<const StageName*> news;
  for (const StageName& new_name : group.news) {
    if (!state.new_matched[new_name.index]) news.push_back(&new_name);
  }
  std::stable_sort(news.begin(), news.end(), [](const StageName* a, const StageName* b) {
    return a->chars.size() < b->chars.size();
  });
  return news;
}

std::pair<size_t, size_t> length_window(const std::vector<const StageName*>& news,
                                        const ScoreBand& band, size_t length) {
  auto first = std::partition_point(news.begin(), news.end(), [&](const StageName* other) {
    size_t other_length = other->chars.size();
    return other_length < length && ratio_bound_below(band, other_length, other_length + length);
  });
  auto last = std::partition_point(first, news.end(), [&](const StageName* other) {
    size_t other_length = other->chars.size();
    return other_length <= length || !ratio_bound_below(band, length, other_length + length);
  });
  return {static_cast<size_t>(first - news.begin()), static_cast<size_t>(last - news.begin())};
}

// Every pair of free names whose length lets it reach the band, bounded one by one. The free
// new names are copied to a compact list, as most pairs end at its length and signature.
void propose_every_pair(const MatchState& state, const NameGroup& group, const ScoreBand& band,
                        std::vector<Candidate>& queue) {
  std::vector<const StageName*> news = free_news_by_length(state, group);
  if (news.empty()) return;
  // `repeats` counts the characters past the first of their bucket: the buckets two names
  // share, plus the lesser of their repeats, bound the shared characters with one bit count,
  // which settles most pairs before the full signature.
  struct Counts {
    size_t length;
    size_t repeats;
    CharSignature signature;
  };
  const auto counts_of = [](size_t length, const CharSignature& signature) {
    return Counts{length, length - count_bits(signature.at_least[0]), signature};
  };
  std::vector<Counts> counts;
  counts.reserve(news.size());
  for (const StageName* new_name : news) {
    counts.push_back(counts_of(new_name->chars.size(), new_name->signature));
  }
  std::vector<uint64_t> row;
  for (const StageName& old_name : group.olds) {
    if (state.old_matched[old_name.index]) continue;
    Counts old_counts = counts_of(old_name.chars.size(), old_name.signature);
    auto [first, last] = length_window(news, band, old_counts.length);
    for (size_t k = first; k < last; ++k) {
      size_t total = old_counts.length + counts[k].length;
      size_t shared = count_bits(old_counts.signature.at_least[0] & counts[k].signature.at_least[0]) +
                      std::min(old_counts.repeats, counts[k].repeats);
      if (ratio_bound_below(band, shared, total)) continue;
      shared = shared_chars_bound(old_counts.signature, counts[k].signature);
      if (ratio_bound_below(band, shared, total)) continue;
      if (std::optional<Candidate> bound = bound_names(old_name, *news[k], band, row)) {
        queue.push_back(*bound);
      }
    }
  }
}

// --- Bands of high scores in large groups ---
//
// A large group is paired in bands of falling scores: first the pairs scoring at least 0.95,
// then those scoring at least 0.9, and so on down to 0.8; the pairs from there down to the
// threshold are then bounded one by one among the names still free. Any pair of a higher band comes
// before every pair of a lower one in the greedy order, and a name taken in a band drops out
// of all lower ones, so running the bands from the top pairs exactly as one greedy pass over
// every pair does, while the many names renamed alike leave early.
//
// A high band is found through an index of character pairs (bigrams). Take a common
// subsequence of e characters of two names of l1 and l2 characters: of its e - 1 neighbouring
// pairs, at most l1 - e have characters of the first name between them and at most l2 - e of
// the second, so at least 3e - 1 - l1 - l2 are a bigram in both names at once. A band of score
// t needs e >= t x (l1 + l2) / 2, so at t = 0.9 most of the bigrams are shared. Counting
// bigrams with their occurrence and ordering them by rarity, two names that share `need`
// bigrams share one among the first (bigrams - need + 1) of each (the rarest shared one lies in
// both, or more than need - 1 shared ones would follow it). Indexing only these few rare
// bigrams lets most names meet few others. A name too short for the bound to demand a shared
// bigram meets every name of its group. Below 0.8 the bound demands too few shared bigrams to
// leave out many pairs, so the bands stop there.
constexpr double kIndexedBands[] = {0.95, 0.9, 0.85, 0.8};

// Below this many pairs a group is bounded pair by pair in one band; the index costs more than
// it saves on the few names most groups hold.
constexpr size_t kIndexedGroupPairs = 1024;

// Ids of (bigram, occurrence) tokens; ASCII bigrams seen for the first time get fixed ids,
// everything else is numbered on first sight.
constexpr uint32_t kDirectBigrams = 128 * 128;

struct BigramOccurrence {
  uint64_t bigram;  // first character << 32 | second
  uint32_t occurrence;
  bool operator==(const BigramOccurrence&) const = default;
};

struct BigramOccurrenceHash {
  size_t operator()(const BigramOccurrence& token) const {
    return std::hash<uint64_t>{}(token.bigram * 0x9E3779B97F4A7C15ULL ^ token.occurrence);
  }
};

struct TokenIds {
  std::unordered_map<BigramOccurrence, uint32_t, BigramOccurrenceHash> others;
  uint32_t count = kDirectBigrams;

  uint32_t id_of(uint64_t bigram, uint32_t occurrence) {
    uint64_t first = bigram >> 32, second = bigram & 0xFFFFFFFF;
    if (first < 128 && second < 128 && occurrence == 0) {
      return static_cast<uint32_t>(first * 128 + second);
    }
    auto [found, added] = others.try_emplace({bigram, occurrence}, count);
    if (added) ++count;
    return found->second;
  }
};

// A name's bigrams as token ids, in name order; a bigram met again gets the id of its next
// occurrence, found by sorting the bigrams (stable in position) in `scratch`.
void assign_bigram_ids(StageName& name, TokenIds& ids,
                       std::vector<std::pair<uint64_t, uint32_t>>& scratch) {
  name.tokens.clear();
  if (name.chars.size() < 2) return;
  scratch.clear();
  for (size_t k = 0; k + 1 < name.chars.size(); ++k) {
    scratch.push_back({(uint64_t{name.chars[k]} << 32) | name.chars[k + 1], static_cast<uint32_t>(k)});
  }
  std::sort(scratch.begin(), scratch.end());
  name.tokens.resize(scratch.size());
  uint32_t occurrence = 0;
  for (size_t k = 0; k < scratch.size(); ++k) {
    occurrence = k > 0 && scratch[k].first == scratch[k - 1].first ? occurrence + 1 : 0;
    name.tokens[scratch[k].second] = ids.id_of(scratch[k].first, occurrence);
  }
}

// Gives every name its bigrams by rank, rarest in the group first (ties by id), and returns
// the number of ranks.
size_t rank_group_bigrams(NameGroup& group) {
  TokenIds ids;
  std::vector<std::pair<uint64_t, uint32_t>> scratch;
  for (StageName& name : group.olds) assign_bigram_ids(name, ids, scratch);
  for (StageName& name : group.news) assign_bigram_ids(name, ids, scratch);
  std::vector<uint32_t> frequency(ids.count, 0);
  std::vector<uint32_t> used;
  for (const auto* side : {&group.olds, &group.news}) {
    for (const StageName& name : *side) {
      for (uint32_t id : name.tokens) {
        if (frequency[id]++ == 0) used.push_back(id);
      }
    }
  }
  std::sort(used.begin(), used.end(), [&](uint32_t a, uint32_t b) {
    return frequency[a] != frequency[b] ? frequency[a] < frequency[b] : a < b;
  });
  std::vector<uint32_t> rank(ids.count);
  for (uint32_t r = 0; r < used.size(); ++r) rank[used[r]] = r;
  group.news_by_length.resize(group.news.size());
  for (uint32_t k = 0; k < group.news.size(); ++k) group.news_by_length[k] = k;
  std::stable_sort(group.news_by_length.begin(), group.news_by_length.end(),
                   [&](uint32_t a, uint32_t b) {
                     return group.news[a].chars.size() < group.news[b].chars.size();
                   });
  for (auto* side : {&group.olds, &group.news}) {
    for (StageName& name : *side) {
      for (uint32_t& token : name.tokens) token = rank[token];
      std::sort(name.tokens.begin(), name.tokens.end());
    }
  }
  return used.size();
}

// The lengths of the names that can reach the band with a name of `length` characters.
std::pair<size_t, size_t> partner_lengths(const ScoreBand& band, size_t length) {
  const uint64_t scale = kRatioScale;
  const uint64_t scaled = band.scaled;
  const uint64_t l = length;
  // 2 x min(l, m) x scale >= scaled x (l + m), solved for m on either side of l.
  uint64_t shortest = (scaled * l + (2 * scale - scaled) - 1) / (2 * scale - scaled);
  uint64_t longest = scaled == 0 ? UINT64_MAX : (2 * scale - scaled) * l / scaled;
  return {static_cast<size_t>(shortest), static_cast<size_t>(std::min<uint64_t>(longest, SIZE_MAX))};
}

// How many of its rarest bigrams a name indexes in a band, and how many of them a partner
// must share: two names that share `need` bigrams share k of the first (bigrams - need + k) of
// each, for any k up to `need` (the k-th rarest shared one is followed by need - k others).
// Asking for two shared bigrams, at the cost of one more indexed, rejects most of the names
// that meet by chance on a single rare bigram.
constexpr uint64_t kSharedInPrefix = 2;

struct BigramPrefix {
  size_t length = 0;
  uint32_t shared = 0;
};

// The prefix of a name of `length` characters in a band, or nothing when the bound on shared
// bigrams demands none, and the name must meet every other.
std::optional<BigramPrefix> bigram_prefix(const ScoreBand& band, size_t length) {
  const uint64_t scale = kRatioScale;
  const uint64_t scaled = band.scaled;
  // Shared bigrams >= 3e - 1 - total >= (3t / 2 - 1) x total - 1 with e >= t x total / 2; it
  // grows with the partner's length only while 3t > 2, and is least for the shortest partner m,
  // the least with 2 x m x scale >= scaled x (length + m).
  if (length < 2 || 3 * scaled <= 2 * scale) return std::nullopt;
  const uint64_t l = length;
  uint64_t shortest = (scaled * l + (2 * scale - scaled) - 1) / (2 * scale - scaled);
  uint64_t excess = (3 * scaled - 2 * scale) * (l + shortest);
  if (excess <= 2 * scale) return std::nullopt;
  uint64_t need = (excess - 1) / (2 * scale);  // the ceiling of excess / (2 x scale) - 1
  uint64_t bigrams = l - 1;
  if (need > bigrams) return BigramPrefix{};
  uint64_t shared = std::min(need, kSharedInPrefix);
  return BigramPrefix{static_cast<size_t>(bigrams - need + shared), static_cast<uint32_t>(shared)};
}

// The pairs of a band among the free names of a group that share enough indexed bigrams, or
// that hold a name too short to be indexed, bounded one by one.
void propose_indexed_pairs(const MatchState& state, const NameGroup& group, const ScoreBand& band,
                           std::vector<std::vector<uint32_t>>& postings,
                           std::vector<Candidate>& queue) {
  for (std::vector<uint32_t>& list : postings) list.clear();
  constexpr uint32_t kUnindexed = UINT32_MAX;
  std::vector<uint32_t> unindexed_news;
  std::vector<uint32_t> shared_needed(group.news.size(), 0);
  // Postings run from short names to long, so a probe reads only the lengths that fit.
  for (uint32_t k : group.news_by_length) {
    const StageName& new_name = group.news[k];
    if (state.new_matched[new_name.index]) continue;
    std::optional<BigramPrefix> prefix = bigram_prefix(band, new_name.chars.size());
    if (!prefix) {
      unindexed_news.push_back(k);
      shared_needed[k] = kUnindexed;
      continue;
    }
    shared_needed[k] = prefix->shared;
    for (size_t t = 0; t < prefix->length; ++t) postings[new_name.tokens[t]].push_back(k);
  }
  std::vector<uint64_t> row;
  std::vector<uint32_t> last_seen(group.news.size(), UINT32_MAX);
  std::vector<uint32_t> shared(group.news.size(), 0);
  std::vector<uint32_t> met;
  for (uint32_t o = 0; o < group.olds.size(); ++o) {
    const StageName& old_name = group.olds[o];
    if (state.old_matched[old_name.index]) continue;
    const auto propose = [&](uint32_t k) {
      if (std::optional<Candidate> bound = bound_names(old_name, group.news[k], band, row)) {
        queue.push_back(*bound);
      }
    };
    for (uint32_t k : unindexed_news) propose(k);
    std::optional<BigramPrefix> prefix = bigram_prefix(band, old_name.chars.size());
    if (!prefix) {
      for (uint32_t k = 0; k < group.news.size(); ++k) {
        if (!state.new_matched[group.news[k].index] && shared_needed[k] != kUnindexed) propose(k);
      }
      continue;
    }
    met.clear();
    // Plain variables: clang 14, which builds the fuzz targets, cannot capture structured bindings.
    const auto lengths = partner_lengths(band, old_name.chars.size());
    const size_t shortest = lengths.first, longest = lengths.second;
    for (size_t t = 0; t < prefix->length; ++t) {
      const std::vector<uint32_t>& list = postings[old_name.tokens[t]];
      auto first = std::partition_point(list.begin(), list.end(), [&](uint32_t k) {
        return group.news[k].chars.size() < shortest;
      });
      auto last = std::partition_point(first, list.end(), [&](uint32_t k) {
        return group.news[k].chars.size() <= longest;
      });
      for (uint32_t k : std::span(first, last)) {
        if (last_seen[k] != o) {
          last_seen[k] = o;
          shared[k] = 0;
          met.push_back(k);
        }
        ++shared[k];
      }
    }
    for (uint32_t k : met) {
      if (shared[k] >= std::min(prefix->shared, shared_needed[k])) propose(k);
    }
  }
}

void pair_group(MatchState& state, NameGroup& group, std::vector<Candidate>& taken) {
  for (StageName& old_name : group.olds) {
    old_name.pattern = std::make_unique<LcsPattern>(build_lcs_pattern(old_name.chars));
  }
  KnownRatios known;
  std::vector<Candidate> queue;
  if (group.olds.size() * group.news.size() > kIndexedGroupPairs) {
    std::vector<std::vector<uint32_t>> postings(rank_group_bigrams(group));
    for (double threshold : kIndexedBands) {
      ScoreBand band = score_band(threshold);
      queue.clear();
      propose_indexed_pairs(state, group, band, postings, queue);
      pair_band(state, queue, band, known, taken);
    }
  }
  ScoreBand band = score_band(kMinNameSimilarity);
  queue.clear();
  propose_every_pair(state, group, band, queue);
  pair_band(state, queue, band, known, taken);
}

}  // namespace

// Groups share no entity, so each is paired on its own; the renames are then listed in the
// order one greedy pass over every pair of every group would have taken them.
void match_similar_names(MatchState& state) {
  std::vector<NameGroup> groups = similarity_groups(state);
  std::vector<Candidate> taken;
  for (NameGroup& group : groups) {
    if (!group.olds.empty()) pair_group(state, group, taken);
    group = NameGroup{};  // the bounds' patterns are large: one group's at a time
  }
  std::sort(taken.begin(), taken.end(), ranks_before);
  for (const Candidate& pair : taken) {
    append_match(state, pair.old_index, pair.new_index, MatchKind::Renamed);
  }
}

}  // namespace matching
