// Repository diffs as a reviewer asks for them: the index and the working tree as sides, path
// limits, merge bases and single commits, and the list of files that were not analysed.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/diff_json.h"
#include "base/result.h"
#include "drivers/diff.h"
#include "drivers/git.h"

enum class SideKind { Revision, Index, WorkingTree };

struct RepositorySide {
  SideKind kind = SideKind::Revision;
  std::string ref;  // the revision, for SideKind::Revision only, e.g. "HEAD~1"
};

struct RepositoryRequest {
  std::string repo = ".";
  RepositorySide old_side, new_side;
  std::vector<std::string> paths;  // git pathspecs after "--"; empty means every file
};

// A changed file that contributed no entities on a side, and why.
struct SkippedFile {
  std::string path;
  std::string reason;  // "unsupported language", "not UTF-8", "could not be read",
                       // "could not be parsed"
  std::string detail;  // the reader's or parser's message, when there is one
};

struct RepositoryDiff {
  DiffResult result;
  std::vector<SkippedFile> skipped;
};

// Called after each changed file with the number of files done and the total.
using ProgressFn = std::function<void(size_t done, size_t total)>;

// Every changed file compared in one match, with either side a revision, the index or the
// working tree. Untracked files are left out, as `git diff` does. Files are read and indexed
// on `threads` threads (1: the caller's own, no thread started); the result does not depend
// on the number.
Result<RepositoryDiff> compute_repository_diff(const RepositoryRequest& request,
                                               const DiffOptions& options, unsigned threads = 1,
                                               const ProgressFn& progress = {});

// The same comparison once the changed files are listed, for callers that list them in their
// own way (compute_diff). `top` is the repository's top directory, needed only when a side is
// the working tree. With options.verbose, each step's counts and every side that could not be
// read go to standard error.
RepositoryDiff compare_changed_files(const RepositoryRequest& request, std::string_view top,
                                     const std::vector<FileChange>& changes,
                                     const DiffOptions& options, unsigned threads = 1,
                                     const ProgressFn& progress = {});

// The best common ancestor of two revisions, as a commit id.
Result<std::string> merge_base(std::string_view repo, std::string_view a, std::string_view b);

// The first parent of a commit, or the empty tree for a root commit.
Result<std::string> first_parent_or_empty_tree(std::string_view repo, std::string_view rev);

// One file given as two texts (nothing for a side that does not exist), compared under one
// path, as git hands a file to an external diff command. A side that cannot be analysed
// is listed in `skipped`.
RepositoryDiff compute_blob_diff(const std::string& path,
                                         const std::optional<std::string>& old_text,
                                         const std::optional<std::string>& new_text,
                                         const DiffOptions& options);
