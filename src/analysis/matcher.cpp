// Pairs old and new entities in stages: identity, moves, body renames, similar-name renames,
// then removals and additions.
#include "analysis/matcher.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "analysis/match_state.h"
#include "analysis/similar_names.h"

using namespace matching;

namespace {

std::string place_key(const Entity& entity) {
  std::string key;
  append_optional_key_part(key, entity.parent);
  append_key_part(key, entity.name);
  return key;
}

// --- Stage 1: identity -------------------------------------------------------------------

// The full key of an entity (file, parent, name) read in place: a large range has tens of
// thousands of entities, and spelling each key out as a string cost more than the pairing.
struct FullKey {
  std::string_view file;
  std::optional<std::string_view> parent;  // an absent parent differs from the empty one
  std::string_view name;

  bool operator==(const FullKey&) const = default;
};

FullKey full_key_of(const Entity& entity) {
  FullKey key{entity.file, std::nullopt, entity.name};
  if (entity.parent) key.parent = *entity.parent;
  return key;
}

uint64_t mix_hash(uint64_t seed, uint64_t value) {
  return (seed ^ value) * 0x9E3779B97F4A7C15ull + (seed >> 29);
}

struct FullKeyHash {
  size_t operator()(const FullKey& key) const {
    std::hash<std::string_view> hash;
    uint64_t h = mix_hash(hash(key.file), hash(key.name));
    return static_cast<size_t>(key.parent ? mix_hash(h, hash(*key.parent)) : mix_hash(h, 1));
  }
};

// A full key by its number, with the text of one pass's refinement.
using RefinedKey = std::pair<uint32_t, std::string_view>;

struct RefinedKeyHash {
  size_t operator()(const RefinedKey& key) const {
    return static_cast<size_t>(mix_hash(key.first, std::hash<std::string_view>()(key.second)));
  }
};

// A number for each distinct full key; kNoKey marks a new entity without any old entity of
// its full key.
constexpr uint32_t kNoKey = UINT32_MAX;

struct NumberedKeys {
  std::vector<uint32_t> old_keys, new_keys;
};

NumberedKeys number_full_keys(const MatchState& state) {
  NumberedKeys keys;
  std::unordered_map<FullKey, uint32_t, FullKeyHash> numbers;
  numbers.reserve(state.old_entities.size());
  keys.old_keys.reserve(state.old_entities.size());
  for (size_t i = 0; i < state.old_entities.size(); ++i) {
    auto [found, added] = numbers.try_emplace(full_key_of(state.old_entities[i]),
                                              static_cast<uint32_t>(numbers.size()));
    keys.old_keys.push_back(found->second);
  }
  keys.new_keys.reserve(state.new_entities.size());
  for (size_t j = 0; j < state.new_entities.size(); ++j) {
    auto found = numbers.find(full_key_of(state.new_entities[j]));
    keys.new_keys.push_back(found == numbers.end() ? kNoKey : found->second);
  }
  return keys;
}

// Old indices waiting for a partner under one key, taken first come first served: a list
// threaded through `next_of`, so that a key costs no list of its own.
struct WaitingOlds {
  size_t first = kNoSide;  // the next old entity to hand out
  size_t last = kNoSide;
};

// Each unpaired new entity, in new order, takes the first unpaired old entity with the same
// full key and the same `refine` text. Pairs are recorded in `partner_of_new`.
template <typename Refine>
void pair_identity_pass(const MatchState& state, const NumberedKeys& keys, Refine refine,
                        std::vector<std::optional<size_t>>& partner_of_new,
                        std::vector<bool>& old_paired) {
  std::unordered_map<RefinedKey, WaitingOlds, RefinedKeyHash> waiting;
  waiting.reserve(state.old_entities.size());
  std::vector<size_t> next_of(state.old_entities.size(), kNoSide);
  for (size_t i = 0; i < state.old_entities.size(); ++i) {
    if (old_paired[i]) continue;
    WaitingOlds& olds = waiting[{keys.old_keys[i], refine(state.old_entities[i])}];
    if (olds.last == kNoSide) {
      olds.first = i;
    } else {
      next_of[olds.last] = i;
    }
    olds.last = i;
  }
  if (waiting.empty()) return;
  for (size_t j = 0; j < state.new_entities.size(); ++j) {
    if (partner_of_new[j] || keys.new_keys[j] == kNoKey) continue;
    auto found = waiting.find({keys.new_keys[j], refine(state.new_entities[j])});
    if (found == waiting.end() || found->second.first == kNoSide) continue;
    size_t old_index = found->second.first;
    found->second.first = next_of[old_index];
    partner_of_new[j] = old_index;
    old_paired[old_index] = true;
  }
}

// Same-named entities are common (a struct and its impl, a getter and its setter, a
// prototype and its definition), so within one full key the unchanged twins are paired first,
// then entities of the same kind, then the rest in order. Identical inputs thus never give
// a spurious change, however often a name repeats.
void match_identity(MatchState& state) {
  NumberedKeys keys = number_full_keys(state);
  std::vector<std::optional<size_t>> partner_of_new(state.new_entities.size());
  std::vector<bool> old_paired(state.old_entities.size(), false);
  pair_identity_pass(state, keys, [](const Entity& e) { return std::string_view(e.struct_hash); },
                     partner_of_new, old_paired);
  pair_identity_pass(state, keys, [](const Entity& e) { return std::string_view(e.kind); },
                     partner_of_new, old_paired);
  pair_identity_pass(state, keys, [](const Entity&) { return std::string_view(); },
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

// --- Stages 5 and 6: what is left --------------------------------------------------------

void append_unmatched(MatchState& state) {
  for (size_t i = 0; i < state.old_entities.size(); ++i) {
    if (!state.old_matched[i]) {
      state.matches.push_back({i, kNoSide, MatchKind::Removed});
    }
  }
  for (size_t j = 0; j < state.new_entities.size(); ++j) {
    if (!state.new_matched[j]) {
      state.matches.push_back({kNoSide, j, MatchKind::Added});
    }
  }
}

std::vector<PairedPositions> pair_positions(const EntityList& old_entities,
                                            const EntityList& new_entities) {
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

// The matches with their entities, copied (where the takers give const entities) or moved
// out of the lists: each entity is in one match at most.
template <typename TakeOld, typename TakeNew>
std::vector<EntityMatch> matches_of(const std::vector<PairedPositions>& pairs, TakeOld take_old,
                                    TakeNew take_new) {
  std::vector<EntityMatch> matches;
  matches.reserve(pairs.size());
  for (const PairedPositions& pair : pairs) {
    EntityMatch& match = matches.emplace_back();
    match.match_kind = pair.kind;
    if (pair.old_index != kNoSide) match.old_entity = std::move(take_old(pair.old_index));
    if (pair.new_index != kNoSide) match.new_entity = std::move(take_new(pair.new_index));
  }
  return matches;
}

}  // namespace

namespace {

// A full key with the structure fingerprint: the key of an unchanged twin.
struct TwinKey {
  FullKey key;
  std::string_view struct_hash;

  bool operator==(const TwinKey&) const = default;
};

struct TwinKeyHash {
  size_t operator()(const TwinKey& twin) const {
    return static_cast<size_t>(
        mix_hash(FullKeyHash()(twin.key), std::hash<std::string_view>()(twin.struct_hash)));
  }
};

TwinKey twin_key_of(const Entity& entity) { return {full_key_of(entity), entity.struct_hash}; }

// Keeps the entities not flagged, in order.
void remove_flagged(std::vector<Entity>& entities, const std::vector<bool>& flagged) {
  size_t kept = 0;
  for (size_t i = 0; i < entities.size(); ++i) {
    if (flagged[i]) continue;
    if (kept != i) entities[kept] = std::move(entities[i]);
    ++kept;
  }
  entities.resize(kept);
  entities.shrink_to_fit();
}

}  // namespace

void set_aside_unchanged_twins(std::vector<Entity>& old_entities,
                               std::vector<Entity>& new_entities) {
  if (old_entities.empty() || new_entities.empty()) return;
  std::unordered_map<TwinKey, WaitingOlds, TwinKeyHash> waiting;
  waiting.reserve(old_entities.size());
  std::vector<size_t> next_of(old_entities.size(), kNoSide);
  for (size_t i = 0; i < old_entities.size(); ++i) {
    WaitingOlds& olds = waiting[twin_key_of(old_entities[i])];
    if (olds.last == kNoSide) {
      olds.first = i;
    } else {
      next_of[olds.last] = i;
    }
    olds.last = i;
  }
  std::vector<bool> old_paired(old_entities.size(), false), new_paired(new_entities.size(), false);
  size_t paired = 0;
  for (size_t j = 0; j < new_entities.size(); ++j) {
    auto found = waiting.find(twin_key_of(new_entities[j]));
    if (found == waiting.end() || found->second.first == kNoSide) continue;
    size_t old_index = found->second.first;
    found->second.first = next_of[old_index];
    old_paired[old_index] = true;
    new_paired[j] = true;
    ++paired;
  }
  waiting = {};
  if (paired == 0) return;
  remove_flagged(old_entities, old_paired);
  remove_flagged(new_entities, new_paired);
}

std::vector<EntityMatch> match_entities(const std::vector<Entity>& old_entities,
                                        const std::vector<Entity>& new_entities) {
  EntityList olds(old_entities), news(new_entities);
  return matches_of(
      pair_positions(olds, news), [&](size_t i) -> const Entity& { return old_entities[i]; },
      [&](size_t j) -> const Entity& { return new_entities[j]; });
}

std::vector<EntityMatch> match_entities(std::vector<std::vector<Entity>>&& old_lists,
                                        std::vector<std::vector<Entity>>&& new_lists) {
  std::vector<EntityMatch> matches;
  {
    EntityList olds(old_lists), news(new_lists);
    matches = matches_of(
        pair_positions(olds, news), [&](size_t i) -> Entity& { return olds.owned(i); },
        [&](size_t j) -> Entity& { return news.owned(j); });
  }
  old_lists = {};
  new_lists = {};
  return matches;
}
