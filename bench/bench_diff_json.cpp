// Times diff_json's and index_json's C++ work on a generated lockfile-shaped pair of a given
// size; optionally writes both compact output documents so runs can be compared byte for byte.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>

#include "documents/json_index.h"
#include "analysis/classifier.h"
#include "analysis/matcher.h"
#include "drivers/diff.h"
#include "index/index.h"
#include "index/entity.h"
#include "output/output.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Processor time of this process: steadier than the wall clock on a shared machine.
double cpu_ms() { return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// A package-lock-like document of about `bytes` bytes; version 1 bumps every ninth package,
// drops every 97th and adds a dependency to every 31st.
std::string lockfile(size_t bytes, int version) {
  std::string text = "{\n  \"name\": \"generated\",\n  \"version\": \"1.0.0\",\n  \"lockfileVersion\": 3,\n"
                     "  \"requires\": true,\n  \"packages\": {\n";
  bool first = true;
  for (size_t p = 0; text.size() < bytes; ++p) {
    if (version && p % 97 == 5) continue;
    std::string name = "node_modules/pkg-" + std::to_string(p);
    int minor = static_cast<int>(p % 13) + (version && p % 9 == 0 ? 1 : 0);
    std::string semver = std::to_string(p % 7) + "." + std::to_string(minor) + ".3";
    if (!first) text += ",\n";
    first = false;
    text += "    \"" + name + "\": {\n";
    text += "      \"version\": \"" + semver + "\",\n";
    text += "      \"resolved\": \"https://example.invalid/pkg-" + std::to_string(p) + "/-/pkg-" +
            std::to_string(p) + "-" + semver + ".tgz\",\n";
    text += "      \"integrity\": \"sha512-" + std::to_string(p * 2654435761u % 1000000007u) +
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+/==\",\n";
    if (p % 3 == 0) text += "      \"dev\": true,\n";
    text += "      \"license\": \"MIT\",\n      \"dependencies\": {\n";
    int deps = static_cast<int>(p % 4) + (version && p % 31 == 0 ? 1 : 0);
    for (int d = 0; d < deps; ++d) {
      text += "        \"pkg-" + std::to_string((p * 7 + d * 13) % 5000) + "\": \"^" +
              std::to_string(d) + ".0.0\"" + (d + 1 < deps ? ",\n" : "\n");
    }
    text += "      },\n      \"engines\": {\n        \"node\": \">=12\"\n      }\n    }";
  }
  text += "\n  }\n}\n";
  return text;
}

}  // namespace

std::string read_all(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// bench_diff_json [MB] [diff|index|both|phases|index-entities] [output prefix] [old file] [new file]
int main(int argc, char** argv) {
  size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10;
  std::string mode = argc > 2 ? argv[2] : "both";
  std::string prefix = argc > 3 ? argv[3] : "";
  std::string old_text = argc > 5 ? read_all(argv[4]) : lockfile(megabytes << 20, 0);
  std::string new_text = argc > 5 ? read_all(argv[5]) : lockfile(megabytes << 20, 1);
  if (mode == "diff" || mode == "both") {
    Clock::time_point start = Clock::now();
    double cpu_start = cpu_ms();
    // The driver takes the texts over, as the module hands them on; index mode reads the old
    // text afterwards, so it gets a copy then.
    Result<DiffResult> result = mode == "both" ? compute_json_diff(old_text, new_text)
                                               : compute_json_diff(std::move(old_text), std::move(new_text));
    if (!result) {
      std::fprintf(stderr, "%s\n", result.error().c_str());
      return 1;
    }
    double diff_ms = ms_since(start), diff_cpu_ms = cpu_ms() - cpu_start;
    std::string json = diff_output_to_json(DiffOutput::from_result(*result, kWithContext, kContextLines));
    std::printf("diff_json %zu MB: %.0f ms diff (%.0f ms CPU), %.0f ms with output, %zu diffs\n",
                megabytes, diff_ms, diff_cpu_ms, ms_since(start), result->diffs.size());
    if (!prefix.empty()) std::ofstream(prefix + ".diff.json") << json;
  }
  if (mode == "phases") {
    // index_json's steps on one side: the compact walk and the result text; and, for
    // comparison, every full entity built instead.
    double cpu_start = cpu_ms();
    Result<JsonEntityList> list = index_json_entities(old_text, "input.json");
    if (!list) return 1;
    double walked = cpu_ms();
    std::string json = json_entities_to_json(*list);
    double written = cpu_ms();
    std::vector<size_t> every(list->order.size());
    for (size_t i = 0; i < every.size(); ++i) every[i] = i;
    std::vector<Entity> entities = build_json_entities(*list, every);
    std::printf("index_json_entities %.0f ms CPU, json_entities_to_json %.0f ms CPU, "
                "build_json_entities %.0f ms CPU, %zu entities\n",
                walked - cpu_start, written - walked, cpu_ms() - written, entities.size());
  }
  if (mode == "index" || mode == "both") {
    // index_json's C++ part: normalise, index, and the result text handed to json.loads.
    Clock::time_point start = Clock::now();
    double cpu_start = cpu_ms();
    std::optional<std::string> normalized = normalize_json_source(old_text);
    Result<JsonEntityList> list = index_json_entities(normalized ? *normalized : old_text, "input.json");
    if (!list) return 1;
    std::string json = json_entities_to_json(*list);
    std::printf("index_json %zu MB: %.0f ms with the result text (%.0f ms CPU), %zu entities\n",
                megabytes, ms_since(start), cpu_ms() - cpu_start, list->order.size());
    if (!prefix.empty()) std::ofstream(prefix + ".index.json") << json;
  }
  if (mode == "index-entities") {
    // The same through full Entity records, as other callers of parse_json_file get them.
    double cpu_start = cpu_ms();
    std::optional<std::string> normalized = normalize_json_source(old_text);
    Result<std::vector<Entity>> entities = parse_json_file(normalized ? *normalized : old_text, "input.json");
    if (!entities) return 1;
    double index_cpu_ms = cpu_ms() - cpu_start;
    std::string json = entities_to_json(*entities);
    std::printf("parse_json_file %zu MB: %.0f ms CPU, %.0f ms CPU with entities_to_json, %zu entities\n",
                megabytes, index_cpu_ms, cpu_ms() - cpu_start, entities->size());
  }
  return 0;
}
