// Times a repository diff of 1,000 changed Python files against its floor, measured in the same
// run: the git listing, every blob read through one `git cat-file --batch`, and the bare
// tree-sitter parse of every side. Prints compute_diff (one thread) and the repository diff on
// two threads as ratios to it.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "drivers/diff.h"
#include "drivers/git.h"
#include "drivers/worktree.h"
#include "index/index.h"
#include "parser/languages.h"

#include <tree_sitter/api.h>

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 1000;
constexpr int kListingRuns = 10;

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string python_module(int file, int version) {
  std::string text = "import os\n\n\nclass Model" + std::to_string(file) + ":\n";
  for (int method = 0; method < 20; ++method) {
    text += "    def method_" + std::to_string(method) + "(self, value):\n";
    text += "        return value * " + std::to_string(method + version) + "\n\n";
  }
  return text;
}

void write_modules(const std::string& repo, int version) {
  for (int file = 0; file < kFiles; ++file) {
    fs::path path = fs::path(repo) / ("pkg" + std::to_string(file % 25)) /
                    ("module_" + std::to_string(file) + ".py");
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << python_module(file, version);
  }
}

bool git(const std::string& repo, const std::string& args) {
  std::string command = "cd '" + repo +
                        "' && GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null git -c user.name=b "
                        "-c user.email=b@b " +
                        args + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

bool build_repository(const std::string& repo) {
  if (!git(repo, "init -q")) return false;
  write_modules(repo, 0);
  auto commit = [&](const char* tag) {
    return git(repo, "add -A") && git(repo, std::string("commit -q -m ") + tag) &&
           git(repo, std::string("tag ") + tag);
  };
  if (!commit("base")) return false;
  write_modules(repo, 1);
  return commit("head");
}

}  // namespace

int main() {
  char pattern[] = "/tmp/quarn-bench-git-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (!made) return 1;
  std::string repo = made;
  if (!build_repository(repo)) {
    std::fprintf(stderr, "could not build the repository in %s\n", repo.c_str());
    fs::remove_all(repo);
    return 1;
  }

  Clock::time_point start = Clock::now();
  std::vector<FileChange> changes;
  for (int run = 0; run < kListingRuns; ++run) {
    Result<std::vector<FileChange>> listed = changed_files(repo, "base", "head");
    if (!listed) {
      std::fprintf(stderr, "%s\n", listed.error().c_str());
      fs::remove_all(repo);
      return 1;
    }
    changes = std::move(*listed);
  }
  double listing = seconds_since(start) / kListingRuns;

  start = Clock::now();
  size_t bytes = 0;
  size_t reads = 0;
  std::vector<std::pair<std::string, std::string>> contents;  // path, text
  {
    BlobReader reader(repo);
    for (const FileChange& change : changes) {
      for (const char* ref : {"base", "head"}) {
        Result<std::string> content = reader.read(ref, change.path);
        if (content) {
          bytes += content->size();
          contents.emplace_back(change.path, std::move(*content));
        }
        ++reads;
      }
    }
  }
  double reading = seconds_since(start);

  start = Clock::now();
  Result<const TSLanguage*> grammar = parser::languages::get_language("python");
  TSParser* parser = ts_parser_new();
  ts_parser_set_language(parser, *grammar);
  for (const auto& [path, text] : contents) {
    TSTree* tree = ts_parser_parse_string(parser, nullptr, text.data(), static_cast<uint32_t>(text.size()));
    ts_tree_delete(tree);
  }
  ts_parser_delete(parser);
  double bare_parse = seconds_since(start);

  start = Clock::now();
  size_t entities = 0;
  for (const auto& [path, text] : contents) {
    if (Result<std::vector<Entity>> indexed = parse_single_file(text, path, "python")) {
      entities += indexed->size();
    }
  }
  double parsing = seconds_since(start);

  DiffOptions options;
  options.keep_sources = true;
  double total = 1e9, total_two = 1e9;
  size_t diffs = 0;
  for (int round = 0; round < 3; ++round) {
    start = Clock::now();
    Result<DiffResult> result = compute_diff(repo, "base", "head", options);
    total = std::min(total, seconds_since(start));
    start = Clock::now();
    RepositoryRequest request;
    request.repo = repo;
    request.old_side = RepositorySide{SideKind::Revision, "base"};
    request.new_side = RepositorySide{SideKind::Revision, "head"};
    Result<RepositoryDiff> parallel = compute_repository_diff(request, options, 2);
    total_two = std::min(total_two, seconds_since(start));
    if (!result || !parallel) {
      std::fprintf(stderr, "%s\n", (result ? parallel.error() : result.error()).c_str());
      fs::remove_all(repo);
      return 1;
    }
    diffs = result->diffs.size();
  }
  fs::remove_all(repo);
  double floor = listing + reading + bare_parse;

  std::printf("changed files listed:          %zu\n", changes.size());
  std::printf("floor: listing                %.1f ms\n", listing * 1e3);
  std::printf("floor: cat-file --batch x %zu %.1f ms, %.1f MB\n", reads, reading * 1e3,
              static_cast<double>(bytes) / 1e6);
  std::printf("floor: bare parse             %.1f ms\n", bare_parse * 1e3);
  std::printf("floor total                   %.1f ms\n", floor * 1e3);
  std::printf("indexing both sides           %.1f ms (%zu entities)\n", parsing * 1e3, entities);
  std::printf("compute_diff, 1 thread        %.1f ms (%zu diffs)  %.2fx the floor\n", total * 1e3,
              diffs, total / floor);
  std::printf("repository diff, 2 threads    %.1f ms  %.2fx the floor\n", total_two * 1e3,
              total_two / floor);
  return 0;
}
