// Times diff_files on real file pairs against its floor, measured in the same run: the bare
// tree-sitter parse of both sides (parse and tree release, nothing else). Prints the ratio per
// pair and where the rest of the time goes, phase by phase, in CPU time best of N.
//
// Usage: bench_file_pairs OLD_DIR NEW_DIR [--runs N] [--save DIR] [--only-diff] [PATH...]
//   Each path names one pair, OLD_DIR/PATH against NEW_DIR/PATH; the default paths are five
//   large modules of mypy and one C header of its runtime, for two mypy releases unpacked in
//   OLD_DIR and NEW_DIR. --save writes every pair's output JSON to DIR, named after the path,
//   so that two builds can be compared byte for byte. --only-diff runs diff_files alone, N
//   times per pair, for a profiler.
#include <tree_sitter/api.h>

#include "analysis/classifier.h"
#include "analysis/matcher.h"
#include "drivers/diff.h"
#include "index_bench.h"
#include "output/output.h"
#include "parser/languages.h"

using namespace index_bench;

namespace {

const char* const kDefaultPairs[] = {
    "mypy/checker.py", "mypy/checkexpr.py", "mypy/semanal.py", "mypy/messages.py",
    "mypy/types.py",   "mypyc/lib-rt/pythoncapi_compat.h",
};

struct Pair {
  std::string name, old_path, new_path, language;
  std::string old_text, new_text;
};

// Best CPU seconds of each part of one pair's work. Every phase but the whole runs on its
// own; `extract` and `index` are the walk and the fingerprints above the parse they repeat.
struct PairTimings {
  double floor = 1e300, whole = 1e300;
  double parse = 1e300, free_trees = 1e300, extract = 1e300, index = 1e300;
  double match = 1e300, enrich = 1e300, output = 1e300;
  size_t diffs = 0, json_bytes = 0;
};

// The floor: tree-sitter's own parse of both sides and the release of both trees.
void parse_both_bare(const Pair& pair, const TSLanguage* grammar, double* parse_seconds,
                     double* free_seconds) {
  for (const std::string* text : {&pair.old_text, &pair.new_text}) {
    TSParser* parser = ts_parser_new();
    ts_parser_set_language(parser, grammar);
    double start = cpu_seconds();
    TSTree* tree =
        ts_parser_parse_string(parser, nullptr, text->data(), static_cast<uint32_t>(text->size()));
    double parsed = cpu_seconds();
    ts_tree_delete(tree);
    double freed = cpu_seconds();
    ts_parser_delete(parser);
    if (parse_seconds) *parse_seconds += parsed - start;
    if (free_seconds) *free_seconds += freed - parsed;
  }
}

std::string diff_files_json(const Pair& pair, size_t* diffs) {
  DiffOptions options;
  options.keep_sources = true;
  Result<DiffResult> result = compute_file_diff(pair.old_path, pair.new_path, options);
  if (!result) {
    std::fprintf(stderr, "%s: %s\n", pair.name.c_str(), result.error().c_str());
    std::exit(1);
  }
  if (diffs) *diffs = result->diffs.size();
  return diff_output_to_json(DiffOutput::from_result(*result, kWithContext, kContextLines));
}

// The drivers' steps, one at a time, on entities and sources prepared outside the clock.
void time_phases(const Pair& pair, PairTimings& t) {
  time_pass(t.extract, [&] {
    (void)parser::treesitter::parse_file(pair.old_text, pair.language, pair.new_path);
    (void)parser::treesitter::parse_file(pair.new_text, pair.language, pair.new_path);
  });
  std::vector<Entity> old_entities, new_entities;
  time_pass(t.index, [&] {
    old_entities = *parse_single_file(pair.old_text, pair.new_path, pair.language);
    new_entities = *parse_single_file(pair.new_text, pair.new_path, pair.language);
  });
  std::vector<EntityDiff> diffs;
  time_pass(t.match, [&] {
    for (const EntityMatch& match : match_entities(old_entities, new_entities)) {
      diffs.push_back(classify(match));
    }
  });
  SourceMap old_sources{{pair.new_path, pair.old_text}}, new_sources{{pair.new_path, pair.new_text}};
  time_pass(t.enrich, [&] {
    (void)match_classify_enrich(old_entities, new_entities, old_sources, new_sources, false);
  });
  DiffResult result;
  result.base_ref = pair.old_path;
  result.head_ref = pair.new_path;
  result.diffs = match_classify_enrich(old_entities, new_entities, old_sources, new_sources, false);
  result.patterns = detect_patterns(result.diffs);
  result.old_sources = std::move(old_sources);
  result.new_sources = std::move(new_sources);
  time_pass(t.output, [&] {
    t.json_bytes = diff_output_to_json(DiffOutput::from_result(result, kWithContext, kContextLines)).size();
  });
}

PairTimings time_pair(const Pair& pair, int runs) {
  const TSLanguage* grammar = *parser::languages::get_language(pair.language);
  PairTimings t;
  for (int run = 0; run < runs; ++run) {
    time_pass(t.floor, [&] { parse_both_bare(pair, grammar, nullptr, nullptr); });
    time_pass(t.whole, [&] { (void)diff_files_json(pair, &t.diffs); });
    double parse = 0, free_trees = 0;
    parse_both_bare(pair, grammar, &parse, &free_trees);
    t.parse = std::min(t.parse, parse);
    t.free_trees = std::min(t.free_trees, free_trees);
    time_phases(pair, t);
  }
  // Each phase measured above includes the ones before it; keep only its own share.
  t.index -= t.extract;
  t.extract -= t.parse + t.free_trees;
  t.enrich -= t.match;
  return t;
}

double percent(double part, double whole) { return 100 * part / whole; }

void print_pair(const Pair& pair, const PairTimings& t) {
  size_t lines = static_cast<size_t>(std::count(pair.new_text.begin(), pair.new_text.end(), '\n'));
  std::printf("%-34s %6zu lines %5zu diffs  floor %7.1f ms  diff_files %7.1f ms  ratio %.2fx\n",
              pair.name.c_str(), lines, t.diffs, 1e3 * t.floor, 1e3 * t.whole, t.whole / t.floor);
  std::printf("  %-32s parse %.0f%%  free trees %.0f%%  walk %.0f%%  fingerprints %.0f%%  "
              "match+classify %.0f%%  details %.0f%%  output %.0f%% (%zu bytes)\n",
              "", percent(t.parse, t.whole), percent(t.free_trees, t.whole),
              percent(t.extract, t.whole), percent(t.index, t.whole), percent(t.match, t.whole),
              percent(t.enrich, t.whole), percent(t.output, t.whole), t.json_bytes);
}

std::string file_name_of(const std::string& relative) {
  std::string name = relative;
  std::replace(name.begin(), name.end(), '/', '_');
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OLD_DIR NEW_DIR [--runs N] [--save DIR] [--only-diff] [PATH...]\n",
                 argv[0]);
    return 2;
  }
  std::string old_dir = argv[1], new_dir = argv[2], save_dir;
  int runs = 3;
  bool only_diff = false;
  std::vector<std::string> relatives;
  for (int i = 3; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--save" && i + 1 < argc) save_dir = argv[++i];
    else if (arg == "--only-diff") only_diff = true;
    else relatives.push_back(arg);
  }
  if (relatives.empty()) relatives.assign(std::begin(kDefaultPairs), std::end(kDefaultPairs));

  double floor_sum = 0, whole_sum = 0;
  for (const std::string& relative : relatives) {
    Pair pair{relative, old_dir + "/" + relative, new_dir + "/" + relative, {}, {}, {}};
    std::optional<std::string> language = detect_lang(path_extension(pair.new_path));
    if (!language || !parser::languages::find_language(*language)) {
      std::fprintf(stderr, "%s: not a source language with a grammar\n", relative.c_str());
      return 1;
    }
    pair.language = *language;
    pair.old_text = index_bench::read_file(pair.old_path);
    pair.new_text = index_bench::read_file(pair.new_path);
    if (!save_dir.empty()) {
      std::ofstream(save_dir + "/" + file_name_of(relative) + ".json", std::ios::binary)
          << diff_files_json(pair, nullptr);
    }
    if (only_diff) {
      for (int run = 0; run < runs; ++run) (void)diff_files_json(pair, nullptr);
      continue;
    }
    PairTimings t = time_pair(pair, runs);
    print_pair(pair, t);
    floor_sum += t.floor;
    whole_sum += t.whole;
  }
  std::printf("all pairs: floor %.1f ms, diff_files %.1f ms, ratio %.2fx (CPU time, best of %d)\n",
              1e3 * floor_sum, 1e3 * whole_sum, whole_sum / floor_sum, runs);
  return 0;
}
