// Turns one entity match into a classified diff with its breaking flag.
#pragma once

#include "diff_json.h"
#include "matcher.h"

EntityDiff classify(const EntityMatch& match);
