// JSON documents as entities: one per object member and per element of a keyed array.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "index/entity.h"
#include "base/result.h"

// A pretty-printed copy of a minified document (over 80 bytes, fewer than 3 lines), or
// nothing when the text is to be indexed as it is.
std::optional<std::string> normalize_json_source(std::string_view text);

// Fails with "JSON parse error: {}" when the text is not JSON.
Result<std::vector<Entity>> parse_json_file(std::string_view text, std::string_view file);
