// Times a repository diff of 1,000 changed Python files against its floor, measured in the same
// run: the git listing, every blob read through one `git cat-file --batch`, and the bare
// tree-sitter parse of every side. Prints compute_diff (one thread) and the repository diff on
// two threads as ratios to it, in time and in peak resident memory.
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// The best wall time of kRounds runs of `work` in a forked child, and the child's peak
// resident memory.
struct Measured {
  double seconds = 0;
  double peak_mib = 0;
};

constexpr int kRounds = 3;

template <typename Work>
Measured measure(Work work) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) std::abort();
  pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    double best = 1e9;
    for (int round = 0; round < kRounds; ++round) {
      Clock::time_point start = Clock::now();
      work();
      best = std::min(best, seconds_since(start));
    }
    ssize_t written = write(pipe_fds[1], &best, sizeof best);
    _exit(written == sizeof best ? 0 : 1);
  }
  close(pipe_fds[1]);
  Measured measured;
  if (read(pipe_fds[0], &measured.seconds, sizeof measured.seconds) != sizeof measured.seconds) {
    std::abort();
  }
  close(pipe_fds[0]);
  int status = 0;
  struct rusage usage {};
  wait4(child, &status, 0, &usage);
  measured.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return measured;
}

// The floor: every side read through one `git cat-file --batch` (requests sent ahead of their
// replies), and parsed bare by tree-sitter. The texts are kept, as a diff must keep them.
// Documents have no grammar: their floor is the read alone.
void read_and_parse(const std::string& repo, const std::string& base, const std::string& head,
                    const std::vector<FileChange>& changes) {
  std::vector<BlobRequest> requests;
  std::vector<const TSLanguage*> grammars;
  for (const FileChange& change : changes) {
    std::optional<std::string> language = detect_lang(path_extension(change.path));
    if (!language) continue;
    Result<const TSLanguage*> grammar = parser::languages::get_language(*language);
    for (const std::string* ref : {&base, &head}) {
      if ((ref == &base && change.status == FileStatus::Added) ||
          (ref == &head && change.status == FileStatus::Deleted)) {
        continue;
      }
      requests.push_back({*ref, change.path});
      grammars.push_back(grammar ? *grammar : nullptr);
    }
  }
  std::vector<Result<std::string>> contents = BlobReader(repo).read_many(requests);
  TSParser* parser = ts_parser_new();
  for (size_t i = 0; i < contents.size(); ++i) {
    if (!contents[i] || !grammars[i]) continue;
    ts_parser_set_language(parser, grammars[i]);
    const std::string& text = *contents[i];
    ts_tree_delete(
        ts_parser_parse_string(parser, nullptr, text.data(), static_cast<uint32_t>(text.size())));
  }
  ts_parser_delete(parser);
}

}  // namespace

// With no arguments, a generated 1,000-file Python range; `bench_git REPO BASE HEAD` measures a
// real one.
int main(int argc, char** argv) {
  std::string repo, base = "base", head = "head";
  bool generated = argc < 4;
  if (generated) {
    char pattern[] = "/tmp/quarn-bench-git-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) return 1;
    repo = made;
    if (!build_repository(repo)) {
      std::fprintf(stderr, "could not build the repository in %s\n", repo.c_str());
      fs::remove_all(repo);
      return 1;
    }
  } else {
    repo = argv[1], base = argv[2], head = argv[3];
  }
  const auto cleanup = [&] {
    if (generated) fs::remove_all(repo);
  };

  // Each measurement runs in a child of its own, so that its peak resident memory is its own.
  Measured listing = measure([&] {
    for (int run = 0; run < kListingRuns; ++run) changed_files(repo, base, head);
  });
  listing.seconds /= kListingRuns;
  Result<std::vector<FileChange>> changes = changed_files(repo, base, head);
  if (!changes) {
    std::fprintf(stderr, "%s\n", changes.error().c_str());
    cleanup();
    return 1;
  }
  Measured floor = measure([&] { read_and_parse(repo, base, head, *changes); });
  Measured one_thread = measure([&] {
    DiffOptions options;
    compute_diff(repo, base, head, options);
  });
  Measured two_threads = measure([&] {
    RepositoryRequest request;
    request.repo = repo;
    request.old_side = RepositorySide{SideKind::Revision, base};
    request.new_side = RepositorySide{SideKind::Revision, head};
    compute_repository_diff(request, DiffOptions{}, 2);
  });
  DiffOptions options;
  Result<DiffResult> result = compute_diff(repo, base, head, options);
  cleanup();
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().c_str());
    return 1;
  }
  double floor_seconds = listing.seconds + floor.seconds;
  std::printf("changed files listed:          %zu\n", changes->size());
  std::printf("floor: listing                %.1f ms\n", listing.seconds * 1e3);
  std::printf("floor: one cat-file --batch and the bare parse of %zu sides  %.1f ms, %.1f MiB peak\n",
              2 * changes->size(), floor.seconds * 1e3, floor.peak_mib);
  std::printf("floor total                   %.1f ms\n", floor_seconds * 1e3);
  std::printf("compute_diff, 1 thread        %.1f ms (%zu diffs)  %.2fx the floor, %.1f MiB peak (%.2fx)\n",
              one_thread.seconds * 1e3, result->diffs.size(), one_thread.seconds / floor_seconds,
              one_thread.peak_mib, one_thread.peak_mib / floor.peak_mib);
  std::printf("repository diff, 2 threads    %.1f ms  %.2fx the floor, %.1f MiB peak (%.2fx)\n",
              two_threads.seconds * 1e3, two_threads.seconds / floor_seconds, two_threads.peak_mib,
              two_threads.peak_mib / floor.peak_mib);
  return 0;
}
