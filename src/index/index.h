// Single-file indexing: the text of one file becomes its list of entities.
#pragma once

#include <string_view>
#include <vector>

#include "index/entity.h"
#include "base/result.h"

// `language` is a name of the language table ("python", "tsx", ...) or a document format
// ("json"). Source files with syntax errors still give the entities found; only an unknown
// language or a document that cannot be read fails.
Result<std::vector<Entity>> parse_single_file(std::string_view text, std::string_view path,
                                              std::string_view language);
