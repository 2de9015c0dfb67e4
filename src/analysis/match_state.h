// The matcher's working state, shared by the stages that pair old and new entities: both
// sides' entities, which of them are paired, and the matches so far.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/matcher.h"

namespace matching {

// One match by the positions of its sides; kNoSide where a side is absent. The entities are
// copied or moved into the matches only at the end, once, so that the stages never hold a
// second copy of a large range's entities.
constexpr size_t kNoSide = SIZE_MAX;

struct PairedPositions {
  size_t old_index = kNoSide;
  size_t new_index = kNoSide;
  MatchKind kind = MatchKind::Identity;
};

// The entities of one side read in place, from one list or from the lists of each file in
// turn: a large range's entities are then never copied into one list, which would hold all of
// them twice for a moment.
class EntityList {
 public:
  explicit EntityList(const std::vector<Entity>& entities) {
    entities_.reserve(entities.size());
    for (const Entity& entity : entities) entities_.push_back(&entity);
  }
  explicit EntityList(const std::vector<std::vector<Entity>>& lists) {
    size_t count = 0;
    for (const std::vector<Entity>& list : lists) count += list.size();
    entities_.reserve(count);
    for (const std::vector<Entity>& list : lists) {
      for (const Entity& entity : list) entities_.push_back(&entity);
    }
  }

  const Entity& operator[](size_t i) const { return *entities_[i]; }
  size_t size() const { return entities_.size(); }
  // Only for moving the entities into the matches once matching is done.
  Entity& owned(size_t i) const { return const_cast<Entity&>(*entities_[i]); }

 private:
  std::vector<const Entity*> entities_;
};

struct MatchState {
  const EntityList& old_entities;
  const EntityList& new_entities;
  std::vector<bool> old_matched;
  std::vector<bool> new_matched;
  std::vector<PairedPositions> matches;
};

inline void mark_matched(MatchState& state, size_t old_index, size_t new_index) {
  state.old_matched[old_index] = true;
  state.new_matched[new_index] = true;
}

inline void append_match(MatchState& state, size_t old_index, size_t new_index, MatchKind kind) {
  state.matches.push_back({old_index, new_index, kind});
}

// Keys are length-prefixed so that no choice of names, files or parents can make two
// different tuples spell the same key.
inline void append_key_part(std::string& key, std::string_view part) {
  key += std::to_string(part.size());
  key.push_back(':');
  key.append(part);
}

inline void append_optional_key_part(std::string& key, const std::optional<std::string>& part) {
  if (part) {
    append_key_part(key, *part);
  } else {
    key.push_back('-');  // an absent parent is a value of its own, unlike the empty one
  }
}

}  // namespace matching
