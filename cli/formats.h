// The diff for other readers than a terminal: Markdown for a pull-request comment, and GitHub
// Actions workflow commands that annotate files and lines.
#pragma once

#include <string>
#include <vector>

#include "drivers/worktree.h"
#include "output/output.h"
#include "report.h"

std::string render_markdown(const DiffOutput& output, const ReportFacts& facts,
                            const std::vector<SkippedFile>& skipped);

std::string render_github(const DiffOutput& output, const std::vector<SkippedFile>& skipped);
