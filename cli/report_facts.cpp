// What the report reads from the diff result besides the output document: the parent of
// each entity, which variables are local, the hunks of entities moved between files, and
// which files were deleted or added.
#include <utility>

#include "analysis/inline_diff.h"
#include "drivers/diff.h"
#include "report.h"

namespace {

// Kinds whose entities can own local variables; collect_report_facts marks a variable local only
// when its parent name is one of these kinds in the same file.
bool is_callable_kind(const std::string& kind) {
  return kind == "function" || kind == "method" || kind == "constructor" ||
         kind == "arrow_function" || kind == "closure";
}

// Requires at least one side; collect_report_facts skips diffs with neither. The new side wins
// when both exist, so a modified entity reports its new lines and parent.
const Entity& shown_side(const EntityDiff& diff) {
  return diff.new_entity ? *diff.new_entity : *diff.old_entity;
}

// Gathers (file, name) pairs from both sides of every diff, so a variable whose function exists
// only on the old side still finds a callable parent.
std::set<std::pair<std::string, std::string>> callables_by_file(const DiffResult& result) {
  std::set<std::pair<std::string, std::string>> callables;
  for (const EntityDiff& diff : result.diffs) {
    for (const std::optional<Entity>* side : {&diff.old_entity, &diff.new_entity}) {
      if (*side && is_callable_kind((*side)->kind)) callables.insert({(*side)->file, (*side)->name});
    }
  }
  return callables;
}

// Stores hunks only for a move whose signature or body changed, with both sides and both source
// maps present and each file found in its map; any other move gets no entry.
void add_move_hunks(const DiffResult& result, const EntityDiff& diff, ReportFacts& facts) {
  if (!diff.old_entity || !diff.new_entity || !result.old_sources || !result.new_sources) return;
  // An unknown change flag counts as unchanged.
  if (!diff.sig_changed.value_or(false) && !diff.body_changed.value_or(false)) return;
  auto old_source = result.old_sources->find(diff.old_entity->file);
  auto new_source = result.new_sources->find(diff.new_entity->file);
  if (old_source == result.old_sources->end() || new_source == result.new_sources->end()) return;
  std::string old_text = extract_entity_text(old_source->second, diff.old_entity->line_start,
                                             diff.old_entity->line_end);
  std::string new_text = extract_entity_text(new_source->second, diff.new_entity->line_start,
                                             diff.new_entity->line_end);
  // When the inline diff gives nothing, no key is written, so the report sees no hunks for this
  // move.
  if (auto hunks = compute_inline_diff_hunked(old_text, new_text, kContextLines)) {
    facts.move_hunks[{diff.name, diff.old_entity->file, diff.new_entity->file}] = std::move(*hunks);
  }
}

}  // namespace

ReportFacts collect_report_facts(const DiffResult& result) {
  ReportFacts facts;
  std::set<std::pair<std::string, std::string>> callables = callables_by_file(result);
  for (const EntityDiff& diff : result.diffs) {
    if (!diff.old_entity && !diff.new_entity) continue;
    const Entity& entity = shown_side(diff);
    // Moved variables are never local. Example: a variable with parent "run" in a.py is local when
    // a.py has a function, method or similar named "run" on either side.
    bool local = diff.change != ChangeKind::Moved && entity.kind == "variable" && entity.parent &&
                 callables.count({entity.file, *entity.parent});
    // The key takes file and kind from the diff but lines from the shown side; several diffs can
    // share one key, so find_entity_facts later picks among them by name.
    facts.entities[{diff.file, diff.kind, entity.line_start, entity.line_end}].push_back(
        EntityFacts{diff.name, entity.parent, local});
    if (diff.change == ChangeKind::Moved && diff.old_file && *diff.old_file != diff.file) {
      add_move_hunks(result, diff, facts);
    }
  }
  // Without both source maps the deleted and added sets stay empty, and find_moved_files then
  // returns nothing.
  if (result.old_sources && result.new_sources) {
    for (const auto& [file, text] : *result.old_sources) {
      if (!result.new_sources->count(file)) facts.deleted_files.insert(file);
    }
    for (const auto& [file, text] : *result.new_sources) {
      if (!result.old_sources->count(file)) facts.added_files.insert(file);
    }
  }
  return facts;
}

// Returns the first candidate whose name equals the output name, or whose "parent.name" does; e.g.
// a candidate "add" with parent "Inventory" matches the output name "Inventory.add".
const EntityFacts* find_entity_facts(const ReportFacts& facts, const std::string& file,
                                     const OutputEntity& entity) {
  auto found = facts.entities.find({file, entity.kind, entity.line, entity.line_end});
  if (found == facts.entities.end()) return nullptr;
  for (const EntityFacts& candidate : found->second) {
    if (candidate.name == entity.name) return &candidate;
    if (candidate.parent && *candidate.parent + "." + candidate.name == entity.name) {
      return &candidate;
    }
  }
  return nullptr;
}

// A source file counts as moved whole only if it was deleted, every kept move goes from it to one
// added file, and the output lists no section for it.
std::vector<MovedFile> find_moved_files(const DiffOutput& output, const ReportFacts& facts) {
  std::map<std::string, MovedFile> by_source;
  std::set<std::string> split;  // deleted files whose entities went to more than one file
  for (const MoveEntry& move : output.moves) {
    if (!facts.deleted_files.count(move.from_file) || !facts.added_files.count(move.to_file)) {
      continue;
    }
    MovedFile& moved = by_source[move.from_file];
    // Once a move is recorded, a second destination marks the source as split; the fields below
    // still take the latest move.
    if (!moved.moves.empty() && moved.to_file != move.to_file) split.insert(move.from_file);
    moved.from_file = move.from_file;
    moved.to_file = move.to_file;
    moved.moves.push_back(&move);
    // Moves with confidence below 1.0 are counted as changed.
    if (move.confidence < 1.0) ++moved.changed;
  }
  std::vector<MovedFile> moved_files;
  for (auto& [file, moved] : by_source) {
    bool left_entities = false;
    // A deleted file that still has an output section kept entities that did not move.
    for (const FileSection& section : output.files) left_entities |= section.file == file;
    // The map orders keys, so the result is sorted by source file.
    if (!split.count(file) && !left_entities) moved_files.push_back(std::move(moved));
  }
  return moved_files;
}
