// Repository diffs with the index or the working tree as a side, path limits, merge bases
// and single commits; every changed file that yields no entities is named with its reason.
#include "drivers/worktree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "base/text.h"
#include "documents/json_index.h"
#include "drivers/git.h"
#include "analysis/matcher.h"
#include "index/index.h"

namespace {

// The repository driver's rule: the text after the last "." of the whole path.
std::string_view extension_of(std::string_view path) {
  size_t dot = path.rfind('.');
  return dot == std::string_view::npos ? path : path.substr(dot + 1);
}

std::string first_line(std::string_view text) {
  size_t end = text.find('\n');
  return utf8_lossy(text.substr(0, end));
}

// A working-tree file read directly (no git process per file). A symbolic link or a
// directory where a file was is not followed: git compares the link, not its target.
Result<std::string> read_working_file(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return Error{std::strerror(errno)};
  if (S_ISLNK(info.st_mode)) return Error{"is a symbolic link"};
  if (S_ISDIR(info.st_mode)) return Error{"is a directory"};
  if (!S_ISREG(info.st_mode)) return Error{"is not a regular file"};
  return read_file(path);
}

void skip(std::vector<SkippedFile>& skipped, const std::string& path, std::string reason,
          std::string detail) {
  for (const SkippedFile& file : skipped) {
    if (file.path == path) return;  // one line per file, whichever side failed first
  }
  skipped.push_back(SkippedFile{path, std::move(reason), std::move(detail)});
}

// One side of one changed file, and what reading and indexing it gave.
struct SideWork {
  const std::string* path = nullptr;
  std::string language;
  bool old_side = true;
  std::optional<SkippedFile> skipped;
  bool kept = false;  // the text is valid UTF-8 and is kept as a source
  std::vector<Entity> entities;
  std::string text;
  bool twins_set_aside = false;  // on an old side: its unchanged twins are gone from both sides
};

SideWork side_of(const std::string& path, const std::string& language, bool old_side) {
  SideWork side;
  side.path = &path;
  side.language = language;
  side.old_side = old_side;
  return side;
}

// Parsing a text this large leaves a hundred megabytes or more of freed parser memory in the
// thread's malloc arena, which the allocator keeps; with two threads each arena keeps its own, so
// a range with a few huge files would hold twice what any one parse needs. Handing it back costs
// page faults when the next parse grows the heap again, so only the largest texts do.
constexpr size_t kTrimAfterTextBytes = 1024 * 1024;

void return_free_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

// Indexes one side's content as the repository driver does.
void index_content(Result<std::string> content, SideWork& work) {
  const std::string& path = *work.path;
  if (!content) {
    work.skipped = SkippedFile{path, "could not be read", content.error()};
    return;
  }
  if (!is_valid_utf8(*content)) {
    work.skipped = SkippedFile{path, "not UTF-8", ""};
    return;
  }
  work.text = std::move(*content);
  if (work.language == "json") {
    if (std::optional<std::string> pretty = normalize_json_source(work.text)) {
      work.text = std::move(*pretty);
    }
  }
  Result<std::vector<Entity>> indexed = parse_single_file(work.text, path, work.language);
  if (indexed) {
    work.entities = std::move(*indexed);
  } else {
    work.skipped = SkippedFile{path, "could not be parsed", indexed.error()};
  }
  if (work.text.size() >= kTrimAfterTextBytes) return_free_memory();
  work.kept = true;
}

// Sides are read and indexed in runs of this many: one git round trip reads a whole run.
constexpr size_t kSidesPerRun = 8;

// Drops the unchanged twins of a file whose two sides are sides[i] and sides[i + 1], once both
// are indexed: most entities of a large range are unchanged, and holding them until every file
// is read cost more memory than anything else on real ranges.
void set_aside_twins_at(std::vector<SideWork>& sides, size_t i) {
  if (i + 1 >= sides.size()) return;
  SideWork& old_side = sides[i];
  SideWork& new_side = sides[i + 1];
  if (!old_side.old_side || new_side.old_side || old_side.path != new_side.path) return;
  if (old_side.twins_set_aside || !old_side.kept || !new_side.kept) return;
  set_aside_unchanged_twins(old_side.entities, new_side.entities);
  old_side.twins_set_aside = true;
}

// Reads every side (revision and index sides through one git process taken in turns,
// working-tree sides from disk) and indexes them on `threads` threads.
void index_sides(const RepositoryRequest& request, std::string_view top,
                 std::vector<SideWork>& sides, unsigned threads, const ProgressFn& progress) {
  BlobReader reader(request.repo);
  std::mutex reader_mutex;
  std::atomic<size_t> next{0};
  size_t done = 0;
  const auto side_of_work = [&](const SideWork& work) -> const RepositorySide& {
    return work.old_side ? request.old_side : request.new_side;
  };
  // The contents of sides [first, last), in order.
  const auto read_run = [&](size_t first, size_t last) {
    std::vector<BlobRequest> blobs;
    for (size_t i = first; i < last; ++i) {
      const RepositorySide& side = side_of_work(sides[i]);
      if (side.kind == SideKind::WorkingTree) continue;
      blobs.push_back({side.kind == SideKind::Index ? std::string_view() : side.ref, *sides[i].path});
    }
    std::vector<Result<std::string>> from_git;
    if (!blobs.empty()) {
      std::lock_guard<std::mutex> lock(reader_mutex);
      from_git = reader.read_many(blobs);
    }
    std::vector<Result<std::string>> contents;
    size_t taken = 0;
    for (size_t i = first; i < last; ++i) {
      if (side_of_work(sides[i]).kind != SideKind::WorkingTree) {
        contents.push_back(std::move(from_git[taken++]));
        continue;
      }
      const std::string& path = *sides[i].path;
      Result<std::string> content = read_working_file(std::string(top) + "/" + path);
      if (!content) content = Error{"cannot read " + utf8_lossy(path) + ": " + content.error()};
      contents.push_back(std::move(content));
    }
    return contents;
  };
  const auto run = [&]() {
    for (size_t first = next.fetch_add(kSidesPerRun); first < sides.size();
         first = next.fetch_add(kSidesPerRun)) {
      size_t last = std::min(first + kSidesPerRun, sides.size());
      std::vector<Result<std::string>> contents = read_run(first, last);
      for (size_t i = first; i < last; ++i) {
        index_content(std::move(contents[i - first]), sides[i]);
        if (i > first) set_aside_twins_at(sides, i - 1);
        if (!progress) continue;
        std::lock_guard<std::mutex> lock(reader_mutex);
        progress(++done, sides.size());
      }
    }
  };
  std::vector<std::thread> helpers;
  size_t runs = (sides.size() + kSidesPerRun - 1) / kSidesPerRun;
  for (unsigned t = 1; t < threads && t < runs; ++t) helpers.emplace_back(run);
  run();
  for (std::thread& helper : helpers) helper.join();
}

std::string side_label(const RepositorySide& side) {
  if (side.kind == SideKind::Index) return "index";
  if (side.kind == SideKind::WorkingTree) return "working tree";
  return side.ref;
}

// `git diff` arguments for the two sides: revisions as given, "--cached" when the new side
// is the index, nothing for the working tree.
std::vector<std::string> diff_arguments(const RepositoryRequest& request) {
  std::vector<std::string> args{"diff", "--name-status", "--no-renames", "-z", "--no-relative"};
  if (request.new_side.kind == SideKind::Index) args.push_back("--cached");
  args.push_back("--end-of-options");
  if (request.old_side.kind == SideKind::Revision) args.push_back(request.old_side.ref);
  if (request.new_side.kind == SideKind::Revision) args.push_back(request.new_side.ref);
  args.push_back("--");
  args.insert(args.end(), request.paths.begin(), request.paths.end());
  return args;
}

Result<std::string> top_level(std::string_view repo) {
  Result<std::string> out = git_output(repo, {"rev-parse", "--show-toplevel"});
  if (!out) return Error{"not a git repository: " + first_line(out.error())};
  std::string top = std::move(*out);
  while (!top.empty() && (top.back() == '\n' || top.back() == '\r')) top.pop_back();
  return top;
}

// The entities of each side, one list per file side in listing order.
using EntityLists = std::vector<std::vector<Entity>>;

DiffResult assemble(std::string base_ref, std::string head_ref, EntityLists old_entities,
                    EntityLists new_entities, SourceMap old_sources, SourceMap new_sources,
                    const DiffOptions& options, unsigned threads) {
  DiffResult result;
  result.base_ref = std::move(base_ref);
  result.head_ref = std::move(head_ref);
  result.diffs = match_classify_enrich(std::move(old_entities), std::move(new_entities),
                                       old_sources, new_sources, options.verbose, threads);
  result.patterns = detect_patterns(result.diffs);
  if (options.keep_sources) {
    result.old_sources = std::move(old_sources);
    result.new_sources = std::move(new_sources);
  }
  return result;
}

}  // namespace

Result<RepositoryDiff> compute_repository_diff(const RepositoryRequest& request,
                                               const DiffOptions& options, unsigned threads,
                                               const ProgressFn& progress) {
  // Asked first: outside a repository `git diff` would compare paths instead.
  Result<std::string> top = top_level(request.repo);
  if (!top) return Error{top.error()};
  // git takes the first "--" as the end of revisions even after --end-of-options, so a
  // revision spelt "--" would turn the rest into paths. No revision is named "--".
  for (const RepositorySide* side : {&request.old_side, &request.new_side}) {
    if (side->kind == SideKind::Revision && side->ref == "--") {
      return Error{"git diff failed: bad revision '--'"};
    }
  }
  Result<std::string> listing = git_output(request.repo, diff_arguments(request));
  if (!listing) return Error{"git diff failed: " + listing.error()};
  return compare_changed_files(request, *top, parse_name_status_z(*listing), options, threads,
                               progress);
}

RepositoryDiff compare_changed_files(const RepositoryRequest& request, std::string_view top,
                                     const std::vector<FileChange>& changes,
                                     const DiffOptions& options, unsigned threads,
                                     const ProgressFn& progress) {
  const std::string old_label = side_label(request.old_side);
  const std::string new_label = side_label(request.new_side);
  if (options.verbose) {
    std::fprintf(stderr, "%zu files changed between %s and %s\n", changes.size(),
                 old_label.c_str(), new_label.c_str());
  }
  RepositoryDiff diff;
  std::vector<SideWork> sides;
  for (const FileChange& change : changes) {
    if (starts_with(change.path, ".quarn/") || starts_with(change.path, ".quarn\\")) continue;
    std::optional<std::string> language = detect_lang(extension_of(change.path));
    if (!language) {
      skip(diff.skipped, change.path, "unsupported language", "");
      continue;
    }
    if (change.status != FileStatus::Added) sides.push_back(side_of(change.path, *language, true));
    if (change.status != FileStatus::Deleted) sides.push_back(side_of(change.path, *language, false));
  }
  index_sides(request, top, sides, std::max(threads, 1u), progress);
  // The files whose two sides fell in two runs.
  for (size_t i = 0; i + 1 < sides.size(); ++i) set_aside_twins_at(sides, i);

  // Taken in listing order, so the result does not depend on which thread did what.
  EntityLists old_entities, new_entities;
  size_t old_count = 0, new_count = 0;
  SourceMap old_sources, new_sources;
  for (SideWork& side : sides) {
    if (side.skipped) {
      if (options.verbose && side.skipped->reason == "could not be read") {
        std::fprintf(stderr, "skip %s %s: %s\n", side.old_side ? "old" : "new", side.path->c_str(),
                     side.skipped->detail.c_str());
      }
      skip(diff.skipped, side.skipped->path, side.skipped->reason, side.skipped->detail);
    }
    if (!side.kept) continue;
    (side.old_side ? old_count : new_count) += side.entities.size();
    (side.old_side ? old_entities : new_entities).push_back(std::move(side.entities));
    (side.old_side ? old_sources : new_sources)[*side.path] = std::move(side.text);
    side = SideWork{};
  }
  if (options.verbose) {
    std::fprintf(stderr, "parsed %zu old entities, %zu new entities\n", old_count, new_count);
  }
  diff.result = assemble(old_label, new_label, std::move(old_entities), std::move(new_entities),
                         std::move(old_sources), std::move(new_sources), options,
                         std::max(threads, 1u));
  return diff;
}

Result<std::string> merge_base(std::string_view repo, std::string_view a, std::string_view b) {
  Result<std::string> out =
      git_output(repo, {"merge-base", "--end-of-options", std::string(a), std::string(b)});
  if (!out) return Error{"git merge-base failed: " + out.error()};
  return first_line(*out);
}

Result<std::string> first_parent_or_empty_tree(std::string_view repo, std::string_view rev) {
  Result<std::string> out = git_output(
      repo, {"rev-list", "--parents", "-n", "1", "--end-of-options", std::string(rev), "--"});
  if (!out) return Error{"git rev-list failed: " + out.error()};
  std::string line = first_line(*out);
  size_t space = line.find(' ');
  if (space != std::string::npos) {
    size_t end = line.find(' ', space + 1);
    return line.substr(space + 1, end == std::string::npos ? end : end - space - 1);
  }
  // A root commit: compared with the empty tree, whose id depends on the repository's hash.
  Result<std::string> tree = git_output(repo, {"hash-object", "-t", "tree", "/dev/null"});
  if (!tree) return Error{"git hash-object failed: " + tree.error()};
  return first_line(*tree);
}

RepositoryDiff compute_blob_diff(const std::string& path,
                                 const std::optional<std::string>& old_text,
                                 const std::optional<std::string>& new_text,
                                 const DiffOptions& options) {
  RepositoryDiff diff;
  EntityLists old_entities, new_entities;
  SourceMap old_sources, new_sources;
  std::optional<std::string> language = detect_lang(extension_of(path));
  if (!language) skip(diff.skipped, path, "unsupported language", "");
  for (bool old_side : {true, false}) {
    const std::optional<std::string>& text = old_side ? old_text : new_text;
    if (!language || !text) continue;
    SideWork side = side_of(path, *language, old_side);
    index_content(*text, side);
    if (side.skipped) skip(diff.skipped, path, side.skipped->reason, side.skipped->detail);
    if (!side.kept) continue;
    (old_side ? old_entities : new_entities).push_back(std::move(side.entities));
    (old_side ? old_sources : new_sources)[path] = std::move(side.text);
  }
  diff.result = assemble(path, path, std::move(old_entities), std::move(new_entities),
                         std::move(old_sources), std::move(new_sources), options, 1);
  return diff;
}
