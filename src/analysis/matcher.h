// Pairs old and new entities: identity, moves, renames, removals and additions.
#pragma once

#include <optional>
#include <vector>

#include "index/entity.h"

enum class MatchKind { Identity, Moved, Renamed, Added, Removed };

struct EntityMatch {
  std::optional<Entity> old_entity;
  std::optional<Entity> new_entity;
  MatchKind match_kind = MatchKind::Identity;
};

std::vector<EntityMatch> match_entities(const std::vector<Entity>& old_entities,
                                        const std::vector<Entity>& new_entities);
// The same matches with the entities moved into them rather than copied; both lists are left
// empty.
std::vector<EntityMatch> match_entities(std::vector<Entity>&& old_entities,
                                        std::vector<Entity>&& new_entities);
