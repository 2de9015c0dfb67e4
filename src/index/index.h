// Single-file indexing: the text of one file becomes its list of entities.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "index/entity.h"
#include "base/result.h"
#include "base/text.h"

// `language` is a name of the language table ("python", "tsx", ...) or a document format
// ("json"). Source files with syntax errors still give the entities found; only an unknown
// language or a document that cannot be read fails.
Result<std::vector<Entity>> parse_single_file(std::string_view text, std::string_view path,
                                              std::string_view language);

struct FileVersions {
  std::vector<Entity> old_entities, new_entities;
};

// Both versions of one file, indexed as parse_single_file indexes each. `changes` gives the
// changes that lead the new version from the old one, so that one version's parse can reuse
// the other's syntax tree; it is not called when there is no tree to reuse.
Result<FileVersions> parse_file_versions(
    std::string_view old_text, std::string_view new_text,
    const std::function<std::vector<TextChange>()>& changes, std::string_view path,
    std::string_view language);
// The same with the changes already known.
Result<FileVersions> parse_file_versions(std::string_view old_text, std::string_view new_text,
                                         const std::vector<TextChange>& changes,
                                         std::string_view path, std::string_view language);
