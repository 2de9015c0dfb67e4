// Times the matcher on thousands of functions renamed with changed bodies in one file, where
// every pair reaches the similar-name stage, against scoring every pair with the full diff;
// then 1,000 / 2,000 / 4,000 renames to show how the stage grows.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "analysis/matcher.h"
#include "analysis/text_diff.h"

namespace {

constexpr size_t kFunctions = 3000;
constexpr size_t kScalingSizes[] = {1000, 2000, 4000};

const char* const kVerbs[] = {"load", "read", "parse", "build", "fetch", "store", "write",
                              "check", "render", "update", "apply", "merge", "split", "encode",
                              "decode", "resolve", "collect", "format", "compute", "validate"};
const char* const kNouns[] = {"user", "config", "record", "session", "token", "request",
                              "response", "header", "payload", "cache", "index", "entry",
                              "buffer", "stream", "message", "account", "profile", "order",
                              "invoice", "report", "schema", "field", "column", "table",
                              "query", "result", "event", "handler", "route", "option"};
const char* const kQualifiers[] = {"", "_async", "_all", "_once", "_safe", "_raw", "_batch",
                                   "_cached", "_strict", "_v2"};

Entity make_function(const std::string& name, const std::string& fingerprint) {
  Entity entity;
  entity.file = "module.py";
  entity.name = name;
  entity.kind = "function";
  entity.struct_hash = "s" + fingerprint;
  entity.body_hash = "b" + fingerprint;
  entity.sig_hash = "g" + fingerprint;
  return entity;
}

struct Workload {
  const char* title;
  std::vector<Entity> old_entities, new_entities;
};

// Realistic names: verb_noun[_qualifier], each renamed by a changed verb or qualifier.
Workload word_names(size_t functions = kFunctions) {
  Workload workload{"word names (verb_noun_qualifier), renamed verb or qualifier", {}, {}};
  std::mt19937 rng(42);
  std::vector<std::string> names;
  for (const char* verb : kVerbs) {
    for (const char* noun : kNouns) {
      for (const char* qualifier : kQualifiers) {
        names.push_back(std::string(verb) + "_" + noun + qualifier);
      }
    }
  }
  std::shuffle(names.begin(), names.end(), rng);
  names.resize(functions);
  for (size_t k = 0; k < names.size(); ++k) {
    std::string renamed = names[k];
    if (k % 2 == 0) {
      renamed = std::string(kVerbs[rng() % std::size(kVerbs)]) + renamed.substr(renamed.find('_'));
    } else {
      renamed += "_new";
    }
    workload.old_entities.push_back(make_function(names[k], "old" + std::to_string(k)));
    workload.new_entities.push_back(make_function(renamed, "new" + std::to_string(k)));
  }
  return workload;
}

// The hard case for any bound: numbered names that all look alike.
Workload numbered_names() {
  Workload workload{"numbered names (handler_0001 -> handle_0001_v2)", {}, {}};
  for (size_t k = 0; k < kFunctions; ++k) {
    char number[16];
    std::snprintf(number, sizeof number, "%04zu", k);
    workload.old_entities.push_back(
        make_function(std::string("handler_") + number, "old" + std::to_string(k)));
    workload.new_entities.push_back(
        make_function(std::string("handle_") + number + "_v2", "new" + std::to_string(k)));
  }
  return workload;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What the similar-name stage costs without bounds: the full character diff for every pair.
double time_all_pairs(const Workload& workload, size_t& accepted) {
  auto start = std::chrono::steady_clock::now();
  accepted = 0;
  for (const Entity& old_entity : workload.old_entities) {
    for (const Entity& new_entity : workload.new_entities) {
      if (static_cast<double>(char_similarity_ratio(old_entity.name, new_entity.name)) >= 0.6) {
        ++accepted;
      }
    }
  }
  return seconds_since(start);
}

void run(const Workload& workload) {
  auto start = std::chrono::steady_clock::now();
  std::vector<EntityMatch> matches = match_entities(workload.old_entities, workload.new_entities);
  double matcher_seconds = seconds_since(start);
  size_t renamed = 0;
  for (const EntityMatch& match : matches) renamed += match.match_kind == MatchKind::Renamed;

  size_t accepted = 0;
  double all_pairs_seconds = time_all_pairs(workload, accepted);
  size_t pairs = workload.old_entities.size() * workload.new_entities.size();
  std::printf("%s\n", workload.title);
  std::printf("  %zu old x %zu new = %zu pairs, %zu pairs reach 0.6\n",
              workload.old_entities.size(), workload.new_entities.size(), pairs, accepted);
  std::printf("  match_entities:            %8.3f s  (%zu renamed, %zu matches)\n",
              matcher_seconds, renamed, matches.size());
  std::printf("  full diff of every pair:   %8.3f s  (scoring alone, no sort or pairing)\n",
              all_pairs_seconds);
}

}  // namespace

// Matcher time alone for growing numbers of renamed functions, with the ratio to the smallest
// size scaled linearly (1.0 is linear growth, 4.0 at 4,000 quadratic).
void run_scaling() {
  double first_seconds = 0;
  for (size_t size : kScalingSizes) {
    Workload workload = word_names(size);
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
      auto start = std::chrono::steady_clock::now();
      std::vector<EntityMatch> matches = match_entities(workload.old_entities, workload.new_entities);
      best = std::min(best, seconds_since(start));
    }
    if (first_seconds == 0) first_seconds = best;
    double linear = first_seconds * static_cast<double>(size) / kScalingSizes[0];
    std::printf("  %5zu renamed: %8.3f s  (%.2fx of linear growth from %zu)\n", size, best,
                best / linear, kScalingSizes[0]);
  }
}

// With "scaling" as the only argument, runs the growth measurement alone.
int main(int argc, char** argv) {
  bool scaling_only = argc == 2 && std::string(argv[1]) == "scaling";
  if (!scaling_only) {
    run(word_names());
    run(numbered_names());
  }
  std::printf("mass renames (word names)\n");
  run_scaling();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak resident memory: %.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
