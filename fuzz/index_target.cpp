// Fuzz target: single-file indexing of one language (QUARN_FUZZ_LANGUAGE), as the drivers run
// it, with the entity invariants and a second run that must give the same entities.
#include <cstddef>
#include <cstdint>
#include <string>

#include "check.h"
#include "documents/json_index.h"
#include "index/index.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string_view language = QUARN_FUZZ_LANGUAGE;
  // The drivers pretty-print minified JSON before indexing; both forms are fuzzed.
  if (language == "json") {
    if (auto pretty = normalize_json_source(text)) {
      fuzz::require_json(*pretty, "normalised JSON reads back");
      text = std::move(*pretty);
    }
  }
  auto first = parse_single_file(text, "fuzz/input", language);
  auto second = parse_single_file(text, "fuzz/input", language);
  fuzz::require(bool(first) == bool(second), "same outcome on a second run");
  if (!first) {
    fuzz::require(first.error() == second.error(), "same error on a second run", first.error());
    return 0;
  }
  fuzz::require_lines_inside(*first, text);
  std::string json = entities_to_json(*first);
  fuzz::require_json(json, "entity JSON parses");
  fuzz::require(json == entities_to_json(*second), "same entities on a second run");
  return 0;
}
