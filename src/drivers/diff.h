// The diff drivers: two files, two JSON texts, two git revisions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/diff_json.h"
#include "base/result.h"

struct DiffOptions {
  bool verbose = false;       // diagnostic lines on standard error
  bool keep_sources = false;  // keep full texts in the result for snippet contexts
};

// Output settings shared by every diff entry point.
constexpr bool kWithContext = true;
constexpr size_t kContextLines = 3;

// The extension of a path's file name (its last component, trailing separators aside): the
// text after its last "."; empty when the name has no dot, when its only dot is its first
// character, or when the extension is not valid UTF-8.
std::string_view path_extension(std::string_view path);

// Language of a file-name extension (without the dot): the document languages first, then
// the source-language registry.
std::optional<std::string> detect_lang(std::string_view extension);

// Reads a whole file; fails with the system's error text.
Result<std::string> read_file(const std::string& path);

std::vector<EntityDiff> match_classify_enrich(const std::vector<Entity>& old_entities,
                                              const std::vector<Entity>& new_entities,
                                              const SourceMap& old_sources,
                                              const SourceMap& new_sources, bool verbose);
// The same diffs for entities kept in several lists per side (one per file side, in order),
// taken over (and left empty) rather than copied, and enriched on `threads` threads (1: the
// caller's own, no thread started).
std::vector<EntityDiff> match_classify_enrich(std::vector<std::vector<Entity>>&& old_lists,
                                              std::vector<std::vector<Entity>>&& new_lists,
                                              const SourceMap& old_sources,
                                              const SourceMap& new_sources, bool verbose,
                                              unsigned threads);

Result<DiffResult> compute_file_diff(std::string_view old_path, std::string_view new_path,
                                     const DiffOptions& options);

// Compares two JSON texts as two versions of one file "doc.json". The texts are taken over as
// the result's sources.
Result<DiffResult> compute_json_diff(std::string old_text, std::string new_text);

// Compares every file changed between two revisions of a git repository, on the caller's
// thread: compute_repository_diff's pipeline with the files listed by changed_files.
Result<DiffResult> compute_diff(std::string_view repo, std::string_view base_ref,
                                std::string_view head_ref, const DiffOptions& options);
