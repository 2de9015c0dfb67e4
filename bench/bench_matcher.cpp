// Times the matcher on thousands of functions renamed with changed bodies in one file, where
// every pair reaches the similar-name stage, against scoring every pair with the full diff;
// then 1,000 / 2,000 / 4,000 renames, of vocabulary names and of real function names renamed
// in bulk, to show how the stage grows.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "analysis/matcher.h"
#include "analysis/text_diff.h"
#include "index_bench.h"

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

// The identifier at `pos` of `line`, or an empty text.
std::string identifier_at(const std::string& line, size_t pos) {
  size_t end = pos;
  while (end < line.size() && (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '_')) {
    ++end;
  }
  if (end == pos || std::isdigit(static_cast<unsigned char>(line[pos]))) return {};
  return line.substr(pos, end - pos);
}

// The function or method a Go `func` line or a Python `def` line declares, or an empty text.
std::string declared_function(const std::string& line) {
  size_t pos = line.find_first_not_of(" \t");
  if (pos == std::string::npos) return {};
  if (line.compare(pos, 4, "def ") == 0) return identifier_at(line, line.find_first_not_of(' ', pos + 4));
  if (line.compare(pos, 5, "func ") != 0) return {};
  pos += 5;
  if (pos < line.size() && line[pos] == '(') {  // a method's receiver
    pos = line.find(')', pos);
    if (pos == std::string::npos) return {};
    pos = line.find_first_not_of(' ', pos + 1);
    if (pos == std::string::npos) return {};
  }
  return identifier_at(line, pos);
}

// Function names declared in the Go or Python files below `root`, each once, sorted.
std::vector<std::string> function_names(const std::string& root) {
  namespace fs = std::filesystem;
  std::set<std::string> names;
  std::vector<index_bench::SourceFile> files = index_bench::collect_files(
      root, index_bench::has_extension({".go", ".py"}),
      [](const fs::path& dir) { return dir.filename() == "testdata"; });
  for (const index_bench::SourceFile& file : files) {
    std::istringstream lines(file.text);
    for (std::string line; std::getline(lines, line);) {
      std::string name = declared_function(line);
      if (!name.empty()) names.insert(name);
    }
  }
  return {names.begin(), names.end()};
}

// A name's words, lower-cased, split at underscores and at lower-to-upper case changes.
std::vector<std::string> name_words(const std::string& name) {
  std::vector<std::string> words;
  std::string word;
  for (size_t k = 0; k < name.size(); ++k) {
    char c = name[k];
    bool starts_word = std::isupper(static_cast<unsigned char>(c)) && k > 0 &&
                       !std::isupper(static_cast<unsigned char>(name[k - 1]));
    if (c == '_' || starts_word) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    }
    if (c != '_') word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

std::string join_words(const std::vector<std::string>& words, bool camel) {
  std::string name;
  for (size_t k = 0; k < words.size(); ++k) {
    std::string word = words[k];
    if (camel && k > 0 && !word.empty()) word[0] = static_cast<char>(std::toupper(word[0]));
    if (!camel && k > 0) name += '_';
    name += word;
  }
  return name;
}

bool is_camel(const std::string& name) {
  return name.find('_') == std::string::npos &&
         std::any_of(name.begin(), name.end(), [](char c) { return std::isupper(static_cast<unsigned char>(c)); });
}

// One rename of the kinds a bulk rename makes: a prefix or suffix added or dropped, the verb
// swapped, snake_case spelt camelCase or back, a word inserted.
std::string bulk_rename(const std::string& name, std::mt19937& rng) {
  static const char* const kPrefixes[] = {"get", "do", "try", "internal", "legacy", "new"};
  static const char* const kSuffixes[] = {"impl", "v2", "async", "locked", "old", "ctx"};
  static const char* const kVerbs[] = {"get", "fetch", "load", "read", "make", "build",
                                       "create", "parse", "check", "handle"};
  static const char* const kInserted[] = {"all", "raw", "node", "type", "value", "safe"};
  std::vector<std::string> words = name_words(name);
  if (words.empty()) return name + "2";
  bool camel = is_camel(name);
  switch (rng() % 7) {
    case 0: words.insert(words.begin(), kPrefixes[rng() % std::size(kPrefixes)]); break;
    case 1:
      if (words.size() > 1) words.erase(words.begin()); else words.push_back("fn");
      break;
    case 2: words.push_back(kSuffixes[rng() % std::size(kSuffixes)]); break;
    case 3:
      if (words.size() > 1) words.pop_back(); else words.push_back("all");
      break;
    case 4: words[0] = kVerbs[rng() % std::size(kVerbs)]; break;
    case 5: camel = !camel; break;
    default:
      size_t at = words.size() > 1 ? 1 + rng() % (words.size() - 1) : 1;
      words.insert(words.begin() + static_cast<long>(at), kInserted[rng() % std::size(kInserted)]);
  }
  std::string renamed = join_words(words, camel);
  // Exported Go names keep their capital.
  if (std::isupper(static_cast<unsigned char>(name[0]))) {
    renamed[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(renamed[0])));
  }
  return renamed;
}

// `functions` real names drawn at random, each renamed in bulk, with changed bodies.
Workload real_names(const std::vector<std::string>& pool, size_t functions) {
  Workload workload{"real function names renamed in bulk", {}, {}};
  std::mt19937 rng(17);
  std::vector<std::string> names = pool;
  std::shuffle(names.begin(), names.end(), rng);
  names.resize(std::min(functions, names.size()));
  for (size_t k = 0; k < names.size(); ++k) {
    workload.old_entities.push_back(make_function(names[k], "old" + std::to_string(k)));
    workload.new_entities.push_back(
        make_function(bulk_rename(names[k], rng), "new" + std::to_string(k)));
  }
  return workload;
}

// Matcher CPU time alone, best of 3, for growing numbers of renamed functions, with the ratio
// to the smallest size scaled linearly (1.0 is linear growth, 4.0 at 4,000 quadratic).
template <typename MakeWorkload>
void run_scaling(const char* title, MakeWorkload make_workload) {
  std::printf("mass renames (%s)\n", title);
  double first_seconds = 0;
  for (size_t size : kScalingSizes) {
    Workload workload = make_workload(size);
    size_t renamed = 0;
    double seconds = index_bench::best_of(3, [&] {
      std::vector<EntityMatch> matches = match_entities(workload.old_entities, workload.new_entities);
      renamed = 0;
      for (const EntityMatch& match : matches) renamed += match.match_kind == MatchKind::Renamed;
    });
    if (first_seconds == 0) first_seconds = seconds;
    double linear = first_seconds * static_cast<double>(size) / kScalingSizes[0];
    std::printf("  %5zu functions: %8.3f s CPU  (%.2fx of linear growth from %zu; %zu paired as renames)\n",
                workload.old_entities.size(), seconds, seconds / linear, kScalingSizes[0], renamed);
  }
}

}  // namespace

// Arguments: "scaling" runs the growth measurements alone; a directory takes the real function
// names from its Go and Python files instead of Go's own library.
int main(int argc, char** argv) {
  bool scaling_only = false;
  std::string names_root;
  for (int k = 1; k < argc; ++k) {
    if (std::string(argv[k]) == "scaling") {
      scaling_only = true;
    } else {
      names_root = argv[k];
    }
  }
  if (names_root.empty()) names_root = index_bench::command_output("go env GOROOT") + "/src";
  if (!scaling_only) {
    run(word_names());
    run(numbered_names());
  }
  run_scaling("vocabulary names verb_noun_qualifier", [](size_t size) { return word_names(size); });
  std::vector<std::string> pool = function_names(names_root);
  std::printf("%zu distinct function names under %s\n", pool.size(), names_root.c_str());
  if (pool.size() >= kScalingSizes[std::size(kScalingSizes) - 1]) {
    run_scaling("real names renamed in bulk", [&](size_t size) { return real_names(pool, size); });
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak resident memory: %.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
