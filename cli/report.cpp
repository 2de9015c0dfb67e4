// The readable report: breaking changes first, then moved files and moves, then each file's
// changed entities grouped under their parents with their changed lines, then the summary
// and the files that could not be analysed.
#include "report.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace {

// A big change to one entity must not bury the rest of the report.
constexpr size_t kHunkLinesShown = 40;
// The widest patterns come first; past these many the rest are only counted.
constexpr size_t kPatternsShown = 10;
// Past these many files of one reason, the report gives a count and the first names.
constexpr size_t kSkippedNamesShown = 5;
// Parents nest classes in classes; deeper than this is listed flat.
constexpr int kMaxNesting = 16;

// U+0080..U+009F, the C1 controls, at text[pos]: U+009B starts a control sequence on some
// terminals.
bool is_c1_control(std::string_view text, size_t pos) {
  // 0xC2 followed by a byte in 0x80..0x9F is the UTF-8 form of U+0080..U+009F. The bounds check
  // makes a trailing 0xC2 at the end of the text return false.
  if (static_cast<unsigned char>(text[pos]) != 0xC2 || pos + 1 >= text.size()) return false;
  unsigned char next = static_cast<unsigned char>(text[pos + 1]);
  return next >= 0x80 && next <= 0x9F;
}

// Names, paths and texts come from the compared files; a control character in one (an escape
// sequence in a JSON key, a newline in a file name) must not reach the terminal as itself.
std::string shown(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char escaped[8];
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\t') || c == 0x7F) {
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    } else if (is_c1_control(text, i)) {
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(text[++i]));
      out += escaped;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

struct Palette {
  bool on = false;
  std::string paint(const std::string& text, const char* code) const {
    // When off, text is returned untouched, with no escape codes at all.
    return on ? std::string("\x1b[") + code + "m" + text + "\x1b[0m" : text;
  }
  std::string bold(const std::string& t) const { return paint(t, "1"); }
  std::string dim(const std::string& t) const { return paint(t, "2"); }
  std::string red(const std::string& t) const { return paint(t, "31"); }
  std::string green(const std::string& t) const { return paint(t, "32"); }
  std::string yellow(const std::string& t) const { return paint(t, "33"); }
  std::string cyan(const std::string& t) const { return paint(t, "36"); }
  std::string breaking(const std::string& t) const { return paint(t, "1;31"); }
};

// Holds references to the caller's facts and settings, so it must not outlive the arguments of
// render_report.
struct Context {
  Palette p;
  const ReportFacts& facts;
  const ReportSettings& settings;
};

// Appends spaces up to width and never truncates; text already as wide as width or wider comes
// back unchanged. Width counts bytes.
std::string pad(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string lines_text(uint32_t first, uint32_t last) {
  return first == last ? "line " + std::to_string(first)
                       : "lines " + std::to_string(first) + "-" + std::to_string(last);
}

std::string plural(size_t count, const char* word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

std::string change_label(const Palette& p, const std::string& change) {
  // Labels are padded before colouring, so the escape codes do not count toward the 17 columns.
  if (change == "added") return p.green(pad("+ added", 17));
  if (change == "removed") return p.red(pad("- removed", 17));
  if (change == "modified") return p.yellow(pad("~ modified", 17));
  if (change == "renamed") return p.cyan(pad("> renamed", 17));
  // Any change value not matched above, formatting_only included, gets the formatting-only label.
  return p.dim(pad("= formatting only", 17));
}

// Hunk lines as git diff prints them, indented under their entity and capped.
void render_hunks(const Palette& p, const std::vector<DiffLine>& hunks, const std::string& indent,
                  std::string& out) {
  // At most 40 lines: with 55 hunk lines, 40 are printed and then "… 15 more lines".
  size_t shown_lines = std::min(hunks.size(), kHunkLinesShown);
  for (size_t i = 0; i < shown_lines; ++i) {
    const DiffLine& line = hunks[i];
    switch (line.kind) {
      case DiffLineKind::Removed: out += indent + p.red("-" + shown(line.text)) + "\n"; break;
      case DiffLineKind::Added: out += indent + p.green("+" + shown(line.text)) + "\n"; break;
      case DiffLineKind::Context: out += indent + " " + shown(line.text) + "\n"; break;
      case DiffLineKind::Separator: out += indent + p.cyan(shown(line.text)) + "\n"; break;
    }
  }
  if (hunks.size() > shown_lines) {
    out += indent + p.dim("… " + plural(hunks.size() - shown_lines, "more line")) + "\n";
  }
}

void render_token_changes(const Palette& p, const OutputEntity& entity, const std::string& indent,
                          std::string& out) {
  for (const TokenChange& token : entity.token_changes) {
    out += indent + p.dim(pad(token.type, 19)) + " " + p.red(shown(token.from)) + " → " +
           p.green(shown(token.to)) + "\n";
  }
}

// Matches on file, line and kind, not name. The first match wins, and nullptr means the entity has
// no section entry.
const OutputEntity* find_output_entity(const DiffOutput& output, const BreakingEntry& entry) {
  for (const FileSection& section : output.files) {
    if (section.file != entry.file) continue;
    for (const OutputEntity& entity : section.entities) {
      if (entity.line == entry.line && entity.kind == entry.kind) return &entity;
    }
  }
  return nullptr;
}

void render_breaking(const Context& c, const DiffOutput& output, std::string& out) {
  if (output.breaking.empty()) return;
  const Palette& p = c.p;
  out += p.breaking("Breaking changes (" + std::to_string(output.breaking.size()) + ")") + "\n";
  for (const BreakingEntry& entry : output.breaking) {
    std::string renamed;
    const OutputEntity* entity = find_output_entity(output, entry);
    // The rename note appears only when the entity was found and has an old name.
    if (entity && entity->old_name) renamed = " (renamed from " + shown(*entity->old_name) + ")";
    out += "  " + p.breaking("!") + " " + p.red(shown(entry.reason)) + ": " + shown(entry.kind) +
           " " + p.bold(shown(entry.entity)) + renamed + "  " +
           p.dim(shown(entry.file) + ":" + std::to_string(entry.line)) + "\n";
  }
  out += "\n";
}

// One decimal place, e.g. 0.93 gives "0.9".
std::string confidence_text(double confidence) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%.1f", confidence);
  return buffer;
}

void render_move_hunks(const Context& c, const MoveEntry& move, const std::string& indent,
                       std::string& out) {
  // Brief mode drops hunks. Otherwise they are looked up by entity, source and target file, and a
  // move with no entry prints nothing.
  if (c.settings.brief) return;
  auto hunks = c.facts.move_hunks.find({move.entity, move.from_file, move.to_file});
  if (hunks != c.facts.move_hunks.end()) render_hunks(c.p, hunks->second, indent, out);
}

// A file renamed or moved whole is one line; only the entities that changed on the way
// follow it (each individual move stays in --json).
void render_moved_files(const Context& c, const std::vector<MovedFile>& moved_files,
                        std::string& out) {
  const Palette& p = c.p;
  for (const MovedFile& moved : moved_files) {
    // Example heading line: "1 entity" or "3 entities", followed by the number of them that
    // changed.
    out += p.bold(shown(moved.from_file) + " → " + shown(moved.to_file)) +
           p.dim(" (moved, " + std::to_string(moved.moves.size()) +
                 (moved.moves.size() == 1 ? " entity" : " entities") +
                 "; " + std::to_string(moved.changed) + " changed)") +
           "\n";
    for (const MoveEntry* move : moved.moves) {
      // Only moves below confidence 1.0 are listed under the file, labelled as modified.
      if (move->confidence >= 1.0) continue;
      out += "  " + p.yellow(pad("~ modified", 17)) + " " + pad(shown(move->kind), 10) + " " +
             p.bold(shown(move->entity)) + "  " + p.dim(lines_text(move->to_line, move->to_line)) +
             (move->breaking ? "  " + p.breaking("BREAKING") : "") + "\n";
      render_move_hunks(c, *move, "      ", out);
    }
    out += "\n";
  }
}

// Matches on the source file only.
bool in_moved_file(const std::vector<MovedFile>& moved_files, const MoveEntry& move) {
  for (const MovedFile& moved : moved_files) {
    if (moved.from_file == move.from_file) return true;
  }
  return false;
}

void render_moves(const Context& c, const DiffOutput& output,
                  const std::vector<MovedFile>& moved_files, std::string& out) {
  std::vector<const MoveEntry*> moves;
  for (const MoveEntry& move : output.moves) {
    // Moves inside a whole-file move are left out whatever their confidence, because
    // render_moved_files already covered them. The header counts only the moves that remain.
    if (!in_moved_file(moved_files, move)) moves.push_back(&move);
  }
  if (moves.empty()) return;
  const Palette& p = c.p;
  out += p.bold("Moves (" + std::to_string(moves.size()) + ")") + "\n";
  for (const MoveEntry* move : moves) {
    out += "  " + shown(move->kind) + " " + p.bold(shown(move->entity)) + "  " +
           shown(move->from_file) + ":" + std::to_string(move->from_line) + " → " +
           shown(move->to_file) + ":" + std::to_string(move->to_line) + "  " +
           p.dim("confidence " + confidence_text(move->confidence));
    if (move->breaking) out += "  " + p.breaking("BREAKING");
    out += "\n";
    render_move_hunks(c, *move, "      ", out);
  }
  out += "\n";
}

void render_patterns(const Palette& p, const DiffOutput& output, std::string& out) {
  if (output.patterns.empty()) return;
  out += p.bold("Cross-file patterns (" + std::to_string(output.patterns.size()) + ")") + "\n";
  // The first 10 patterns in stored order are listed; with 13 patterns, 10 are listed and then "…
  // and 3 more".
  for (size_t i = 0; i < output.patterns.size() && i < kPatternsShown; ++i) {
    const OutputPattern& pattern = output.patterns[i];
    std::string files;
    for (const std::string& file : pattern.files) files += (files.empty() ? "" : ", ") + shown(file);
    // The entity name is preferred; the pattern type stands in when there is none.
    std::string what = shown(pattern.entity_name ? *pattern.entity_name : pattern.type);
    out += "  " + pattern.id + "  " + shown(pattern.entity_kind) + " " + p.bold(what) + " in " +
           std::to_string(pattern.file_count) + " files: " + files + "\n";
  }
  if (output.patterns.size() > kPatternsShown) {
    out += p.dim("  … and " + std::to_string(output.patterns.size() - kPatternsShown) +
                 " more") + "\n";
  }
  out += "\n";
}

// One entity of a file section, or a parent that is itself unchanged and only heads its
// changed members.
struct Node {
  // Null for a header node that stands for an unchanged parent.
  const OutputEntity* entity = nullptr;
  std::string name;  // qualified name, for finding children
  // Set only on header nodes; it is the text they print.
  std::string parent_header;
  uint32_t line = 0;
  std::vector<size_t> children;
};

// Strips a leading "Parent." prefix: parent "Foo" turns "Foo.bar" into "bar". "Foobar" and "Foo."
// stay whole, since a dot right after the prefix and at least one character after it are required.
std::string short_name(const std::string& name, const std::optional<std::string>& parent) {
  if (parent && name.size() > parent->size() + 1 && name.compare(0, parent->size(), *parent) == 0 &&
      name[parent->size()] == '.') {
    return name.substr(parent->size() + 1);
  }
  return name;
}

void render_entity_line(const Context& c, const OutputEntity& entity,
                        const std::optional<std::string>& parent, const std::string& indent,
                        std::string& out) {
  const Palette& p = c.p;
  std::string name = short_name(entity.name, parent);
  // The old and new names are both shortened against the same parent.
  if (entity.old_name) name = short_name(*entity.old_name, parent) + " → " + name;
  std::string where = entity.change == "removed"
                          ? "was " + lines_text(entity.line, entity.line_end)
                          : lines_text(entity.line, entity.line_end);
  out += indent + change_label(p, entity.change) + " " + pad(shown(entity.kind), 10) + " " +
         p.bold(shown(name)) + "  " + p.dim(where);
  // A missing sig_changed counts as false.
  if (entity.sig_changed.value_or(false)) out += "  " + p.yellow("signature changed");
  if (entity.breaking) {
    out += "  " + p.breaking("BREAKING") +
           p.red(": " + shown(entity.breaking_reason.value_or("breaking change")));
  }
  out += "\n";
  if (c.settings.brief) return;
  // Hunks are preferred; token changes are shown only when the entity has no context hunks.
  if (entity.context && entity.context->hunks) {
    render_hunks(p, *entity.context->hunks, indent + "      ", out);
  } else {
    render_token_changes(p, entity, indent + "      ", out);
  }
}

void render_node(const Context& c, const std::vector<Node>& nodes, size_t index,
                 const std::optional<std::string>& parent, int depth, std::string& out) {
  const Node& node = nodes[index];
  // Indentation is 2 + 2 × depth, with depth capped at 16, so at most 34 spaces. Deeper recursion
  // still happens, but the indent stops growing.
  std::string indent(2 + 2 * static_cast<size_t>(std::min(depth, kMaxNesting)), ' ');
  if (node.entity) {
    render_entity_line(c, *node.entity, parent, indent, out);
  } else {
    out += indent + c.p.dim(shown(short_name(node.parent_header, parent))) + "\n";
  }
  // Children shorten their names against this node's qualified name.
  for (size_t child : node.children) render_node(c, nodes, child, node.name, depth + 1, out);
}

// Members go under their parent (an entity of the section, or a header for an unchanged
// parent); everything is ordered by line.
void render_section_entities(const Context& c, const FileSection& section, std::string& out) {
  std::vector<const OutputEntity*> listed;
  std::vector<const EntityFacts*> listed_facts;
  size_t hidden_locals = 0;
  for (const OutputEntity& entity : section.entities) {
    const EntityFacts* facts = find_entity_facts(c.facts, section.file, entity);
    // Locals are hidden unless --all is set.
    if (facts && facts->local && !c.settings.all) {
      ++hidden_locals;
      continue;
    }
    listed.push_back(&entity);
    listed_facts.push_back(facts);
  }
  std::vector<size_t> order(listed.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Positions are sorted by starting line; stable_sort keeps ties in section order.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return listed[a]->line < listed[b]->line; });

  std::vector<Node> nodes;
  std::map<std::string, size_t> by_name;
  std::vector<size_t> roots;
  // Nodes are built in line order, so a parent is found only if it came earlier. Otherwise a
  // header node is made under the parent's name, and later siblings attach to that header.
  for (size_t i : order) {
    const EntityFacts* facts = listed_facts[i];
    // The qualified name from facts is used when present; otherwise the entity's own name.
    Node node{listed[i], facts ? facts->name : listed[i]->name, "", listed[i]->line, {}};
    size_t index = nodes.size();
    nodes.push_back(node);
    std::optional<std::string> parent = facts ? facts->parent : std::nullopt;
    if (!parent) {
      roots.push_back(index);
    } else if (auto found = by_name.find(*parent); found != by_name.end()) {
      nodes[found->second].children.push_back(index);
    } else {
      size_t header = nodes.size();
      // The header takes its first child's line and becomes a root, so it is never nested under a
      // grandparent.
      nodes.push_back(Node{nullptr, *parent, *parent, node.line, {index}});
      by_name[*parent] = header;
      roots.push_back(header);
    }
    // The first node registered under a name keeps it. A later entity with the same qualified
    // name, even the real parent after a header was made, does not take over its children.
    if (!by_name.count(nodes[index].name)) by_name[nodes[index].name] = index;
  }
  for (size_t root : roots) render_node(c, nodes, root, std::nullopt, 0, out);
  if (hidden_locals > 0) {
    out += "  " + c.p.dim("(" + plural(hidden_locals, "local variable") +
                          " of listed functions not shown; --all lists them)") + "\n";
  }
}

std::string section_counts(const FileSummary& s) {
  std::string text;
  // Only non-zero counts appear, joined by commas, e.g. "2 added, 1 removed". All zeros give an
  // empty string, so the heading shows "()".
  auto add = [&](uint64_t count, const char* word) {
    if (count > 0) text += (text.empty() ? "" : ", ") + std::to_string(count) + " " + word;
  };
  add(s.added, "added");
  add(s.modified, "modified");
  add(s.removed, "removed");
  add(s.renamed, "renamed");
  add(s.formatting_only, "formatting only");
  return text;
}

void render_files(const Context& c, const DiffOutput& output, std::string& out) {
  for (const FileSection& section : output.files) {
    out += c.p.bold(shown(section.file)) + c.p.dim("  (" + section_counts(section.summary) + ")") +
           "\n";
    render_section_entities(c, section, out);
    out += "\n";
  }
}

std::string names_of(const std::vector<const SkippedFile*>& files, bool with_detail) {
  std::string text;
  // At most 5 names are listed, with ", …" appended when there are more.
  for (size_t i = 0; i < files.size() && i < kSkippedNamesShown; ++i) {
    text += (i ? ", " : "") + shown(files[i]->path);
    if (with_detail && !files[i]->detail.empty()) text += " (" + shown(files[i]->detail) + ")";
  }
  if (files.size() > kSkippedNamesShown) text += ", …";
  return text;
}

// One line per reason; counts only when many.
void render_skipped(const Palette& p, const std::vector<SkippedFile>& skipped, std::string& out) {
  if (skipped.empty()) return;
  std::vector<std::string> reasons;
  std::map<std::string, std::vector<const SkippedFile*>> by_reason;
  for (const SkippedFile& file : skipped) {
    // The vector keeps reasons in first-seen order; the map groups the files under each reason.
    if (!by_reason.count(file.reason)) reasons.push_back(file.reason);
    by_reason[file.reason].push_back(&file);
  }
  out += "\n" + p.bold("Not analysed") + "\n";
  for (const std::string& reason : reasons) {
    const std::vector<const SkippedFile*>& files = by_reason[reason];
    // Details are left out for these two reasons.
    bool with_detail = reason != "unsupported language" && reason != "not UTF-8";
    std::string names = names_of(files, with_detail);
    // More than 5 files gives a count before the names, e.g. "7 files (a, b, c, d, e, …)"; 5 or
    // fewer gives the names alone.
    out += "  " + reason + ": " +
           (files.size() > kSkippedNamesShown ? plural(files.size(), "file") + " (" + names + ")"
                                              : names) +
           "\n";
  }
}

}  // namespace

std::string render_report(const DiffOutput& output, const ReportFacts& facts,
                          const std::vector<SkippedFile>& skipped, const ReportSettings& settings) {
  Context c{Palette{settings.color}, facts, settings};
  std::string out = c.p.dim("quarn diff " + shown(output.meta.base_ref) + " → " +
                            shown(output.meta.head_ref)) + "\n\n";
  // Moved files are found once and shared, so each move appears either under its moved file or in
  // the Moves list, never in both.
  std::vector<MovedFile> moved_files = find_moved_files(output, facts);
  render_breaking(c, output, out);
  render_moved_files(c, moved_files, out);
  render_moves(c, output, moved_files, out);
  render_patterns(c.p, output, out);
  render_files(c, output, out);
  out += c.p.bold(shown(output.summary.natural_language)) + "\n";
  render_skipped(c.p, skipped, out);
  return out;
}
