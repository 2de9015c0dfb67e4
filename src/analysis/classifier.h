// Turns one entity match into a classified diff with its breaking flag.
#pragma once

#include "analysis/diff_json.h"
#include "analysis/matcher.h"

EntityDiff classify(const EntityMatch& match);
