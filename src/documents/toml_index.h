// TOML documents as entities: one per key of every table, table headers included.
#pragma once

#include <string_view>
#include <vector>

#include "base/result.h"
#include "index/entity.h"

// Fails with "TOML parse error: {}" when the text is not TOML.
Result<std::vector<Entity>> parse_toml_file(std::string_view text, std::string_view path);
