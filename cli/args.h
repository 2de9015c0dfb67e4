// The command line, read into one record: which command, which sides, which output.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"

enum class OutputFormat { Report, Json, Markdown, GitHub };

struct Options {
  bool help = false;
  std::string command;                // "index", "diff" or "external-diff"
  std::vector<std::string> operands;  // files, or refs with --refs
  std::vector<std::string> paths;     // path limits after "--"
  OutputFormat format = OutputFormat::Report;
  bool pretty = false, no_color = false, exit_code = false, no_context = false;
  bool brief = false, all = false;
  bool refs = false, staged = false;
  std::string commit;  // --commit REV
  bool fail_on_breaking = false;
  std::string repo = ".";
  bool repo_given = false;
};

extern const char* const kUsage;

Result<Options> parse_arguments(int argc, char** argv);

// True when the diff compares a repository (refs, index, working tree) rather than two files.
bool is_repository_diff(const Options& options);
