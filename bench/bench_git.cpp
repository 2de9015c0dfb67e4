// Times a repository diff of 1,000 changed Python files: the whole compute_diff, and apart from it
// the time waiting for git child processes and the time spent indexing.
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
#include "index/index.h"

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
  for (const FileChange& change : changes) {
    for (const char* ref : {"base", "head"}) {
      Result<std::string> content = file_at_ref(repo, ref, change.path);
      if (content) {
        bytes += content->size();
        contents.emplace_back(change.path, std::move(*content));
      }
      ++reads;
    }
  }
  double reading = seconds_since(start);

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
  start = Clock::now();
  Result<DiffResult> result = compute_diff(repo, "base", "head", options);
  double total = seconds_since(start);
  fs::remove_all(repo);
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().c_str());
    return 1;
  }

  std::printf("changed files listed:        %zu\n", changes.size());
  std::printf("changed_files (1 process):   %.2f ms (mean of %d runs)\n", listing * 1e3,
              kListingRuns);
  std::printf("file_at_ref x %zu:         %.1f ms total, %.2f ms per git process, %.1f MB read\n",
              reads, reading * 1e3, reading * 1e3 / static_cast<double>(reads),
              static_cast<double>(bytes) / 1e6);
  std::printf("git wait for one comparison: %.1f ms (%zu git processes)\n",
              (listing + reading) * 1e3, reads + 1);
  std::printf("indexing both sides:         %.1f ms (%zu entities)\n", parsing * 1e3, entities);
  std::printf("compute_diff total:          %.1f ms (%zu diffs)\n", total * 1e3,
              result->diffs.size());
  return 0;
}
