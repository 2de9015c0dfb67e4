// Fuzz target: the whole file diff pipeline in memory, from indexing both sides to the output
// JSON. The input's first line is a file extension ("py", "json", "vue", ...); the rest is the
// old side and the new side, split at the first line "=====" (without one, the old side is the
// first half of the rest and the new side all of it).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "analysis/diff_json.h"
#include "analysis/text_diff.h"
#include "check.h"
#include "documents/json_index.h"
#include "drivers/diff.h"
#include "index/index.h"
#include "output/output.h"

namespace {

constexpr std::string_view kFile = "fuzz/input";

// Indexes one side as the file driver does; nothing when it cannot be indexed.
std::optional<std::vector<Entity>> index_side(std::string& text, const std::string& language) {
  if (language == "json") {
    if (auto pretty = normalize_json_source(text)) text = std::move(*pretty);
  }
  auto entities = parse_single_file(text, kFile, language);
  if (!entities) return std::nullopt;
  fuzz::require_lines_inside(*entities, text);
  return std::move(*entities);
}

std::string diff_to_json(const std::vector<Entity>& old_entities, const std::vector<Entity>& new_entities,
                         const std::string& old_text, const std::string& new_text, size_t* diff_count) {
  DiffResult result;
  result.base_ref = "old";
  result.head_ref = "new";
  result.old_sources = SourceMap{{std::string(kFile), old_text}};
  result.new_sources = SourceMap{{std::string(kFile), new_text}};
  result.diffs = match_classify_enrich(old_entities, new_entities, *result.old_sources,
                                       *result.new_sources, false);
  result.patterns = detect_patterns(result.diffs);
  *diff_count = result.diffs.size();
  return diff_output_to_json(DiffOutput::from_result(result, kWithContext, kContextLines));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t eol = input.find('\n');
  if (eol == std::string_view::npos || eol > 12) return 0;
  std::optional<std::string> language = detect_lang(input.substr(0, eol));
  if (!language) return 0;
  std::string_view rest = input.substr(eol + 1);
  size_t separator = rest.find("\n=====\n");
  std::string old_text(separator == std::string_view::npos ? rest.substr(0, rest.size() / 2)
                                                           : rest.substr(0, separator + 1));
  std::string new_text(separator == std::string_view::npos ? rest : rest.substr(separator + 7));

  auto old_entities = index_side(old_text, *language);
  auto new_entities = index_side(new_text, *language);
  if (!old_entities || !new_entities) return 0;

  // The new side parsed from the old side's edited tree gives what a parse from nothing gives.
  Result<FileVersions> versions = parse_file_versions(
      old_text, new_text, changed_line_stretches(old_text, new_text), kFile, *language);
  fuzz::require(bool(versions), "both versions index together when each indexes alone");
  fuzz::require(entities_to_json(versions->old_entities) == entities_to_json(*old_entities),
                "old side indexed with its pair as alone");
  fuzz::require(entities_to_json(versions->new_entities) == entities_to_json(*new_entities),
                "new side reparsed from the old tree as from nothing");

  size_t diffs = 0;
  std::string json = diff_to_json(*old_entities, *new_entities, old_text, new_text, &diffs);
  fuzz::require_json(json, "output JSON parses");
  size_t again_diffs = 0;
  fuzz::require(json == diff_to_json(*old_entities, *new_entities, old_text, new_text, &again_diffs),
                "same output on a second run");

  size_t same_diffs = 0;
  diff_to_json(*new_entities, *new_entities, new_text, new_text, &same_diffs);
  fuzz::require(same_diffs == 0, "identical sides give an empty diff");
  return 0;
}
