// The similar-name stage of the matcher: renames whose names are alike though not equal.
#pragma once

#include "analysis/match_state.h"

namespace matching {

// Pairs the free entities of each (kind, file, parent) group whose names reach the similarity
// threshold, best pairs first, and appends them as renames.
void match_similar_names(MatchState& state);

}  // namespace matching
