// The readable report of a diff, for a person at a terminal, and what it needs to know
// beyond the output document (parents of entities, hunks of moved entities, deleted files).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "drivers/worktree.h"
#include "output/output.h"

struct EntityFacts {
  std::string name;  // the diff's name, e.g. "Inventory.add"
  std::optional<std::string> parent;
  bool local = false;  // a variable whose parent is a function or method
};

struct ReportFacts {
  // (file, kind, line, line_end) of an output entity -> the diffs that may have made it.
  std::map<std::tuple<std::string, std::string, uint32_t, uint32_t>, std::vector<EntityFacts>>
      entities;
  // (entity, from_file, to_file) of a changed cross-file move -> its hunks.
  std::map<std::tuple<std::string, std::string, std::string>, std::vector<DiffLine>> move_hunks;
  std::set<std::string> deleted_files, added_files;
};

struct ReportSettings {
  bool color = false;
  bool brief = false;  // one line per entity
  bool all = false;    // local variables too
};

ReportFacts collect_report_facts(const DiffResult& result);

// The facts of one output entity, when the diff result had them.
const EntityFacts* find_entity_facts(const ReportFacts& facts, const std::string& file,
                                     const OutputEntity& entity);

// Files that moved whole: every entity of a deleted file moved to one added file.
struct MovedFile {
  std::string from_file, to_file;
  std::vector<const MoveEntry*> moves;
  size_t changed = 0;
};
std::vector<MovedFile> find_moved_files(const DiffOutput& output, const ReportFacts& facts);

std::string render_report(const DiffOutput& output, const ReportFacts& facts,
                          const std::vector<SkippedFile>& skipped, const ReportSettings& settings);
