// Builds the output document from a diff result: file sections, moves, breaking changes,
// numbered patterns and the two summaries, and writes it as compact JSON.
#include "output/output.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>

#include "base/text.h"

// Maps a change kind to the reason text carried by breaking entries and output entities. Only a
// move looks at `sig_changed`, and an unknown value counts as unchanged. Added, formatting-only
// and any value outside the enum fall through to the generic "breaking change".
std::string breaking_reason_for(std::optional<bool> sig_changed, ChangeKind kind) {
  switch (kind) {
    case ChangeKind::Removed: return "public entity removed";
    case ChangeKind::Modified: return "public signature changed";
    case ChangeKind::Moved:
      return sig_changed.value_or(false) ? "moved with signature change" : "public entity moved";
    case ChangeKind::Renamed: return "public entity renamed";
    case ChangeKind::Added:
    case ChangeKind::FormattingOnly: break;
  }
  return "breaking change";
}

// Splits a token change description at the first arrow with its surrounding spaces. "30 → 60"
// gives ("30", "60"), and "a → b → c" gives ("a", "b → c"). Text without the arrow becomes the
// whole "from" side, with an empty "to".
std::pair<std::string, std::string> parse_arrow_description(std::string_view text) {
  // `kArrow.size()` spans the whole separator as encoded, so the "to" half begins right after its
  // trailing space.
  constexpr std::string_view kArrow = " \u2192 ";
  size_t at = text.find(kArrow);
  if (at == std::string_view::npos) return {std::string(text), std::string()};
  return {std::string(text.substr(0, at)), std::string(text.substr(at + kArrow.size()))};
}

namespace {

// --- Which diffs the document shows ------------------------------------------------------

bool is_json_file(std::string_view file) { return file.size() > 4 && ends_with(file, ".json"); }

// True only when the entity exists, has a marker list and one marker is exactly "derived". A
// missing side or a missing list counts as not derived.
bool has_derived_marker(const std::optional<Entity>& entity) {
  if (!entity || !entity->meta) return false;
  for (const std::string& marker : *entity->meta) {
    if (marker == "derived") return true;
  }
  return false;
}

// Only the JSON indexer means "derived" (keys below an "_" key); in source files the same
// word is just a decorator or attribute name and must not hide a real change.
bool is_derived(const EntityDiff& diff) {
  // Either side carrying the marker is enough, so a key that starts or stops being derived is left
  // out as well.
  return is_json_file(diff.file) &&
         (has_derived_marker(diff.new_entity) || has_derived_marker(diff.old_entity));
}

const Entity* shown_entity(const EntityDiff& diff) {
  if (diff.new_entity) return &*diff.new_entity;
  if (diff.old_entity) return &*diff.old_entity;
  return nullptr;
}

using ParentSet = std::set<std::pair<std::string, std::string>>;  // (file, parent)

// Gathers the parents of every JSON diff that will be shown, paired with its file so that equally
// named parents in different files stay apart. `is_hidden_container` later looks up a container
// under (file, its own name).
ParentSet collect_changed_parents(const std::vector<EntityDiff>& diffs) {
  ParentSet parents;
  for (const EntityDiff& diff : diffs) {
    if (!is_json_file(diff.file) || is_derived(diff)) continue;
    const Entity* entity = shown_entity(diff);
    // Top-level keys have no parent and add nothing.
    if (entity && entity->parent) parents.emplace(diff.file, *entity->parent);
  }
  return parents;
}

// A modified container is shown through its changed members. An added or removed one is
// reported itself: removing a whole top-level section must still count as breaking.
bool is_hidden_container(const EntityDiff& diff, const ParentSet& changed_parents) {
  // Only JSON arrays and objects can be hidden; source entities and scalar keys always pass.
  if (!is_json_file(diff.file) || (diff.kind != "array" && diff.kind != "object")) return false;
  if (diff.change == ChangeKind::Added || diff.change == ChangeKind::Removed) return false;
  // The match is by name within the file. A modified "server" object is hidden as soon as any
  // shown diff in that file names "server" as its parent.
  return changed_parents.count({diff.file, diff.name}) > 0;
}

// A move whose old file is the same, or unknown, stays in its file section. Only a move between
// two files goes to the move list.
bool is_cross_file_move(const EntityDiff& diff) {
  return diff.change == ChangeKind::Moved && diff.old_file && *diff.old_file != diff.file;
}

// --- Patterns ------------------------------------------------------------------------------

// The position of the first diff of each name; the names are read in place.
using FirstDiffs = std::unordered_map<std::string_view, size_t>;

// `emplace` keeps the first insertion, so each name maps to its earliest diff index. The keys view
// the diffs' own strings, so the map must not outlive `diffs`.
FirstDiffs first_diff_by_name(const std::vector<EntityDiff>& diffs) {
  FirstDiffs first;
  first.reserve(diffs.size());
  for (size_t i = 0; i < diffs.size(); ++i) first.emplace(diffs[i].name, i);
  return first;
}

// The kind comes from whichever of the pattern's entities has the earliest diff in diff order, not
// from the first name in the pattern. With entities {"b", "a"} first seen at diffs 7 and 3, the
// kind of diff 3 is used. Names with no diff are skipped; if none has one, the kind is empty.
std::string pattern_entity_kind(const CrossFilePattern& pattern, const FirstDiffs& first,
                                const std::vector<EntityDiff>& diffs) {
  std::optional<size_t> earliest;
  for (const std::string& name : pattern.entities) {
    auto found = first.find(name);
    if (found == first.end()) continue;
    if (!earliest || found->second < *earliest) earliest = found->second;
  }
  return earliest ? diffs[*earliest].kind : std::string();
}

// Renames become "rename" and every other change "body_identical". Only non-rename patterns name
// an entity, the first of their list, and `summary_line` reads that name later.
OutputPattern make_output_pattern(const CrossFilePattern& pattern, size_t position,
                                  const FirstDiffs& first, const std::vector<EntityDiff>& diffs) {
  OutputPattern out;
  // Positions start at 1, so the first pattern is "pat_1".
  out.id = "pat_" + std::to_string(position);
  bool is_rename = pattern.change == ChangeKind::Renamed;
  out.type = is_rename ? "rename" : "body_identical";
  out.entity_kind = pattern_entity_kind(pattern, first, diffs);
  if (!is_rename && !pattern.entities.empty()) out.entity_name = pattern.entities.front();
  out.file_count = pattern.files.size();
  out.files = pattern.files;
  out.entities = pattern.entities;
  return out;
}

using PatternRefs = std::map<std::string, std::string>;  // entity name -> pattern id

// Patterns are numbered in result order. A name listed by several patterns keeps the id of the
// last one, because each later pattern overwrites the entry. Lookups go by bare name, so
// same-named entities in different files share a reference.
std::vector<OutputPattern> build_patterns(const DiffResult& result, PatternRefs& refs) {
  std::vector<OutputPattern> patterns;
  // With no patterns, the name map is not built at all.
  if (result.patterns.empty()) return patterns;
  FirstDiffs first = first_diff_by_name(result.diffs);
  for (size_t i = 0; i < result.patterns.size(); ++i) {
    OutputPattern pattern = make_output_pattern(result.patterns[i], i + 1, first, result.diffs);
    for (const std::string& name : pattern.entities) refs[name] = pattern.id;
    patterns.push_back(std::move(pattern));
  }
  return patterns;
}

// --- Moves ---------------------------------------------------------------------------------

// Fewer changed fingerprints make it likelier that the move is really the same entity.
double move_confidence(const EntityDiff& diff) {
  // An unknown flag counts as unchanged.
  int changed = (diff.sig_changed.value_or(false) ? 1 : 0) + (diff.body_changed.value_or(false) ? 1 : 0);
  // No changed fingerprints gives 1.0, one gives 0.8, and both give 0.6.
  return changed == 0 ? 1.0 : changed == 1 ? 0.8 : 0.6;
}

uint32_t first_line(const std::optional<Entity>& entity) {
  return entity ? entity->line_start : 0;
}

// Only cross-file moves reach this point through `add_move`. The source file comes from
// `old_file`, and each line comes from its own side.
MoveEntry make_move(const EntityDiff& diff) {
  MoveEntry move;
  move.entity = diff.name;
  move.kind = diff.kind;
  move.from_file = diff.old_file.value_or(std::string());
  move.to_file = diff.file;
  move.from_line = first_line(diff.old_entity);
  move.to_line = first_line(diff.new_entity);
  move.breaking = diff.breaking;
  move.confidence = move_confidence(diff);
  return move;
}

// --- One output entity ----------------------------------------------------------------------

const char* change_word(ChangeKind kind) {
  // `count_section` counts by these words. A new word here needs a matching branch there, or its
  // diffs go uncounted in every summary.
  switch (kind) {
    case ChangeKind::Added: return "added";
    case ChangeKind::Removed: return "removed";
    case ChangeKind::Modified:
    case ChangeKind::Moved: return "modified";  // only moves within one file get here
    case ChangeKind::Renamed: return "renamed";
    case ChangeKind::FormattingOnly: return "formatting_only";
  }
  // Reached only for a value outside the enum.
  return "modified";
}

// The fallback covers values outside the enum, the same way `change_word` does.
const char* token_change_type(ChangeDetailKind kind) {
  switch (kind) {
    case ChangeDetailKind::ValueChanged: return "value_changed";
    case ChangeDetailKind::IdentifierRenamed: return "identifier_renamed";
    case ChangeDetailKind::ParamAdded: return "param_added";
    case ChangeDetailKind::ParamRemoved: return "param_removed";
  }
  return "value_changed";
}

// A diff with no details gives an empty list, which is still written as "token_changes": []. Each
// detail's text is split into from and to at the arrow.
std::vector<TokenChange> make_token_changes(const EntityDiff& diff) {
  std::vector<TokenChange> changes;
  if (!diff.token_changes) return changes;
  changes.reserve(diff.token_changes->size());
  for (const ChangeDetail& detail : *diff.token_changes) {
    auto [from, to] = parse_arrow_description(detail.text);
    changes.push_back({token_change_type(detail.kind), std::move(from), std::move(to)});
  }
  return changes;
}

struct LanguageEntry {
  std::string_view extension;
  std::string_view language;
};

// Lookups match the extension exactly and case-sensitively. "tsx" reads as typescript and "h" as
// c.
constexpr LanguageEntry kSnippetLanguages[] = {
    {"c", "c"},          {"h", "c"},          {"py", "python"},       {"rs", "rust"},
    {"js", "javascript"}, {"jsx", "javascript"}, {"ts", "typescript"}, {"tsx", "typescript"},
    {"go", "go"},        {"rb", "ruby"},      {"cc", "cpp"},          {"cpp", "cpp"},
    {"cxx", "cpp"},      {"hpp", "cpp"},      {"cs", "csharp"},       {"kt", "kotlin"},
    {"swift", "swift"},  {"java", "java"},    {"json", "json"},       {"yaml", "yaml"},
    {"yml", "yaml"},     {"toml", "toml"},
};

// Unknown extensions name themselves ("md" stays "md").
std::string snippet_language(std::string_view file) {
  // The last dot decides, so "a.test.ts" gives "ts". A name with no dot is looked up whole.
  size_t dot = file.rfind('.');
  std::string_view extension = dot == std::string_view::npos ? file : file.substr(dot + 1);
  for (const LanguageEntry& entry : kSnippetLanguages) {
    if (entry.extension == extension) return std::string(entry.language);
  }
  return std::string(extension);
}

// "signature" means only the signature changed and "diff" means only the body changed. Both
// changed, neither changed, or either flag unknown all give "full".
std::string snippet_kind(std::optional<bool> sig_changed, std::optional<bool> body_changed) {
  if (sig_changed && body_changed) {
    if (*sig_changed && !*body_changed) return "signature";
    if (!*sig_changed && *body_changed) return "diff";
  }
  return "full";
}

// The kept source texts with the line index of each file, built the first time one of its
// entities needs a snippet, so that no file is rescanned per entity.
struct SnippetSources {
  EntityTextSource old_sources, new_sources;
  // Passed to both hunk builders as the number of unchanged lines kept around each change.
  size_t context_lines = 0;
};

// Only diffs with both sides that are not formatting-only get a snippet. The base text is read
// from the old entity's file and lines, the head from the new one's. If either text is missing
// from the kept sources, no context is made.
std::optional<SnippetContext> make_context(const EntityDiff& diff, SnippetSources& sources) {
  if (!diff.old_entity || !diff.new_entity || diff.change == ChangeKind::FormattingOnly) {
    return std::nullopt;
  }
  const Entity& old_entity = *diff.old_entity;
  const Entity& new_entity = *diff.new_entity;
  std::optional<std::string> base = extract_entity_text(
      sources.old_sources, old_entity.file, old_entity.line_start, old_entity.line_end);
  std::optional<std::string> head = extract_entity_text(
      sources.new_sources, new_entity.file, new_entity.line_start, new_entity.line_end);
  if (!base || !head) return std::nullopt;
  SnippetContext context;
  context.base_snippet = std::move(*base);
  context.head_snippet = std::move(*head);
  // The language is taken from the new side's file extension.
  context.language = snippet_language(diff.new_entity->file);
  context.snippet_kind = snippet_kind(diff.sig_changed, diff.body_changed);
  // The driver's line diff of the same two texts serves the hunks too.
  if (diff.line_ops && context.base_snippet != context.head_snippet) {
    context.hunks = inline_diff_hunked_of(context.base_snippet, context.head_snippet,
                                          *diff.line_ops, sources.context_lines);
  } else {
    // This path is used when the driver gave no line diff or the snippets are identical; the hunks
    // are then computed from the two snippets alone.
    context.hunks = compute_inline_diff_hunked(context.base_snippet, context.head_snippet,
                                               sources.context_lines);
  }
  return context;
}

// Snippets need both kept source maps, and an old one that is not empty.
std::optional<SnippetSources> snippet_sources(const DiffResult& result, bool with_context,
                                              size_t context_lines) {
  // No context for any entity unless context was asked for and both source maps exist, with the
  // old one holding at least one file.
  if (!with_context || !result.old_sources || !result.new_sources ||
      result.old_sources->empty()) {
    return std::nullopt;
  }
  return SnippetSources{{&*result.old_sources, {}}, {&*result.new_sources, {}}, context_lines};
}

// JSON keys are named by their parent too ("server.port"): a bare "port" says little when
// many objects have one.
std::string display_name(const EntityDiff& diff) {
  // A JSON key with a parent reads "parent.name". Top-level keys and source entities keep the bare
  // name, which `add_file_lines` also uses.
  const Entity* entity = shown_entity(diff);
  if (is_json_file(diff.file) && entity && entity->parent) {
    return *entity->parent + "." + diff.name;
  }
  return diff.name;
}

// The line range comes from the new side when present, else from the old one, and is 0 with
// neither. `sources` is taken by mutable reference so that line indexes built for one entity's
// snippet are reused by the next.
OutputEntity make_output_entity(const EntityDiff& diff, const PatternRefs& refs,
                                std::optional<SnippetSources>& sources) {
  OutputEntity entity;
  entity.change = change_word(diff.change);
  entity.name = display_name(diff);
  entity.kind = diff.kind;
  const Entity* shown = shown_entity(diff);
  entity.line = shown ? shown->line_start : 0;
  entity.line_end = shown ? shown->line_end : 0;
  entity.sig_changed = diff.sig_changed;
  entity.body_changed = diff.body_changed;
  entity.breaking = diff.breaking;
  // Only breaking diffs carry a reason.
  if (diff.breaking) entity.breaking_reason = breaking_reason_for(diff.sig_changed, diff.change);
  auto ref = refs.find(diff.name);
  // Looked up by bare name, so every same-named entity gets the pattern's id.
  if (ref != refs.end()) entity.pattern_ref = ref->second;
  entity.token_changes = make_token_changes(diff);
  entity.old_name = diff.old_name;
  if (sources) entity.context = make_context(diff, *sources);
  return entity;
}

// --- The per-diff pass -----------------------------------------------------------------------

// The diffs each file section shows, in diff order; their output entities are made from them
// when the document is built, or one by one as it is written.
using SectionDiffs = std::vector<const EntityDiff*>;

// Breaking entries from moves and from sections share one list in diff order. The `std::map` keeps
// sections in byte-wise file-name order, which is the order the document writes them.
struct DocumentParts {
  std::vector<BreakingEntry> breaking;
  std::vector<MoveEntry> moves;
  std::map<std::string, SectionDiffs> sections;  // by file name, byte-wise
};

// The breaking entry names the new file with the new side's first line, 0 if that side is missing.
void add_move(DocumentParts& parts, const EntityDiff& diff) {
  parts.moves.push_back(make_move(diff));
  if (diff.breaking) {
    parts.breaking.push_back({diff.name, diff.kind, diff.file, first_line(diff.new_entity),
                              breaking_reason_for(diff.sig_changed, diff.change)});
  }
}

// The breaking entry gives the line and reason the entity shows.
void add_section_entity(DocumentParts& parts, const EntityDiff& diff) {
  // A removed entity reports its old line, since only the old side exists.
  if (diff.breaking) {
    const Entity* shown = shown_entity(diff);
    parts.breaking.push_back({diff.name, diff.kind, diff.file, shown ? shown->line_start : 0,
                              breaking_reason_for(diff.sig_changed, diff.change)});
  }
  // `operator[]` finds the entry `reserve_sections` made. The stored pointer points into
  // `result.diffs`, so the result must outlive everything built from these parts.
  parts.sections[diff.file].push_back(&diff);
}

enum class Placement { LeftOut, Move, Section };

// Leaving out is checked first, so a derived or hidden diff never reaches the move list either.
Placement placement_of(const EntityDiff& diff, const ParentSet& changed_parents) {
  if (is_derived(diff) || is_hidden_container(diff, changed_parents)) return Placement::LeftOut;
  return is_cross_file_move(diff) ? Placement::Move : Placement::Section;
}

// Each section's diffs are counted first: a large range has tens of thousands of them, and
// lists grown one at a time would hold a third more on average.
void reserve_sections(const std::vector<EntityDiff>& diffs, const ParentSet& changed_parents,
                      DocumentParts& parts) {
  // Keys view the diffs' own file strings. `parts.sections` copies them into strings of its own.
  std::map<std::string_view, size_t> counts;
  for (const EntityDiff& diff : diffs) {
    if (placement_of(diff, changed_parents) == Placement::Section) ++counts[diff.file];
  }
  // A file with no section diffs gets no entry, so no empty section is written.
  for (const auto& [file, count] : counts) parts.sections[std::string(file)].reserve(count);
}

// Two passes: hiding a container depends on diffs listed after it, so the whole changed-parent set
// must exist before any diff is placed.
DocumentParts sort_diffs(const DiffResult& result) {
  DocumentParts parts;
  ParentSet changed_parents = collect_changed_parents(result.diffs);
  reserve_sections(result.diffs, changed_parents, parts);
  for (const EntityDiff& diff : result.diffs) {
    switch (placement_of(diff, changed_parents)) {
      case Placement::LeftOut: break;
      case Placement::Move: add_move(parts, diff); break;
      case Placement::Section: add_section_entity(parts, diff); break;
    }
  }
  return parts;
}

// --- Summaries -------------------------------------------------------------------------------

FileSummary count_section(const SectionDiffs& diffs) {
  // Counts by the word `change_word` gives, so a move within one file counts as modified.
  FileSummary summary;
  for (const EntityDiff* diff : diffs) {
    std::string_view change = change_word(diff->change);
    if (change == "added") ++summary.added;
    else if (change == "modified") ++summary.modified;
    else if (change == "removed") ++summary.removed;
    else if (change == "renamed") ++summary.renamed;
    else if (change == "formatting_only") ++summary.formatting_only;
  }
  return summary;
}

// Counts distinct file names across the sections and both ends of every move, so a file touched
// only by a move still counts. The set views strings held by `output`.
uint64_t count_files_changed(const DiffOutput& output) {
  std::set<std::string_view> files;
  for (const FileSection& section : output.files) files.insert(section.file);
  for (const MoveEntry& move : output.moves) {
    files.insert(move.from_file);
    files.insert(move.to_file);
  }
  return files.size();
}

// "1 entity move", "2 entity moves", and "0 entity moves".
std::string counted(uint64_t count, std::string_view noun) {
  std::string text = std::to_string(count) + " " + std::string(noun);
  if (count != 1) text += "s";
  return text;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

// Counts of 1 pattern, 0 moves, 2 added and 1 modified, with breaking changes, give "1 cross-file
// pattern, 2 added, 1 modified with breaking changes.". Zero counts are left out.
std::string natural_language(const OutputSummary& summary) {
  std::vector<std::string> parts;
  if (summary.patterns > 0) parts.push_back(counted(summary.patterns, "cross-file pattern"));
  if (summary.moves > 0) parts.push_back(counted(summary.moves, "entity move"));
  std::vector<std::string> counts;
  const std::pair<uint64_t, const char*> kinds[] = {
      {summary.added, "added"},       {summary.modified, "modified"},
      {summary.removed, "removed"},   {summary.renamed, "renamed"},
      {summary.formatting_only, "formatting only"},
  };
  for (const auto& [count, word] : kinds) {
    if (count > 0) counts.push_back(std::to_string(count) + " " + word);
  }
  if (!counts.empty()) parts.push_back(join(counts, ", "));
  // Every count and both list sizes are zero here.
  if (parts.empty()) return "No structural changes.";
  std::string sentence = join(parts, ", ");
  if (summary.has_breaking) sentence += " with breaking changes";
  return sentence + ".";
}

// Files are named only when nothing more telling (patterns, breaking changes) was said.
void add_file_lines(const std::vector<FileSection>& files, const std::vector<SectionDiffs>& diffs,
                    std::vector<std::string>& lines) {
  // At most the first three sections, in section order, each naming up to three non-formatting
  // entities. `diffs[i]` must be the diffs of `files[i]`. A file whose diffs are all
  // formatting-only adds no line.
  for (size_t i = 0; i < files.size() && i < 3; ++i) {
    std::vector<std::string> names;
    for (const EntityDiff* diff : diffs[i]) {
      // Checked before adding, so the list stops at exactly three names.
      if (names.size() == 3) break;
      if (diff->change != ChangeKind::FormattingOnly) names.push_back(display_name(*diff));
    }
    if (!names.empty()) lines.push_back(join(names, ", ") + " in " + files[i].file);
  }
}

// Up to two single-entity patterns ("x modified across 4 files"), then up to two breaking entries.
// Five breaking entries give two named ones and "+3 more breaking". Files are named only when
// nothing was said, and with nothing at all the field is left out.
std::optional<std::string> summary_line(const DiffOutput& output,
                                        const std::vector<SectionDiffs>& diffs) {
  std::vector<std::string> lines;
  // Rename patterns have no entity name. They use up one of the two places but add no line.
  for (size_t i = 0; i < output.patterns.size() && i < 2; ++i) {
    const OutputPattern& pattern = output.patterns[i];
    if (pattern.entity_name) {
      lines.push_back(*pattern.entity_name + " modified across " +
                      std::to_string(pattern.file_count) + " files");
    }
  }
  for (size_t i = 0; i < output.breaking.size() && i < 2; ++i) {
    lines.push_back(output.breaking[i].entity + " (" + output.breaking[i].reason + ")");
  }
  if (output.breaking.size() > 2) {
    lines.push_back("+" + std::to_string(output.breaking.size() - 2) + " more breaking");
  }
  if (lines.empty()) add_file_lines(output.files, diffs, lines);
  if (lines.empty()) return std::nullopt;
  return join(lines, "; ");
}

// Needs the file summaries, patterns, moves and breaking list already in `output`. The
// natural-language sentence must come after the totals it reads.
OutputSummary build_summary(const DiffOutput& output, const std::vector<SectionDiffs>& diffs) {
  OutputSummary summary;
  summary.files_changed = count_files_changed(output);
  summary.patterns = output.patterns.size();
  summary.moves = output.moves.size();
  for (const FileSection& section : output.files) {
    summary.added += section.summary.added;
    summary.removed += section.summary.removed;
    summary.modified += section.summary.modified;
    summary.renamed += section.summary.renamed;
    summary.formatting_only += section.summary.formatting_only;
  }
  summary.has_breaking = !output.breaking.empty();
  summary.natural_language = natural_language(summary);
  summary.summary_line = summary_line(output, diffs);
  return summary;
}

// --- JSON ------------------------------------------------------------------------------------

void write_string_array(JsonWriter& writer, std::string_view name,
                        const std::vector<std::string>& values) {
  writer.key(name);
  writer.begin_array();
  for (const std::string& value : values) writer.string(value);
  writer.end_array();
}

// Only the two refs are set by `build_output`; the other fields are written as they stand in
// `meta`.
void write_meta(JsonWriter& writer, const Meta& meta) {
  writer.begin_object();
  writer.field("base_ref", meta.base_ref);
  writer.field("head_ref", meta.head_ref);
  writer.field("generated_at", meta.generated_at);
  writer.field("quarn_version", meta.quarn_version);
  writer.end_object();
}

// Every count is always written; only `summary_line` is omitted when absent.
void write_summary(JsonWriter& writer, const OutputSummary& summary) {
  writer.begin_object();
  writer.field("files_changed", summary.files_changed);
  writer.field("patterns", summary.patterns);
  writer.field("moves", summary.moves);
  writer.field("added", summary.added);
  writer.field("removed", summary.removed);
  writer.field("modified", summary.modified);
  writer.field("renamed", summary.renamed);
  writer.field("formatting_only", summary.formatting_only);
  writer.field("has_breaking", summary.has_breaking);
  writer.field("natural_language", summary.natural_language);
  if (summary.summary_line) writer.field("summary_line", *summary.summary_line);
  writer.end_object();
}

void write_breaking(JsonWriter& writer, const BreakingEntry& entry) {
  writer.begin_object();
  writer.field("entity", entry.entity);
  writer.field("kind", entry.kind);
  writer.field("file", entry.file);
  writer.field("line", entry.line);
  writer.field("reason", entry.reason);
  writer.end_object();
}

void write_pattern(JsonWriter& writer, const OutputPattern& pattern) {
  writer.begin_object();
  writer.field("id", pattern.id);
  writer.field("type", pattern.type);
  writer.field("entity_kind", pattern.entity_kind);
  if (pattern.entity_name) writer.field("entity_name", *pattern.entity_name);
  writer.field("file_count", pattern.file_count);
  write_string_array(writer, "files", pattern.files);
  write_string_array(writer, "entities", pattern.entities);
  writer.end_object();
}

void write_move(JsonWriter& writer, const MoveEntry& move) {
  writer.begin_object();
  writer.field("entity", move.entity);
  writer.field("kind", move.kind);
  writer.field("from_file", move.from_file);
  writer.field("to_file", move.to_file);
  writer.field("from_line", move.from_line);
  writer.field("to_line", move.to_line);
  writer.field("breaking", move.breaking);
  writer.key("confidence");
  writer.number(move.confidence);
  writer.end_object();
}

void write_diff_line(JsonWriter& writer, const DiffLine& line) {
  writer.begin_object();
  writer.field("kind", diff_line_kind_word(line.kind));
  writer.field("text", line.text);
  writer.end_object();
}

// The "hunks" key is omitted when there are none.
void write_context(JsonWriter& writer, const SnippetContext& context) {
  writer.begin_object();
  writer.field("base_snippet", context.base_snippet);
  writer.field("head_snippet", context.head_snippet);
  writer.field("language", context.language);
  writer.field("snippet_kind", context.snippet_kind);
  if (context.hunks) {
    writer.key("hunks");
    writer.begin_array();
    for (const DiffLine& line : *context.hunks) write_diff_line(writer, line);
    writer.end_array();
  }
  writer.end_object();
}

// The context is passed separately from the entity, and both callers pass the entity's own.
// Optional fields are omitted when absent, but "token_changes" is always written, even when empty.
void write_output_entity(JsonWriter& writer, const OutputEntity& entity,
                         const std::optional<SnippetContext>& context) {
  writer.begin_object();
  writer.field("change", entity.change);
  writer.field("name", entity.name);
  writer.field("kind", entity.kind);
  writer.field("line", entity.line);
  writer.field("line_end", entity.line_end);
  if (entity.sig_changed) writer.field("sig_changed", *entity.sig_changed);
  if (entity.body_changed) writer.field("body_changed", *entity.body_changed);
  writer.field("breaking", entity.breaking);
  if (entity.breaking_reason) writer.field("breaking_reason", *entity.breaking_reason);
  if (entity.pattern_ref) writer.field("pattern_ref", *entity.pattern_ref);
  writer.key("token_changes");
  writer.begin_array();
  for (const TokenChange& change : entity.token_changes) {
    writer.begin_object();
    writer.field("type", change.type);
    writer.field("from", change.from);
    writer.field("to", change.to);
    writer.end_object();
  }
  writer.end_array();
  if (entity.old_name) writer.field("old_name", *entity.old_name);
  if (context) {
    writer.key("context");
    write_context(writer, *context);
  }
  writer.end_object();
}

// Entities are not read from the section. `write_entity` is called for indexes 0 to `entity_count`
// − 1 in order, and streaming relies on that order.
template <typename WriteEntity>
void write_file_section(JsonWriter& writer, const FileSection& section, size_t position,
                        size_t entity_count, WriteEntity& write_entity) {
  writer.begin_object();
  writer.field("file", section.file);
  writer.key("summary");
  writer.begin_object();
  writer.field("added", section.summary.added);
  writer.field("modified", section.summary.modified);
  writer.field("removed", section.summary.removed);
  writer.field("renamed", section.summary.renamed);
  writer.field("formatting_only", section.summary.formatting_only);
  writer.end_object();
  writer.key("entities");
  writer.begin_array();
  for (size_t i = 0; i < entity_count; ++i) write_entity(writer, position, i);
  writer.end_array();
  writer.end_object();
}

template <typename Record, typename Write>
void write_array(JsonWriter& writer, std::string_view name, const std::vector<Record>& records,
                 Write write) {
  writer.key(name);
  writer.begin_array();
  for (const Record& record : records) write(writer, record);
  writer.end_array();
}

// The whole document; file section i has entity_counts[i] entities, each written by
// `write_entity(writer, section, index)`.
template <typename WriteEntity>
void write_document(JsonWriter& writer, const DiffOutput& output,
                    const std::vector<size_t>& entity_counts, WriteEntity write_entity) {
  // Keys are written in a fixed order: meta, summary, breaking, patterns, moves, files.
  // `entity_counts` needs one entry per file section.
  writer.begin_object();
  writer.key("meta");
  write_meta(writer, output.meta);
  writer.key("summary");
  write_summary(writer, output.summary);
  write_array(writer, "breaking", output.breaking, write_breaking);
  write_array(writer, "patterns", output.patterns, write_pattern);
  write_array(writer, "moves", output.moves, write_move);
  writer.key("files");
  writer.begin_array();
  for (size_t i = 0; i < output.files.size(); ++i) {
    write_file_section(writer, output.files[i], i, entity_counts[i], write_entity);
  }
  writer.end_array();
  writer.end_object();
}

// --- Building and streaming --------------------------------------------------------------------

// The document with its file sections' summaries but not their entities, and the diffs those
// entities are made from, section by section.
struct DocumentWithOrigins {
  // File sections carry their summaries but no entities yet.
  DiffOutput output;
  // `origins[i]` holds the diffs of `output.files[i]`, as pointers into the `DiffResult`.
  std::vector<SectionDiffs> origins;
  // Filled by `build_patterns`; gives each output entity its pattern reference.
  PatternRefs refs;
};

// Patterns are built first so their references exist before any entity is made. Sections follow
// the map's file order, and the summary comes last because it reads the finished sections, moves
// and breaking list.
DocumentWithOrigins build_output(const DiffResult& result) {
  DocumentWithOrigins built;
  DiffOutput& output = built.output;
  output.meta.base_ref = result.base_ref;
  output.meta.head_ref = result.head_ref;
  output.patterns = build_patterns(result, built.refs);
  DocumentParts parts = sort_diffs(result);
  output.breaking = std::move(parts.breaking);
  output.moves = std::move(parts.moves);
  // Binding by reference lets each section's pointer list be moved into `origins` rather than
  // copied.
  for (auto& [file, diffs] : parts.sections) {
    FileSection& section = output.files.emplace_back();
    section.file = file;
    section.summary = count_section(diffs);
    built.origins.push_back(std::move(diffs));
  }
  output.summary = build_summary(output, built.origins);
  return built;
}

// The streamed text goes to the sink in pieces of about this size.
constexpr size_t kSinkBytes = 1 << 16;

// Entities and their contexts are made this many ahead of writing, on every thread: few enough
// that only a small part of a large document's entities and snippets exists at any time.
constexpr size_t kEntitiesPerBatch = 256;

// The file entities with their snippet contexts, in the order the document writes them, made
// in batches ahead of writing (on several threads, each with line indexes of its own kept from
// batch to batch) and handed out once each.
class EntitiesInOrder {
 public:
  // Each thread slot gets its own `SnippetSources` over the same kept texts, with fresh line
  // indexes, so threads never touch one another's index caches. Without sources every slot stays
  // empty and no entity gets a context. At least one slot is needed, because `fill_from` always
  // runs on slot 0.
  EntitiesInOrder(const std::vector<SectionDiffs>& origins, const PatternRefs& refs,
                  const std::optional<SnippetSources>& sources, unsigned threads)
      : origins_(origins), refs_(refs) {
    for (unsigned t = 0; t < threads; ++t) {
      std::optional<SnippetSources>& own = thread_sources_.emplace_back();
      if (!sources) continue;
      own = SnippetSources{{sources->old_sources.texts, {}},
                           {sources->new_sources.texts, {}},
                           sources->context_lines};
    }
  }

  // Entity `index` of section `section`, asked for in the document's order.
  OutputEntity take(size_t section, size_t index) {
    // Both counters start at 0, so the first call fills a batch. Because callers ask in document
    // order, an exhausted batch always resumes exactly at (section, index). Each entity is moved
    // out and handed over once.
    if (taken_ == batch_.size()) fill_from(section, index);
    return std::move(batch_[taken_++]);
  }

 private:
  // Held by reference: the caller's `DocumentWithOrigins` must outlive this object.
  const std::vector<SectionDiffs>& origins_;
  const PatternRefs& refs_;
  std::vector<std::optional<SnippetSources>> thread_sources_;
  std::vector<OutputEntity> batch_;
  size_t taken_ = 0;

  // Gathers up to 256 diffs from (section, index) onward, moving into later sections from their
  // first entity. With sections of 200 and 100 diffs, starting at (0, 0) takes all 200 and then 56
  // more, and the next batch begins at (1, 56). Empty sections are passed over.
  void fill_from(size_t section, size_t index) {
    std::vector<const EntityDiff*> diffs;
    for (; section < origins_.size() && diffs.size() < kEntitiesPerBatch; ++section, index = 0) {
      const SectionDiffs& entities = origins_[section];
      for (; index < entities.size() && diffs.size() < kEntitiesPerBatch; ++index) {
        diffs.push_back(entities[index]);
      }
    }
    // Sized before any thread starts, so workers write to distinct, fixed slots and the vector
    // never reallocates under them.
    batch_.assign(diffs.size(), OutputEntity{});
    taken_ = 0;
    // Each `fetch_add` hands a slot to exactly one worker, which keeps output order while the work
    // is split unevenly.
    std::atomic<size_t> next{0};
    const auto run = [&](std::optional<SnippetSources>* sources) {
      for (size_t i = next++; i < diffs.size(); i = next++) {
        batch_[i] = make_output_entity(*diffs[i], refs_, *sources);
      }
    };
    std::vector<std::thread> helpers;
    // At most `threads` − 1 helpers, and fewer than the batch has diffs: a one-entity batch runs
    // on the calling thread alone, with slot 0.
    for (size_t t = 1; t < thread_sources_.size() && t < diffs.size(); ++t) {
      helpers.emplace_back(run, &thread_sources_[t]);
    }
    run(&thread_sources_[0]);
    // Joined before `take` reads `batch_`, so every slot is filled by then.
    for (std::thread& helper : helpers) helper.join();
  }
};

}  // namespace

// Makes every entity up front on the calling thread with one shared `SnippetSources`, keeping the
// whole document, snippets included, in memory.
DiffOutput DiffOutput::from_result(const DiffResult& result, bool with_context,
                                   size_t context_lines) {
  DocumentWithOrigins built = build_output(result);
  std::optional<SnippetSources> sources = snippet_sources(result, with_context, context_lines);
  for (size_t i = 0; i < built.origins.size(); ++i) {
    std::vector<OutputEntity>& entities = built.output.files[i].entities;
    entities.reserve(built.origins[i].size());
    for (const EntityDiff* diff : built.origins[i]) {
      entities.push_back(make_output_entity(*diff, built.refs, sources));
    }
  }
  return std::move(built.output);
}

// Writes an already built document; entity counts come from the stored entity lists.
std::string diff_output_to_json(const DiffOutput& output) {
  std::vector<size_t> entity_counts;
  for (const FileSection& section : output.files) entity_counts.push_back(section.entities.size());
  JsonWriter writer;
  write_document(writer, output, entity_counts, [&](JsonWriter& to, size_t section, size_t index) {
    const OutputEntity& entity = output.files[section].entities[index];
    write_output_entity(to, entity, entity.context);
  });
  return std::move(writer.out);
}

// Streams the document while building it. The returned output has summaries, patterns, moves and
// breaking entries, but its file sections hold no entities, since each one was only written.
DiffOutput write_diff_output_json(const DiffResult& result, bool with_context,
                                  size_t context_lines, const TextSink& sink, unsigned threads) {
  DocumentWithOrigins built = build_output(result);
  EntitiesInOrder entities(built.origins, built.refs,
                           snippet_sources(result, with_context, context_lines),
                           std::max(threads, 1u));
  std::vector<size_t> entity_counts;
  for (const SectionDiffs& diffs : built.origins) entity_counts.push_back(diffs.size());
  JsonWriter writer;
  // Sends the buffered text and empties the buffer so it does not grow.
  const auto flush = [&]() {
    sink(writer.out);
    writer.out.clear();
  };
  write_document(writer, built.output, entity_counts,
                 [&](JsonWriter& to, size_t section, size_t index) {
                   OutputEntity entity = entities.take(section, index);
                   write_output_entity(to, entity, entity.context);
                   // The size is checked after each entity, so a piece is at least `kSinkBytes`
                   // and can run past it by up to one entity's text.
                   if (to.out.size() >= kSinkBytes) flush();
                 });
  // Sends the rest, including the closing brackets written after the last entity.
  flush();
  return std::move(built.output);
}
