// Times diff_files on real file pairs against its floor, measured in the same run: the bare
// tree-sitter parse of both sides (parse and tree release, nothing else). Prints the ratio per
// pair and where diff_files' time goes, phase by phase, in CPU time best of N.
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
#include "analysis/text_diff.h"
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
// own, the way diff_files runs it: the changed lines, the parse of the new side and the reparse
// of the old one, the extractor's walk, the trees' release, then the rest of the entities
// (fingerprints, signatures, markers), matching, change details and output.
struct PairTimings {
  double floor = 1e300, whole = 1e300;
  double changes = 1e300, parse = 1e300, walk = 1e300, free_trees = 1e300, entities = 1e300;
  double match = 1e300, details = 1e300, output = 1e300;
  size_t diffs = 0, json_bytes = 0;
};

// The floor: tree-sitter's own parse of both sides and the release of both trees.
void parse_both_bare(const Pair& pair, const TSLanguage* grammar) {
  for (const std::string* text : {&pair.old_text, &pair.new_text}) {
    TSParser* parser = ts_parser_new();
    ts_parser_set_language(parser, grammar);
    TSTree* tree =
        ts_parser_parse_string(parser, nullptr, text->data(), static_cast<uint32_t>(text->size()));
    ts_tree_delete(tree);
    ts_parser_delete(parser);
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

void time_trees(const Pair& pair, const std::vector<TextChange>& changes, PairTimings& t) {
  namespace ts = parser::treesitter;
  double start = cpu_seconds();
  // As diff_files runs it: the new side from nothing, the old side from the new side's tree.
  std::vector<TextChange> changes_back = changes;
  for (TextChange& change : changes_back) {
    std::swap(change.old_start, change.new_start);
    std::swap(change.old_end, change.new_end);
  }
  Result<ts::TreePtr> new_tree = ts::parse_tree(pair.new_text, pair.language, pair.new_path);
  Result<ts::TreePtr> old_tree = ts::reparse_tree(new_tree->get(), pair.new_text, pair.old_text,
                                                  changes_back, pair.language, pair.new_path);
  double parsed = cpu_seconds();
  (void)ts::extract_symbols(old_tree->get(), pair.old_text, pair.language);
  (void)ts::extract_symbols(new_tree->get(), pair.new_text, pair.language);
  double walked = cpu_seconds();
  old_tree->reset();
  new_tree->reset();
  double freed = cpu_seconds();
  t.parse = std::min(t.parse, parsed - start);
  t.walk = std::min(t.walk, walked - parsed);
  t.free_trees = std::min(t.free_trees, freed - walked);
}

// The drivers' steps, one at a time, on inputs prepared outside the clock.
void time_phases(const Pair& pair, PairTimings& t) {
  std::vector<TextChange> changes;
  time_pass(t.changes, [&] { changes = changed_line_stretches(pair.old_text, pair.new_text); });
  time_trees(pair, changes, t);
  FileVersions versions;
  time_pass(t.entities, [&] {
    versions = *parse_file_versions(pair.old_text, pair.new_text, changes, pair.new_path,
                                    pair.language);
  });
  std::vector<EntityDiff> diffs;
  time_pass(t.match, [&] {
    for (const EntityMatch& match : match_entities(versions.old_entities, versions.new_entities)) {
      diffs.push_back(classify(match));
    }
  });
  SourceMap old_sources{{pair.new_path, pair.old_text}}, new_sources{{pair.new_path, pair.new_text}};
  DiffResult result;
  time_pass(t.details, [&] {
    result.diffs = match_classify_enrich(versions.old_entities, versions.new_entities, old_sources,
                                         new_sources, false);
  });
  result.base_ref = pair.old_path;
  result.head_ref = pair.new_path;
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
    time_pass(t.floor, [&] { parse_both_bare(pair, grammar); });
    time_pass(t.whole, [&] { (void)diff_files_json(pair, &t.diffs); });
    time_phases(pair, t);
  }
  // Each phase measured above includes the ones before it; keep only its own share.
  t.entities -= t.parse + t.walk + t.free_trees;
  t.details -= t.match;
  return t;
}

double percent(double part, double whole) { return 100 * part / whole; }

void print_pair(const Pair& pair, const PairTimings& t) {
  size_t lines = static_cast<size_t>(std::count(pair.new_text.begin(), pair.new_text.end(), '\n'));
  std::printf("%-34s %6zu lines %5zu diffs  floor %7.1f ms  diff_files %7.1f ms  ratio %.2fx\n",
              pair.name.c_str(), lines, t.diffs, 1e3 * t.floor, 1e3 * t.whole, t.whole / t.floor);
  std::printf("    changed lines %.0f%%  parse %.0f%%  walk %.0f%%  free trees %.0f%%  entities %.0f%%  "
              "match+classify %.0f%%  details %.0f%%  output %.0f%% (%zu bytes)\n",
              percent(t.changes, t.whole), percent(t.parse, t.whole), percent(t.walk, t.whole),
              percent(t.free_trees, t.whole), percent(t.entities, t.whole),
              percent(t.match, t.whole), percent(t.details, t.whole), percent(t.output, t.whole),
              t.json_bytes);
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
