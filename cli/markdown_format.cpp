// GitHub-flavoured Markdown for a pull-request comment: breaking changes first, moved files
// and moves, a table per file, token changes folded under each table.
#include <algorithm>
#include <string_view>
#include <vector>

#include "formats.h"

namespace {

// Table cells end at a "|" and at a line break; code spans end at a backtick.
std::string cell(std::string_view text) {
  // Escapes text for a table cell. A "|" becomes "\|" so it cannot split the column. Line breaks
  // and other control characters except tab become spaces, so the row stays on one line. Backticks
  // become apostrophes, so a code span built from the result cannot close early. Example: "a|b\nc"
  // becomes "a\|b c".
  std::string out;
  for (char c : text) {
    if (c == '|') {
      out += "\\|";
    } else if (c == '\n' || c == '\r') {
      out += ' ';
    } else if (c == '`') {
      out += '\'';
    } else if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// Because cell has already replaced every backtick, one pair of backticks is always enough to hold
// the text.
std::string code(std::string_view text) { return "`" + cell(text) + "`"; }

// Gives a bare number or range with no "line" word, e.g. (12, 12) gives "12" and (12, 18) gives
// "12-18".
std::string lines_text(uint32_t first, uint32_t last) {
  return first == last ? std::to_string(first)
                       : std::to_string(first) + "-" + std::to_string(last);
}

// One table row per breaking entry, in the order output.breaking holds them. The Where column is
// file:line.
void render_breaking(const DiffOutput& output, std::string& out) {
  if (output.breaking.empty()) return;
  out += "### Breaking changes (" + std::to_string(output.breaking.size()) + ")\n\n";
  out += "| Entity | Kind | Where | Reason |\n|---|---|---|---|\n";
  for (const BreakingEntry& entry : output.breaking) {
    out += "| " + code(entry.entity) + " | " + cell(entry.kind) + " | " + code(entry.file) + ":" +
           std::to_string(entry.line) + " | " + cell(entry.reason) + " |\n";
  }
  out += "\n";
}

void render_moves(const DiffOutput& output, const std::vector<MovedFile>& moved_files,
                  std::string& out) {
  // The section depends only on output.moves: with no moves, nothing is written, even when
  // moved_files has entries.
  if (output.moves.empty()) return;
  out += "### Renames and moves\n\n";
  for (const MovedFile& moved : moved_files) {
    out += "- " + code(moved.from_file) + " → " + code(moved.to_file) + " (moved, " +
           std::to_string(moved.moves.size()) + " entities; " + std::to_string(moved.changed) +
           " changed)\n";
  }
  for (const MoveEntry& move : output.moves) {
    bool whole_file = false;
    // A move counts as part of a whole-file move when any moved file starts at the same source
    // file.
    for (const MovedFile& moved : moved_files) whole_file |= moved.from_file == move.from_file;
    // Moves of confidence 1.0 inside a whole-file move are already covered by that file's summary
    // line. A move with confidence 0.8 is still listed on its own.
    if (whole_file && move.confidence >= 1.0) continue;
    out += "- " + cell(move.kind) + " " + code(move.entity) + ": " + code(move.from_file) + ":" +
           std::to_string(move.from_line) + " → " + code(move.to_file) + ":" +
           std::to_string(move.to_line) + (move.breaking ? " **breaking**" : "") + "\n";
  }
  out += "\n";
}

void render_token_details(const FileSection& section, std::string& out) {
  // Counts the token changes of all entities first, so the summary shows the total and the whole
  // block is left out when the count is zero.
  size_t count = 0;
  for (const OutputEntity& entity : section.entities) count += entity.token_changes.size();
  if (count == 0) return;
  out += "\n<details><summary>Token changes (" + std::to_string(count) + ")</summary>\n\n";
  for (const OutputEntity& entity : section.entities) {
    for (const TokenChange& token : entity.token_changes) {
      out += "- " + code(entity.name) + " " + cell(token.type) + ": " + code(token.from) + " → " +
             code(token.to) + "\n";
    }
  }
  out += "\n</details>\n";
}

void render_file(const FileSection& section, const ReportFacts& facts, std::string& out) {
  out += "#### " + code(section.file) + "\n\n";
  out += "| Change | Kind | Entity | Lines |\n|---|---|---|---|\n";
  size_t hidden_locals = 0;
  std::vector<const OutputEntity*> by_line;
  for (const OutputEntity& entity : section.entities) by_line.push_back(&entity);
  // Rows go by starting line; stable_sort keeps entities that share a line in their section order.
  std::stable_sort(by_line.begin(), by_line.end(),
                   [](const OutputEntity* a, const OutputEntity* b) { return a->line < b->line; });
  for (const OutputEntity* listed : by_line) {
    const OutputEntity& entity = *listed;
    const EntityFacts* entity_facts = find_entity_facts(facts, section.file, entity);
    // Entities whose facts mark them local are counted instead of listed; entities with no facts
    // are always listed.
    if (entity_facts && entity_facts->local) {
      ++hidden_locals;
      continue;
    }
    std::string name = entity.old_name ? code(*entity.old_name) + " → " + code(entity.name)
                                       : code(entity.name);
    if (entity.breaking) name += " **breaking: " + cell(entity.breaking_reason.value_or("")) + "**";
    // The internal value formatting_only is shown as "formatting only"; every other change name
    // passes through cell unchanged.
    out += "| " + cell(entity.change == "formatting_only" ? "formatting only" : entity.change) +
           " | " + cell(entity.kind) + " | " + name + " | " +
           lines_text(entity.line, entity.line_end) + " |\n";
  }
  if (hidden_locals > 0) {
    // Example: 1 gives "1 local variable of listed functions not shown.", 3 gives "3 local
    // variables ...".
    out += "\n" + std::to_string(hidden_locals) + " local variable" +
           (hidden_locals == 1 ? "" : "s") + " of listed functions not shown.\n";
  }
  // Token details cover every entity of the section, including locals hidden from the table above.
  render_token_details(section, out);
  out += "\n";
}

void render_skipped(const std::vector<SkippedFile>& skipped, std::string& out) {
  if (skipped.empty()) return;
  out += "<details><summary>Not analysed (" + std::to_string(skipped.size()) +
         ")</summary>\n\n";
  for (const SkippedFile& file : skipped) {
    // The detail is added in parentheses only when it is non-empty.
    out += "- " + code(file.path) + ": " + cell(file.reason) +
           (file.detail.empty() ? "" : " (" + cell(file.detail) + ")") + "\n";
  }
  out += "\n</details>\n";
}

}  // namespace

std::string render_markdown(const DiffOutput& output, const ReportFacts& facts,
                            const std::vector<SkippedFile>& skipped) {
  // Order of sections: heading with the natural-language summary, breaking changes, moves, one
  // table per file, then the skipped files.
  std::string out = "## quarn: " + cell(output.summary.natural_language) + "\n\n";
  render_breaking(output, out);
  render_moves(output, find_moved_files(output, facts), out);
  for (const FileSection& section : output.files) render_file(section, facts, out);
  render_skipped(skipped, out);
  return out;
}
