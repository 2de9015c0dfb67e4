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
#include "output/output.h"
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

// The best wall and CPU times (user and system, git's included) of kRounds runs of `work` in a
// forked child, and the child's peak resident memory. CPU time is the steadier figure on a
// machine where other work runs too.
struct Measured {
  double seconds = 0;
  double cpu_seconds = 0;
  double peak_mib = 0;
};

constexpr int kRounds = 3;

double seconds_of(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
}

// CPU time of this process and of its children that have been waited for.
double cpu_seconds_used() {
  double total = 0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    struct rusage usage {};
    getrusage(who, &usage);
    total += seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
  }
  return total;
}

template <typename Work>
Measured measure(Work work) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) std::abort();
  pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    double best[2] = {1e9, 1e9};
    for (int round = 0; round < kRounds; ++round) {
      double cpu_start = cpu_seconds_used();
      Clock::time_point start = Clock::now();
      work();
      best[0] = std::min(best[0], seconds_since(start));
      best[1] = std::min(best[1], cpu_seconds_used() - cpu_start);
    }
    ssize_t written = write(pipe_fds[1], best, sizeof best);
    _exit(written == sizeof best ? 0 : 1);
  }
  close(pipe_fds[1]);
  double best[2];
  if (read(pipe_fds[0], best, sizeof best) != sizeof best) std::abort();
  close(pipe_fds[0]);
  Measured measured;
  measured.seconds = best[0];
  measured.cpu_seconds = best[1];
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

// The CLI's --json run on two threads, its document written to /dev/null.
void write_cli_document(const RepositoryRequest& request) {
  DiffOptions options;
  options.keep_sources = true;
  Result<RepositoryDiff> diff = compute_repository_diff(request, options, 2);
  if (!diff) return;
  std::FILE* null_device = std::fopen("/dev/null", "wb");
  if (!null_device) return;
  write_diff_output_json(
      diff->result, true, kContextLines,
      [&](std::string_view text) { std::fwrite(text.data(), 1, text.size(), null_device); }, 2);
  std::fclose(null_device);
}

}  // namespace

// With no arguments, a generated 1,000-file Python range; `bench_git REPO BASE HEAD` measures a
// real one; `bench_git --create DIR` only builds the generated range in DIR (tags base and head),
// so that its output can be kept and compared across versions.
int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--create") {
    fs::create_directories(argv[2]);
    return build_repository(argv[2]) ? 0 : 1;
  }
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
  listing.cpu_seconds /= kListingRuns;
  Result<std::vector<FileChange>> changes = changed_files(repo, base, head);
  if (!changes) {
    std::fprintf(stderr, "%s\n", changes.error().c_str());
    cleanup();
    return 1;
  }
  Measured floor = measure([&] { read_and_parse(repo, base, head, *changes); });
  Measured one_thread = measure([&] { compute_diff(repo, base, head, DiffOptions{}); });
  RepositoryRequest request;
  request.repo = repo;
  request.old_side = RepositorySide{SideKind::Revision, base};
  request.new_side = RepositorySide{SideKind::Revision, head};
  Measured two_threads = measure([&] { compute_repository_diff(request, DiffOptions{}, 2); });
  // What `quarn diff --refs BASE HEAD --json` does: sources kept for the snippets, and the
  // document written out.
  Measured cli_json = measure([&] { write_cli_document(request); });
  DiffOptions options;
  Result<DiffResult> result = compute_diff(repo, base, head, options);
  cleanup();
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().c_str());
    return 1;
  }
  double floor_seconds = listing.seconds + floor.seconds;
  double floor_cpu = listing.cpu_seconds + floor.cpu_seconds;
  std::printf("changed files listed:          %zu, %zu diffs\n", changes->size(), result->diffs.size());
  std::printf("floor: listing                %7.1f ms wall %7.1f ms CPU\n", listing.seconds * 1e3,
              listing.cpu_seconds * 1e3);
  std::printf("floor: one cat-file --batch and the bare parse of %zu sides\n", 2 * changes->size());
  std::printf("                              %7.1f ms wall %7.1f ms CPU  %6.1f MiB peak\n",
              floor.seconds * 1e3, floor.cpu_seconds * 1e3, floor.peak_mib);
  std::printf("floor total                   %7.1f ms wall %7.1f ms CPU\n", floor_seconds * 1e3,
              floor_cpu * 1e3);
  const auto report = [&](const char* name, const Measured& measured) {
    std::printf("%-30s%7.1f ms wall %7.1f ms CPU  %6.1f MiB peak  (%.2fx wall, %.2fx CPU, %.2fx memory)\n",
                name, measured.seconds * 1e3, measured.cpu_seconds * 1e3, measured.peak_mib,
                measured.seconds / floor_seconds, measured.cpu_seconds / floor_cpu,
                measured.peak_mib / floor.peak_mib);
  };
  report("compute_diff, 1 thread", one_thread);
  report("repository diff, 2 threads", two_threads);
  report("CLI --json, 2 threads", cli_json);
  return 0;
}
