// Git access: the files changed between two revisions, and a file's bytes at a revision.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

enum class FileStatus { Added, Modified, Deleted };

struct FileChange {
  // Relative to the repository's top directory, byte for byte as git stores it (not
  // necessarily UTF-8), e.g. "src/app.py".
  std::string path;
  FileStatus status = FileStatus::Modified;
};

// The files that differ between two revisions, in git's order. A rename is listed as a
// deletion and an addition; type changes and other kinds of change are left out.
Result<std::vector<FileChange>> changed_files(std::string_view repo, std::string_view base_ref,
                                              std::string_view head_ref);

// The raw bytes of `path` at revision `ref`.
Result<std::string> file_at_ref(std::string_view repo, std::string_view ref,
                                std::string_view path);

// Reads the files of one repository through a single long-running `git cat-file --batch`, so
// that a range of many files starts one git process rather than one per file side. Each read
// gives the same bytes and failures as file_at_ref; names git's batch protocol cannot carry
// (a line break in the ref or path) go through file_at_ref itself. Not shared across threads.
struct BlobRequest {
  std::string_view ref;
  std::string_view path;
};

class BlobReader {
 public:
  explicit BlobReader(std::string_view repo);
  ~BlobReader();
  BlobReader(const BlobReader&) = delete;
  BlobReader& operator=(const BlobReader&) = delete;

  Result<std::string> read(std::string_view ref, std::string_view path);
  // The answers to `requests`, in order, each the same as `read` gives. The requests are sent
  // ahead of their replies, so a batch waits on git about once rather than once per file.
  std::vector<Result<std::string>> read_many(const std::vector<BlobRequest>& requests);

  struct Process;  // the running git, private to git.cpp

 private:
  std::string repo_;
  std::unique_ptr<Process> process_;
  bool unusable_ = false;  // the batch process could not start or broke off: read one by one

  std::optional<Result<std::string>> take_reply(const std::string& object, BlobRequest request);
};

// Reads the NUL-separated records of `git diff --name-status -z`: a status, then one path
// (two for the renames and copies that are left out). Public so that the record rules can be
// tested without a repository.
std::vector<FileChange> parse_name_status_z(std::string_view output);

// Runs git in `repo` with `args` and returns what it printed on standard output. Fails with
// "failed to run git: {}" when git cannot be started, and with git's own standard error when
// it exits with an error (callers word the message).
Result<std::string> git_output(std::string_view repo, const std::vector<std::string>& args);
