// The `quarn` command: index a file, or diff two files or two revisions of a repository.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drivers/diff.h"
#include "index/index.h"
#include "documents/json_index.h"
#include "output/output.h"
#include "report.h"
#include "base/text.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitChanged = 1;
constexpr int kExitError = 2;

constexpr const char* kUsage =
    "usage: quarn index FILE [--pretty]\n"
    "       quarn diff OLD NEW [--json] [--pretty] [--no-color] [--exit-code]\n"
    "       quarn diff --refs BASE HEAD [-C DIR] [--json] [--pretty] [--no-color] [--exit-code]\n"
    "\n"
    "index      print the entities of FILE as JSON (language from its extension)\n"
    "diff       compare two files, or with --refs every file changed between two git\n"
    "           revisions of the repository in DIR (default: the current directory)\n"
    "\n"
    "--json       print the output document as JSON instead of the report\n"
    "--pretty     indent JSON output\n"
    "--no-color   never colour the report (it is coloured only on a terminal)\n"
    "--exit-code  exit with 1 when something changed, as git diff does\n";

struct Options {
  bool help = false;
  std::string command;
  std::vector<std::string> operands;
  bool json = false, pretty = false, no_color = false, exit_code = false, refs = false;
  std::string repo = ".";
};

// Options may come anywhere; "--" ends them (so a file named "-x" can be given).
// "--help" or "-h" anywhere before "--" asks for the usage and nothing else.
bool asks_for_help(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--") return false;
    if (arg == "--help" || arg == "-h") return true;
  }
  return false;
}

Result<Options> parse_arguments(int argc, char** argv) {
  Options options;
  if (asks_for_help(argc, argv)) {
    options.help = true;
    return options;
  }
  if (argc < 2) return Error{"missing command"};
  options.command = argv[1];
  if (options.command != "index" && options.command != "diff") {
    return Error{"unknown command: " + options.command};
  }
  bool only_operands = false;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (only_operands || arg.empty() || arg[0] != '-' || arg == "-") {
      options.operands.push_back(arg);
    } else if (arg == "--") {
      only_operands = true;
    } else if (arg == "--pretty") {
      options.pretty = true;
    } else if (arg == "--json" && options.command == "diff") {
      options.json = true;
    } else if (arg == "--no-color" && options.command == "diff") {
      options.no_color = true;
    } else if (arg == "--exit-code" && options.command == "diff") {
      options.exit_code = true;
    } else if (arg == "--refs" && options.command == "diff") {
      options.refs = true;
    } else if (arg == "-C" && options.command == "diff") {
      if (++i == argc) return Error{"-C needs a directory"};
      options.repo = argv[i];
    } else {
      return Error{"unknown option: " + arg};
    }
  }
  size_t wanted = options.command == "index" ? 1 : 2;
  if (options.operands.size() != wanted) {
    return Error{options.command + " takes " + std::to_string(wanted) + " operand" +
                 (wanted == 1 ? "" : "s")};
  }
  if (options.repo != "." && !options.refs) return Error{"-C is used with --refs"};
  return options;
}

void print_json(const std::string& compact, bool pretty) {
  std::string text = pretty ? pretty_print_json(compact) : compact;
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

int fail(const std::string& message) {
  std::fprintf(stderr, "quarn: %s\n", message.c_str());
  return kExitError;
}

Result<std::string> read_text_file(const std::string& path) {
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
  if (!is_valid_utf8(content)) {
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

int run_diff(const Options& options) {
  DiffOptions diff_options;
  diff_options.keep_sources = true;
  Result<DiffResult> result =
      options.refs ? compute_diff(options.repo, options.operands[0], options.operands[1], diff_options)
                   : compute_file_diff(options.operands[0], options.operands[1], diff_options);
  if (!result) return fail(result.error());
  DiffOutput output = DiffOutput::from_result(*result, kWithContext, kContextLines);
  if (options.json) {
    print_json(diff_output_to_json(output), options.pretty);
  } else {
    bool color = !options.no_color && isatty(STDOUT_FILENO);
    std::string report = render_report(output, color);
    std::fwrite(report.data(), 1, report.size(), stdout);
  }
  bool changed = !output.files.empty() || !output.moves.empty();
  return options.exit_code && changed ? kExitChanged : kExitOk;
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
    return options.command == "index" ? run_index(options) : run_diff(options);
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
