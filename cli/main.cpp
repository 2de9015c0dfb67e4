// The `quarn` command: index a file, or diff two files, two revisions, the index or the
// working tree of a repository; also git's external diff command.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "args.h"
#include "base/text.h"
#include "documents/json_index.h"
#include "drivers/diff.h"
#include "drivers/worktree.h"
#include "formats.h"
#include "index/index.h"
#include "output/output.h"
#include "progress.h"
#include "report.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitChanged = 1;
constexpr int kExitError = 2;

// Reading and indexing use both cores of a small machine; the result does not depend on it.
constexpr unsigned kIndexThreads = 2;

void write_line(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

void print_json(const std::string& compact, bool pretty) {
  if (pretty) {
    write_line(pretty_print_json(compact));
  } else {
    write_line(compact);
  }
}

int fail(const std::string& message) {
  std::fprintf(stderr, "quarn: %s\n", message.c_str());
  return kExitError;
}

// git's errors end in usage hints; the first line says what went wrong.
std::string first_line(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  while (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

Result<std::string> read_bytes(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return Error{"cannot read " + utf8_lossy(path) + ": " + std::strerror(errno)};
  std::string content;
  char buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, n);
  bool failed = std::ferror(file);
  int error = errno;
  std::fclose(file);
  if (failed) return Error{"cannot read " + utf8_lossy(path) + ": " + std::strerror(error)};
  return content;
}

Result<std::string> read_text_file(const std::string& path) {
  Result<std::string> content = read_bytes(path);
  if (content && !is_valid_utf8(*content)) {
    return Error{"cannot read " + utf8_lossy(path) + ": stream did not contain valid UTF-8"};
  }
  return content;
}

int run_index(const Options& options) {
  const std::string& path = options.operands[0];
  std::optional<std::string> language = detect_lang(path_extension(path));
  if (!language) return fail("unsupported file type: " + utf8_lossy(path));
  Result<std::string> text = read_text_file(path);
  if (!text) return fail(text.error());
  if (*language == "json") {
    if (std::optional<std::string> pretty = normalize_json_source(*text)) *text = std::move(*pretty);
  }
  Result<std::vector<Entity>> entities = parse_single_file(*text, utf8_lossy(path), *language);
  if (!entities) return fail(entities.error());
  print_json(entities_to_json(*entities), options.pretty);
  return kExitOk;
}

// -C names a directory that must exist and be (inside) a repository; say which it is not.
std::optional<std::string> check_repository_directory(const std::string& repo) {
  struct stat info;
  if (stat(repo.c_str(), &info) != 0) return "-C " + utf8_lossy(repo) + ": no such directory";
  if (!S_ISDIR(info.st_mode)) return "-C " + utf8_lossy(repo) + ": not a directory";
  return std::nullopt;
}

// A..B is read as A B; A...B as the merge base of A and B against B.
Result<RepositoryRequest> repository_request(const Options& options) {
  RepositoryRequest request;
  request.repo = options.repo;
  request.paths = options.paths;
  request.old_side = {SideKind::Revision, "HEAD"};
  request.new_side = {options.staged ? SideKind::Index : SideKind::WorkingTree, ""};
  if (!options.commit.empty()) {
    Result<std::string> parent = first_parent_or_empty_tree(options.repo, options.commit);
    if (!parent) return Error{first_line(parent.error())};
    request.old_side.ref = *parent;
    request.new_side = {SideKind::Revision, options.commit};
    return request;
  }
  if (!options.refs) return request;
  std::vector<std::string> refs = options.operands;
  if (refs.size() == 1) {
    const std::string& range = refs[0];
    if (size_t dots = range.find("..."); dots != std::string::npos) {
      std::string a = range.substr(0, dots), b = range.substr(dots + 3);
      if (a.empty()) a = "HEAD";
      if (b.empty()) b = "HEAD";
      Result<std::string> base = merge_base(options.repo, a, b);
      if (!base) return Error{first_line(base.error())};
      refs = {*base, b};
    } else if (size_t two = range.find(".."); two != std::string::npos) {
      std::string a = range.substr(0, two), b = range.substr(two + 2);
      refs = {a.empty() ? "HEAD" : a, b.empty() ? "HEAD" : b};
    }
  }
  request.old_side = {SideKind::Revision, refs[0]};
  if (refs.size() == 2) request.new_side = {SideKind::Revision, refs[1]};
  return request;
}

// Turns the driver's message into the one line a person needs: a missing directory, a
// directory that is not a repository, a misspelled revision.
std::string repository_error(const Options& options, const std::string& message) {
  std::string line = first_line(message);
  std::string lower = line;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.find("not a git repository") != std::string::npos) {
    return "-C " + utf8_lossy(options.repo) + ": not a git repository";
  }
  return line;
}

struct DiffRun {
  DiffResult result;
  std::vector<SkippedFile> skipped;
};

Result<DiffRun> run_repository_diff(const Options& options) {
  if (std::optional<std::string> problem = check_repository_directory(options.repo)) {
    return Error{*problem};
  }
  Result<RepositoryRequest> request = repository_request(options);
  if (!request) return Error{repository_error(options, request.error())};
  DiffOptions diff_options;
  diff_options.keep_sources = true;
  Progress progress;
  Result<RepositoryDiff> diff = compute_repository_diff(
      *request, diff_options, kIndexThreads,
      [&progress](size_t done, size_t total) { progress.update(done, total); });
  progress.finish();
  if (!diff) return Error{repository_error(options, diff.error())};
  // The document names the range as it was asked for.
  if (options.refs && options.operands.size() == 1 && request->new_side.kind == SideKind::Revision) {
    diff->result.base_ref = options.operands[0];
    diff->result.head_ref = request->new_side.ref;
    if (options.operands[0].find("..") != std::string::npos) diff->result.base_ref = request->old_side.ref;
  }
  if (!options.commit.empty()) diff->result.head_ref = options.commit;
  return DiffRun{std::move(diff->result), std::move(diff->skipped)};
}

bool colour_wanted(const Options& options) {
  if (options.no_color) return false;
  if (isatty(STDOUT_FILENO)) return true;
  // git diff runs an external diff with its pager, not a terminal, on standard output.
  const char* pager = std::getenv("GIT_PAGER_IN_USE");
  return pager != nullptr && std::string_view(pager) == "true";
}

// JSON goes out piece by piece, indented on the way when asked: a large range's document never
// exists whole, nor do all its snippets.
DiffOutput stream_json(const DiffRun& run, bool with_context, bool pretty) {
  JsonIndenter indenter;
  std::string indented;
  const auto write = [&](std::string_view text) {
    if (!pretty) {
      std::fwrite(text.data(), 1, text.size(), stdout);
      return;
    }
    indented.clear();
    indent_json_piece(indenter, text, indented);
    std::fwrite(indented.data(), 1, indented.size(), stdout);
  };
  DiffOutput output =
      write_diff_output_json(run.result, with_context, kContextLines, write, kIndexThreads);
  indented.clear();
  finish_json_indent(indenter, indented);
  indented.push_back('\n');
  std::fwrite(indented.data(), 1, indented.size(), stdout);
  return output;
}

int print_result(const Options& options, const DiffRun& run) {
  bool with_context = options.format != OutputFormat::Json || !options.no_context;
  bool streamed = options.format == OutputFormat::Json;
  DiffOutput output = streamed ? stream_json(run, with_context, options.pretty)
                               : DiffOutput::from_result(run.result, with_context, kContextLines);
  switch (options.format) {
    case OutputFormat::Json:  // written as it was made
      break;
    case OutputFormat::Markdown: {
      std::string text = render_markdown(output, collect_report_facts(run.result), run.skipped);
      std::fwrite(text.data(), 1, text.size(), stdout);
      break;
    }
    case OutputFormat::GitHub: {
      std::string text = render_github(output, run.skipped);
      std::fwrite(text.data(), 1, text.size(), stdout);
      break;
    }
    case OutputFormat::Report: {
      ReportSettings settings{colour_wanted(options), options.brief, options.all};
      std::string report = render_report(output, collect_report_facts(run.result), run.skipped,
                                         settings);
      std::fwrite(report.data(), 1, report.size(), stdout);
      break;
    }
  }
  if (options.fail_on_breaking) return output.summary.has_breaking ? kExitChanged : kExitOk;
  bool changed = !output.files.empty() || !output.moves.empty();
  return options.exit_code && changed ? kExitChanged : kExitOk;
}

int run_diff(const Options& options) {
  if (is_repository_diff(options)) {
    Result<DiffRun> run = run_repository_diff(options);
    if (!run) return fail(run.error());
    return print_result(options, *run);
  }
  DiffOptions diff_options;
  diff_options.keep_sources = true;
  Result<DiffResult> result = compute_file_diff(options.operands[0], options.operands[1], diff_options);
  if (!result) return fail(result.error());
  return print_result(options, DiffRun{std::move(*result), {}});
}

// git's external diff: path old-file old-hex old-mode new-file new-hex new-mode. A side git
// does not have is /dev/null; a submodule (mode 160000) or a side that is not text is left to
// git with a note, and the exit status stays 0 so that git goes on to the next file.
int run_external_diff(Options options) {
  const std::vector<std::string>& args = options.operands;
  const std::string& path = args[0];
  auto side = [&](size_t file, size_t mode) -> Result<std::optional<std::string>> {
    if (args[file] == "/dev/null" || args[mode] == ".") return std::optional<std::string>{};
    Result<std::string> bytes = read_bytes(args[file]);
    if (!bytes) return Error{bytes.error()};
    return std::optional<std::string>{std::move(*bytes)};
  };
  if (args[3] == "160000" || args[6] == "160000") {
    std::fprintf(stderr, "quarn: %s: submodule, skipped\n", utf8_lossy(path).c_str());
    return kExitOk;
  }
  Result<std::optional<std::string>> old_text = side(1, 3);
  if (!old_text) return fail(old_text.error());
  Result<std::optional<std::string>> new_text = side(4, 6);
  if (!new_text) return fail(new_text.error());
  DiffOptions diff_options;
  diff_options.keep_sources = true;
  RepositoryDiff diff = compute_blob_diff(path, *old_text, *new_text, diff_options);
  if (!diff.skipped.empty()) {
    const SkippedFile& skipped = diff.skipped.front();
    std::fprintf(stderr, "quarn: %s: %s, skipped\n", utf8_lossy(skipped.path).c_str(),
                 skipped.reason.c_str());
    return kExitOk;
  }
  options.exit_code = false;
  options.fail_on_breaking = false;
  print_result(options, DiffRun{std::move(diff.result), {}});
  return kExitOk;
}

// Output that could not be written in full (a full disk, a closed descriptor) is a failure,
// not a success with a document cut short.
int check_output_written(int status) {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
  return fail(std::string("cannot write the output: ") +
              (errno != 0 ? std::strerror(errno) : "write error"));
}

int run(const Options& options) {
  if (options.help) {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  try {
    if (options.command == "index") return run_index(options);
    if (options.command == "external-diff") return run_external_diff(options);
    return run_diff(options);
  } catch (const std::exception& error) {
    return fail(std::string("internal error: ") + error.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  Result<Options> options = parse_arguments(argc, argv);
  if (!options) {
    std::fprintf(stderr, "quarn: %s\n%s", options.error().c_str(), kUsage);
    return kExitError;
  }
  return check_output_written(run(*options));
}
