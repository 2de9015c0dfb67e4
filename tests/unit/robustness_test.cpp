// Every fixture cut at every line still indexes and diffs against its whole self without a fault.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "drivers/diff.h"
#include "index/index.h"
#include "output/output.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps carriage returns, so every cut falls on the same bytes the parser later sees.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Collects every regular file under the diff fixture tree except the expected.json files, which
// hold results rather than sources to parse.
std::vector<fs::path> fixtures() {
  std::vector<fs::path> paths;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(QUARN_TEST_DATA_DIR) / "diff")) {
    if (entry.is_regular_file() && entry.path().filename() != "expected.json") {
      paths.push_back(entry.path());
    }
  }
  return paths;
}

TEST(Robustness, TruncatedFixturesIndexAndDiff) {
  std::vector<fs::path> paths = fixtures();
  // Without this check, an empty fixture list would let the loop pass without testing anything.
  ASSERT_FALSE(paths.empty());
  for (const fs::path& path : paths) {
    // Each fixture is expected to have an extension: substr(1) drops its leading dot, so "a.rs"
    // gives "rs" for detect_lang.
    std::string extension = path.extension().string().substr(1);
    std::optional<std::string> language = detect_lang(extension);
    ASSERT_TRUE(language) << path;
    std::string whole = read_all(path);
    Result<std::vector<Entity>> whole_entities = parse_single_file(whole, "f", *language);
    ASSERT_TRUE(whole_entities) << path;
    SourceMap whole_sources{{"f", whole}};
    // Each cut ends just after a newline, so the prefixes grow one whole line at a time: for
    // "a\nb\n" the cuts are 1 and 3, giving "a\n" and then the whole text.
    for (size_t cut = whole.find('\n'); cut != std::string::npos; cut = whole.find('\n', cut + 1)) {
      std::string prefix = whole.substr(0, cut + 1);
      Result<std::vector<Entity>> entities = parse_single_file(prefix, "f", *language);
      if (!entities) continue;  // a cut JSON document is not JSON: a clean error is the answer
      SourceMap prefix_sources{{"f", prefix}};
      DiffResult result;
      // The prefix is the old version and the whole file the new one, so each run diffs a file
      // against the lines it gained.
      result.diffs = match_classify_enrich(*entities, *whole_entities, prefix_sources,
                                           whole_sources, false);
      result.patterns = detect_patterns(result.diffs);
      result.old_sources = prefix_sources;
      result.new_sources = whole_sources;
      // Only a non-empty result is checked: the test asks that the whole path from parsing through
      // JSON output completes, not what it reports.
      std::string json = diff_output_to_json(DiffOutput::from_result(result, true, 3));
      EXPECT_FALSE(json.empty()) << path << " cut at byte " << cut;
    }
  }
}

}  // namespace
