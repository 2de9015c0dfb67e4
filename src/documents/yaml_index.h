// YAML documents as entities: one per key of every mapping below the top-level mapping.
#pragma once

#include <string_view>
#include <vector>

#include "base/result.h"
#include "index/entity.h"

// Fails with "YAML parse error: {}" when the text is not one YAML document.
Result<std::vector<Entity>> parse_yaml_file(std::string_view text, std::string_view path);
