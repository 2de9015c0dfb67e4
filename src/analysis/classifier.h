// Turns one entity match into a classified diff with its breaking flag.
#pragma once

#include "analysis/diff_json.h"
#include "analysis/matcher.h"

EntityDiff classify(const EntityMatch& match);
// The same diff, the match's entities moved into it.
EntityDiff classify(EntityMatch&& match);
