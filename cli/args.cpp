// Reads the command line: options anywhere, path limits after "--", and the seven (or nine)
// arguments git hands to an external diff command.
#include "args.h"

#include <optional>
#include <string_view>

// The usage text, ending with the rule that errors exit with 2. parse_arguments never prints it;
// on "--help" or "-h" it only sets help and returns.
const char* const kUsage =
    "usage: quarn index FILE [--pretty]\n"
    "       quarn diff OLD NEW [options]\n"
    "       quarn diff [--staged] [options] [-- PATH...]          working tree (or index) vs HEAD\n"
    "       quarn diff --refs BASE [HEAD] [options] [-- PATH...]  BASE..HEAD, BASE...HEAD too\n"
    "       quarn diff --commit REV [options] [-- PATH...]        one commit against its parent\n"
    "       quarn PATH OLD-FILE OLD-HEX OLD-MODE NEW-FILE NEW-HEX NEW-MODE  (git's external diff)\n"
    "\n"
    "index      print the entities of FILE as JSON (language from its extension)\n"
    "diff       compare two files, or revisions, the index and the working tree of the\n"
    "           repository in DIR (default: the current directory)\n"
    "\n"
    "-C DIR            the repository to read\n"
    "--staged          compare the index (instead of the working tree)\n"
    "--json            print the output document as JSON instead of the report\n"
    "--no-context      leave snippets and hunks out of the JSON document\n"
    "--format FORMAT   text (the report), json, markdown or github\n"
    "--brief           one line per entity, without its changed lines\n"
    "--all             list local variables too\n"
    "--pretty          indent JSON output\n"
    "--no-color        never colour the report (it is coloured only on a terminal)\n"
    "--exit-code       exit with 1 when something changed, as git diff does\n"
    "--fail-on breaking  exit with 1 when a breaking change is reported\n"
    "Errors exit with 2.\n";

namespace {

// Options may come anywhere; "--" ends them. "--help" or "-h" anywhere before "--" asks for
// the usage and nothing else.
bool asks_for_help(int argc, char** argv) {
  // The scan starts at argv[1], so "quarn -h" asks for help with no command given. A "--help"
  // after "--" does not count: in "quarn diff -- --help" it becomes a path limit.
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--") return false;
    if (arg == "--help" || arg == "-h") return true;
  }
  return false;
}

// git runs an external diff as `cmd path old-file old-hex old-mode new-file new-hex new-mode`,
// with two more arguments (new path, rename text) for a renamed file.
bool is_external_diff_call(int argc, char** argv) {
  // argc counts the program name, so 8 is the program plus seven arguments and 10 is the program
  // plus nine. Any first argument other than "diff" or "index" qualifies, so "quarn diff" with
  // seven more arguments is still read as an ordinary diff.
  if (argc != 8 && argc != 10) return false;
  std::string_view first = argv[1];
  return first != "diff" && first != "index";
}

// Only these four exact names are accepted. "text" selects the report, which is also the default
// in Options.
Result<OutputFormat> format_named(std::string_view name) {
  if (name == "text") return OutputFormat::Report;
  if (name == "json") return OutputFormat::Json;
  if (name == "markdown") return OutputFormat::Markdown;
  if (name == "github") return OutputFormat::GitHub;
  return Error{"unknown format: " + std::string(name) + " (text, json, markdown or github)"};
}

// Reads one option of `diff`; `i` moves past its value. Nothing when it is not one.
std::optional<Error> read_diff_option(Options& options, int argc, char** argv, int& i) {
  // The argument is copied so that it can be compared and joined into the "unknown option"
  // message.
  std::string arg = argv[i];
  // The option's value is the next argument.
  auto value = [&]() -> std::optional<std::string> {
    // With no next argument, i stays put and the caller reports the missing value. Otherwise i
    // advances past the value: for "--format json" at i = 3, i ends at 4 and the caller's loop
    // resumes at 5.
    if (i + 1 >= argc) return std::nullopt;
    return std::string(argv[++i]);
  };
  // Options are applied in order and later ones win, so "--json --format text" ends as the report.
  if (arg == "--json") {
    options.format = OutputFormat::Json;
  } else if (arg == "--no-color") {
    options.no_color = true;
  } else if (arg == "--exit-code") {
    options.exit_code = true;
  } else if (arg == "--no-context") {
    options.no_context = true;
  } else if (arg == "--brief") {
    options.brief = true;
  } else if (arg == "--all") {
    options.all = true;
  } else if (arg == "--refs") {
    options.refs = true;
  } else if (arg == "--staged" || arg == "--cached") {
    options.staged = true;
  } else if (arg == "--commit") {
    std::optional<std::string> rev = value();
    if (!rev) return Error{"--commit needs a revision"};
    options.commit = *rev;
  } else if (arg == "--format") {
    std::optional<std::string> name = value();
    if (!name) return Error{"--format needs a format (text, json, markdown or github)"};
    Result<OutputFormat> format = format_named(*name);
    if (!format) return Error{format.error()};
    options.format = *format;
  } else if (arg == "--fail-on") {
    std::optional<std::string> what = value();
    // A missing value and any value other than "breaking" get the same message.
    if (!what || *what != "breaking") return Error{"--fail-on takes: breaking"};
    options.fail_on_breaking = true;
  } else if (arg == "-C") {
    std::optional<std::string> directory = value();
    if (!directory) return Error{"-C needs a directory"};
    // repo defaults to ".", so the flag is the only record that -C was given. This lets "-C ."
    // still be refused for a two-file diff.
    options.repo = *directory;
    options.repo_given = true;
  } else {
    return Error{"unknown option: " + arg};
  }
  return std::nullopt;
}

// The cases are checked in precedence order: --commit, then --refs, then a plain operand count.
Result<Options> check_diff_operands(Options options) {
  if (!options.commit.empty()) {
    if (options.refs || options.staged || !options.operands.empty()) {
      return Error{"--commit takes no other revisions or files"};
    }
    return options;
  }
  if (options.refs) {
    // A single operand may itself be a range such as BASE...HEAD; the operand is passed on
    // unsplit.
    if (options.operands.empty() || options.operands.size() > 2) {
      return Error{"--refs takes one or two revisions"};
    }
    // --staged with --refs compares the index against exactly one revision, so one operand passes
    // and two are refused.
    if (options.staged && options.operands.size() == 2) {
      return Error{"--staged compares the index with one revision"};
    }
    return options;
  }
  // With no operands and neither --refs nor --commit, the diff is the working tree, or the index
  // with --staged, against HEAD.
  if (options.operands.empty()) return options;  // the working tree (or index) against HEAD
  if (options.operands.size() != 2) return Error{"diff takes 2 operands"};
  if (options.staged) return Error{"--staged compares the index, not two files"};
  if (options.repo_given) return Error{"-C is used with a repository diff, not two files"};
  if (!options.paths.empty()) return Error{"paths after -- limit a repository diff, not two files"};
  return options;
}

}  // namespace

// This mirrors check_diff_operands. Among accepted diffs, only a two-file diff has operands
// without refs, staged or commit. The "index" and "external-diff" commands always give false.
bool is_repository_diff(const Options& options) {
  return options.command == "diff" &&
         (options.refs || options.staged || !options.commit.empty() || options.operands.empty());
}

Result<Options> parse_arguments(int argc, char** argv) {
  Options options;
  // Help is checked before the argument count, so it wins over every other error.
  if (asks_for_help(argc, argv)) {
    options.help = true;
    return options;
  }
  if (argc < 2) return Error{"missing command"};
  if (is_external_diff_call(argc, argv)) {
    options.command = "external-diff";
    // All seven or nine arguments are kept in order as operands, unchecked. No options are read in
    // this form.
    for (int i = 1; i < argc; ++i) options.operands.push_back(argv[i]);
    return options;
  }
  options.command = argv[1];
  if (options.command != "index" && options.command != "diff") {
    return Error{"unknown command: " + options.command};
  }
  bool after_separator = false;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    // After "--", "index" takes each argument as an operand, so a file named with a leading dash
    // can be given. "diff" takes each as a path limit.
    if (after_separator) {
      (options.command == "index" ? options.operands : options.paths).push_back(arg);
    } else if (arg == "--") {
      after_separator = true;
    } else if (arg.empty() || arg[0] != '-' || arg == "-") {
      options.operands.push_back(arg);
    } else if (arg == "--pretty") {
      options.pretty = true;
    } else if (options.command != "diff") {
      return Error{"unknown option: " + arg};
    } else if (std::optional<Error> error = read_diff_option(options, argc, argv, i)) {
      return *error;
    }
  }
  if (options.command == "index") {
    // "index" needs exactly one FILE.
    if (options.operands.size() != 1) return Error{"index takes 1 operand"};
    return options;
  }
  // For "diff", the operand rules are checked only after every argument has been read.
  return check_diff_operands(std::move(options));
}
