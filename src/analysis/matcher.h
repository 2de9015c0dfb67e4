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
// Removes from two versions of one file's entities the pairs that matching would pair first and
// report nothing for: an old and a new entity of the same file, parent, name and structure
// fingerprint (each new one, in order, takes the first such old one). Matching what is left,
// with every other file's entities, gives the same matches; a large range then need not hold
// its unchanged entities until every file has been read.
void set_aside_unchanged_twins(std::vector<Entity>& old_entities,
                               std::vector<Entity>& new_entities);

// The same matches for the entities of each side kept in several lists (one per file, say),
// read as one list in turn. The entities are moved into the matches rather than copied, and
// the lists are left empty.
std::vector<EntityMatch> match_entities(std::vector<std::vector<Entity>>&& old_lists,
                                        std::vector<std::vector<Entity>>&& new_lists);
