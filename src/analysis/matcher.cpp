// Pairs old and new entities in stages: identity, moves, body renames, similar-name renames,
// then removals and additions.
#include "analysis/matcher.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/text.h"
#include "analysis/text_diff.h"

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

struct MatchState {
  const std::vector<Entity>& old_entities;
  const std::vector<Entity>& new_entities;
  std::vector<bool> old_matched;
  std::vector<bool> new_matched;
  std::vector<EntityMatch> matches;
};

void mark_matched(MatchState& state, size_t old_index, size_t new_index) {
  state.old_matched[old_index] = true;
  state.new_matched[new_index] = true;
}

void append_match(MatchState& state, size_t old_index, size_t new_index, MatchKind kind) {
  state.matches.push_back(
      {state.old_entities[old_index], state.new_entities[new_index], kind});
}

// Keys are length-prefixed so that no choice of names, files or parents can make two
// different tuples spell the same key.
void append_key_part(std::string& key, std::string_view part) {
  key += std::to_string(part.size());
  key.push_back(':');
  key.append(part);
}

void append_optional_key_part(std::string& key, const std::optional<std::string>& part) {
  if (part) {
    append_key_part(key, *part);
  } else {
    key.push_back('-');  // an absent parent is a value of its own, unlike the empty one
  }
}

std::string full_key(const Entity& entity) {
  std::string key;
  append_key_part(key, entity.file);
  append_optional_key_part(key, entity.parent);
  append_key_part(key, entity.name);
  return key;
}

std::string place_key(const Entity& entity) {
  std::string key;
  append_optional_key_part(key, entity.parent);
  append_key_part(key, entity.name);
  return key;
}

std::string similarity_group_key(const Entity& entity) {
  std::string key;
  append_key_part(key, entity.kind);
  append_key_part(key, entity.file);
  append_optional_key_part(key, entity.parent);
  return key;
}

// --- Stage 1: identity -------------------------------------------------------------------

// Old indices waiting for a partner under one key, taken first come first served.
struct WaitingOlds {
  std::vector<size_t> indices;
  size_t next = 0;
};

// Each unpaired new entity, in new order, takes the first unpaired old entity with the same
// full key and the same `refine` text. Pairs are recorded in `partner_of_new`.
template <typename Refine>
void pair_identity_pass(const MatchState& state, const std::vector<std::string>& old_keys,
                        const std::vector<std::string>& new_keys, Refine refine,
                        std::vector<std::optional<size_t>>& partner_of_new,
                        std::vector<bool>& old_paired) {
  std::unordered_map<std::string, WaitingOlds> waiting;
  for (size_t i = 0; i < state.old_entities.size(); ++i) {
    if (old_paired[i]) continue;
    std::string key = old_keys[i];
    append_key_part(key, refine(state.old_entities[i]));
    waiting[std::move(key)].indices.push_back(i);
  }
  if (waiting.empty()) return;
  for (size_t j = 0; j < state.new_entities.size(); ++j) {
    if (partner_of_new[j] || new_keys[j].empty()) continue;
    std::string key = new_keys[j];
    append_key_part(key, refine(state.new_entities[j]));
    auto found = waiting.find(key);
    if (found == waiting.end() || found->second.next == found->second.indices.size()) continue;
    size_t old_index = found->second.indices[found->second.next++];
    partner_of_new[j] = old_index;
    old_paired[old_index] = true;
  }
}

// Same-named entities are common (a struct and its impl, a getter and its setter, a
// prototype and its definition), so within one full key the unchanged twins are paired first,
// then entities of the same kind, then the rest in order. Identical inputs thus never give
// a spurious change, however often a name repeats.
void match_identity(MatchState& state) {
  std::vector<std::string> old_keys, new_keys;
  old_keys.reserve(state.old_entities.size());
  for (const Entity& entity : state.old_entities) old_keys.push_back(full_key(entity));
  std::unordered_set<std::string_view> old_key_seen(old_keys.begin(), old_keys.end());
  new_keys.reserve(state.new_entities.size());
  for (const Entity& entity : state.new_entities) {
    std::string key = full_key(entity);
    // An empty key marks a new entity without any old entity of its full key.
    new_keys.push_back(old_key_seen.count(key) ? std::move(key) : std::string());
  }

  std::vector<std::optional<size_t>> partner_of_new(state.new_entities.size());
  std::vector<bool> old_paired(state.old_entities.size(), false);
  pair_identity_pass(state, old_keys, new_keys, [](const Entity& e) { return std::string_view(e.struct_hash); },
                     partner_of_new, old_paired);
  pair_identity_pass(state, old_keys, new_keys, [](const Entity& e) { return std::string_view(e.kind); },
                     partner_of_new, old_paired);
  pair_identity_pass(state, old_keys, new_keys, [](const Entity&) { return std::string_view(); },
                     partner_of_new, old_paired);

  for (size_t j = 0; j < state.new_entities.size(); ++j) {
    if (!partner_of_new[j]) continue;
    size_t old_index = *partner_of_new[j];
    mark_matched(state, old_index, j);
    if (state.old_entities[old_index].struct_hash != state.new_entities[j].struct_hash) {
      append_match(state, old_index, j, MatchKind::Identity);
    }
  }
}

// --- Stage 2: moves ----------------------------------------------------------------------

// Maps a key of every unmatched old entity to its index; a later entity replaces an earlier
// one with the same key. Then each unmatched new entity, in new order, takes the old entity
// under its key when that one is still free.
template <typename KeyOf>
void match_by_key(MatchState& state, KeyOf key_of, MatchKind kind) {
  std::unordered_map<std::string, size_t> old_by_key;
  for (size_t i = 0; i < state.old_entities.size(); ++i) {
    if (state.old_matched[i]) continue;
    std::optional<std::string> key = key_of(state.old_entities[i]);
    if (key) old_by_key[std::move(*key)] = i;
  }
  if (old_by_key.empty()) return;
  for (size_t j = 0; j < state.new_entities.size(); ++j) {
    if (state.new_matched[j]) continue;
    std::optional<std::string> key = key_of(state.new_entities[j]);
    if (!key) continue;
    auto found = old_by_key.find(*key);
    if (found == old_by_key.end() || state.old_matched[found->second]) continue;
    mark_matched(state, found->second, j);
    append_match(state, found->second, j, kind);
  }
}

std::optional<std::string> place_key_of(const Entity& entity) { return place_key(entity); }

// --- Stage 3: renames by an identical body -----------------------------------------------

// Imports often share a body (the same line in two places) without being the same import,
// and a body only says "renamed" within one kind: a class and a method sharing a stub body
// (`pass`, `raise NotImplementedError`) are not one entity.
std::optional<std::string> renamable_body_key(const Entity& entity) {
  if (entity.kind == "import" || !entity.body_hash) return std::nullopt;
  return entity.kind + '\0' + *entity.body_hash;
}

struct BodyHolders {
  size_t old_index = 0;
  size_t old_count = 0;
  size_t new_count = 0;
};

// A body shared by several removed or several added entities (abstract stubs, empty tests,
// repeated values) does not tell which became which, so only a body held by exactly one
// unmatched old and one unmatched new entity pairs them; the others go on to the name stage.
void match_unique_bodies(MatchState& state) {
  std::unordered_map<std::string, BodyHolders> holders;
  for (size_t i = 0; i < state.old_entities.size(); ++i) {
    if (state.old_matched[i]) continue;
    std::optional<std::string> key = renamable_body_key(state.old_entities[i]);
    if (!key) continue;
    BodyHolders& held = holders[std::move(*key)];
    held.old_index = i;
    ++held.old_count;
  }
  if (holders.empty()) return;
  std::vector<std::optional<std::string>> new_keys(state.new_entities.size());
  for (size_t j = 0; j < state.new_entities.size(); ++j) {
    if (state.new_matched[j]) continue;
    new_keys[j] = renamable_body_key(state.new_entities[j]);
    if (!new_keys[j]) continue;
    auto found = holders.find(*new_keys[j]);
    if (found != holders.end()) ++found->second.new_count;
  }
  for (size_t j = 0; j < state.new_entities.size(); ++j) {
    if (!new_keys[j]) continue;
    auto found = holders.find(*new_keys[j]);
    if (found == holders.end()) continue;
    const BodyHolders& held = found->second;
    if (held.old_count != 1 || held.new_count != 1) continue;
    mark_matched(state, held.old_index, j);
    append_match(state, held.old_index, j, MatchKind::Renamed);
  }
}

// --- Stage 4: renames by similar name ----------------------------------------------------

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

// 2 x equal / total < threshold - margin, in integers: this runs for every pair of a group, and
// a division per pair cost more than the rest of the cheap bounds together.
bool ratio_bound_below_threshold(size_t equal_chars, size_t total_chars) {
  constexpr uint64_t kScale = 1000000;
  constexpr auto kScaledThreshold =
      static_cast<uint64_t>((kMinNameSimilarity - kBoundMargin) * kScale + 0.5);
  return 2 * kScale * static_cast<uint64_t>(equal_chars) <
         kScaledThreshold * static_cast<uint64_t>(total_chars);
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

// Everything stage 4 needs about one unmatched old entity, built once for its whole row.
struct OldName {
  const std::string* name;
  std::vector<uint32_t> chars;
  CharSignature signature;
  LcsPattern pattern;
};

// The ratio as char_similarity_ratio rounds it, for `equal` equal characters. Rounding is
// monotonic, so a bound on the equal characters gives a bound on the rounded ratio.
float rounded_ratio(size_t equal, size_t total) {
  return 2.0f * static_cast<float>(equal) / static_cast<float>(total);
}

// An upper bound of the score of a pair of the same kind, file and parent, or nothing when it
// cannot reach the threshold. Cheap exact bounds go first; the ratio's diff is left for later.
std::optional<Candidate> bound_names(const OldName& old_name, const std::string& new_name,
                                     const std::vector<uint32_t>& new_chars,
                                     const CharSignature& new_signature,
                                     std::vector<uint64_t>& row) {
  if (*old_name.name == new_name) return Candidate{1.0f, 0, 0, true};
  if (old_name.name->empty() || new_name.empty()) return std::nullopt;
  size_t total = old_name.chars.size() + new_chars.size();
  size_t equal_bound = std::min(old_name.chars.size(), new_chars.size());
  if (ratio_bound_below_threshold(equal_bound, total)) return std::nullopt;
  equal_bound = std::min(equal_bound, shared_chars_bound(old_name.signature, new_signature));
  if (ratio_bound_below_threshold(equal_bound, total)) return std::nullopt;
  if (old_name.pattern.built && new_chars.size() <= kMaxBoundedNameLength) {
    equal_bound = lcs_length(old_name.pattern, new_chars, row);
    if (ratio_bound_below_threshold(equal_bound, total)) return std::nullopt;
  }
  return Candidate{rounded_ratio(equal_bound, total), 0, 0, false};
}

// An unmatched new entity as the candidate loop reads it, kept together so that the many
// pairs rejected by length or signature touch nothing else.
struct NewName {
  size_t length;
  CharSignature signature;
  size_t index;
};

// The new names of one group whose length lets them reach the threshold with a name of
// `length` characters, or share its length (and so may equal it). The group is sorted by
// length; the length bound rises up to `length` and falls after it, so they lie together.
std::pair<size_t, size_t> length_window(const std::vector<NewName>& group, size_t length) {
  auto first = std::partition_point(group.begin(), group.end(), [&](const NewName& other) {
    return other.length < length && ratio_bound_below_threshold(other.length, other.length + length);
  });
  auto last = std::partition_point(first, group.end(), [&](const NewName& other) {
    return other.length <= length || !ratio_bound_below_threshold(length, other.length + length);
  });
  return {static_cast<size_t>(first - group.begin()), static_cast<size_t>(last - group.begin())};
}

// Candidates with their bounds; only pairs that agree on kind, file and parent are visited,
// through a group of the unmatched new entities, and within it only the lengths that fit.
std::vector<Candidate> collect_name_candidates(const MatchState& state) {
  std::unordered_map<std::string, std::vector<NewName>> new_groups;
  std::vector<std::vector<uint32_t>> new_chars(state.new_entities.size());
  for (size_t j = 0; j < state.new_entities.size(); ++j) {
    if (state.new_matched[j]) continue;
    new_chars[j] = name_chars(state.new_entities[j].name);
    new_groups[similarity_group_key(state.new_entities[j])].push_back(
        {new_chars[j].size(), char_signature(new_chars[j]), j});
  }
  std::vector<Candidate> candidates;
  if (new_groups.empty()) return candidates;
  for (auto& [key, group] : new_groups) {
    std::stable_sort(group.begin(), group.end(), [](const NewName& a, const NewName& b) {
      return a.length < b.length;
    });
  }
  std::vector<uint64_t> row;
  for (size_t i = 0; i < state.old_entities.size(); ++i) {
    if (state.old_matched[i]) continue;
    auto group = new_groups.find(similarity_group_key(state.old_entities[i]));
    if (group == new_groups.end()) continue;
    OldName old_name{&state.old_entities[i].name, name_chars(state.old_entities[i].name), {}, {}};
    old_name.signature = char_signature(old_name.chars);
    old_name.pattern = build_lcs_pattern(old_name.chars);
    auto [first, last] = length_window(group->second, old_name.chars.size());
    for (size_t k = first; k < last; ++k) {
      const NewName& new_name = group->second[k];
      std::optional<Candidate> bound =
          bound_names(old_name, state.new_entities[new_name.index].name, new_chars[new_name.index],
                      new_name.signature, row);
      if (!bound) continue;
      bound->old_index = static_cast<uint32_t>(i);
      bound->new_index = static_cast<uint32_t>(new_name.index);
      candidates.push_back(*bound);
    }
  }
  return candidates;
}

// Highest score first; equal scores keep generation order (old outer, new inner). The order
// is total over pairs, whether a score is exact or a bound.
bool ranks_before(const Candidate& a, const Candidate& b) {
  if (a.score != b.score) return a.score > b.score;
  if (a.old_index != b.old_index) return a.old_index < b.old_index;
  return a.new_index < b.new_index;
}

// Pairs greedily in the order of the real scores without computing most of them. A pair comes
// off the queue under its bound; only then, and only while both its entities are still free,
// is its real ratio computed and the pair queued again under it. When a pair with a real score
// reaches the top, every pair still queued ranks after it under a bound at least as high as
// its real score, so none of them could have ranked before it: the pairing is the one that
// sorting every pair by its real score would give. Renaming thousands of entities no longer
// costs a diff for each of the many pairs that clear the bound but are never chosen.
void match_similar_names(MatchState& state) {
  const auto ranks_after = [](const Candidate& a, const Candidate& b) { return ranks_before(b, a); };
  std::vector<Candidate> queue = collect_name_candidates(state);
  std::make_heap(queue.begin(), queue.end(), ranks_after);
  while (!queue.empty()) {
    std::pop_heap(queue.begin(), queue.end(), ranks_after);
    Candidate candidate = queue.back();
    queue.pop_back();
    if (state.old_matched[candidate.old_index] || state.new_matched[candidate.new_index]) {
      continue;
    }
    if (!candidate.exact) {
      float ratio = char_similarity_ratio(state.old_entities[candidate.old_index].name,
                                          state.new_entities[candidate.new_index].name);
      if (static_cast<double>(ratio) < kMinNameSimilarity) continue;
      queue.push_back({ratio, candidate.old_index, candidate.new_index, true});
      std::push_heap(queue.begin(), queue.end(), ranks_after);
      continue;
    }
    mark_matched(state, candidate.old_index, candidate.new_index);
    append_match(state, candidate.old_index, candidate.new_index, MatchKind::Renamed);
  }
}

// --- Stages 5 and 6: what is left --------------------------------------------------------

void append_unmatched(MatchState& state) {
  for (size_t i = 0; i < state.old_entities.size(); ++i) {
    if (!state.old_matched[i]) {
      state.matches.push_back({state.old_entities[i], std::nullopt, MatchKind::Removed});
    }
  }
  for (size_t j = 0; j < state.new_entities.size(); ++j) {
    if (!state.new_matched[j]) {
      state.matches.push_back({std::nullopt, state.new_entities[j], MatchKind::Added});
    }
  }
}

}  // namespace

std::vector<EntityMatch> match_entities(const std::vector<Entity>& old_entities,
                                        const std::vector<Entity>& new_entities) {
  MatchState state{old_entities, new_entities,
                   std::vector<bool>(old_entities.size(), false),
                   std::vector<bool>(new_entities.size(), false), {}};
  match_identity(state);
  match_by_key(state, place_key_of, MatchKind::Moved);
  match_unique_bodies(state);
  match_similar_names(state);
  append_unmatched(state);
  return std::move(state.matches);
}
