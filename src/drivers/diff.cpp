// The diff drivers: decide languages, read and index both sides, then match, classify and
// enrich the entities into a diff result.
#include "drivers/diff.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "analysis/classifier.h"
#include "drivers/git.h"
#include "drivers/worktree.h"
#include "index/index.h"
#include "documents/json_index.h"
#include "analysis/matcher.h"
#include "analysis/text_diff.h"
#include "parser/languages.h"
#include "base/text.h"

namespace {

std::optional<std::string> document_language(std::string_view extension) {
  if (extension == "md" || extension == "mdx" || extension == "markdown") return "markdown";
  if (extension == "yml" || extension == "yaml") return "yaml";
  if (extension == "json") return "json";
  if (extension == "toml") return "toml";
  return std::nullopt;
}

Result<std::string> read_utf8_file(const std::string& path) {
  Result<std::string> content = read_file(path);
  if (!content) return Error{"cannot read " + utf8_lossy(path) + ": " + content.error()};
  if (!is_valid_utf8(*content)) {
    return Error{"cannot read " + utf8_lossy(path) + ": stream did not contain valid UTF-8"};
  }
  return content;
}

void normalize_if_json(std::string& text, std::string_view language) {
  if (language != "json") return;
  if (std::optional<std::string> pretty = normalize_json_source(text)) text = std::move(*pretty);
}

// The inline diff and token changes of one diff whose two sides are both present. The line
// diff is kept for the output's hunks of the same two texts.
void enrich(EntityDiff& diff, EntityTextSource& old_sources, EntityTextSource& new_sources) {
  const Entity& old_entity = *diff.old_entity;
  const Entity& new_entity = *diff.new_entity;
  std::string old_storage, new_storage;
  std::optional<std::string_view> old_text = entity_text_view(
      old_sources, old_entity.file, old_entity.line_start, old_entity.line_end, old_storage);
  if (!old_text) return;
  std::optional<std::string_view> new_text = entity_text_view(
      new_sources, new_entity.file, new_entity.line_start, new_entity.line_end, new_storage);
  if (!new_text) return;
  if (*old_text == *new_text) return;
  std::vector<DiffOp> ops = diff_entity_lines(*old_text, *new_text);
  diff.inline_diff = inline_diff_of(*old_text, *new_text, ops);
  diff.line_ops = std::move(ops);
  if (!diff.inline_diff) return;
  std::vector<ChangeDetail> details = extract_change_details(*diff.inline_diff);
  if (!details.empty()) diff.token_changes = std::move(details);
}

DiffResult assemble(std::string base_ref, std::string head_ref, std::vector<EntityDiff> diffs,
                    SourceMap old_sources, SourceMap new_sources, bool keep_sources) {
  DiffResult result;
  result.base_ref = std::move(base_ref);
  result.head_ref = std::move(head_ref);
  result.patterns = detect_patterns(diffs);
  result.diffs = std::move(diffs);
  if (keep_sources) {
    result.old_sources = std::move(old_sources);
    result.new_sources = std::move(new_sources);
  }
  return result;
}

// The file name of a path. Trailing separators and "." components name no file of their
// own: "src/util.py/" and "src/util.py/." both end in util.py.
std::string_view last_component(std::string_view path) {
  for (;;) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (!ends_with(path, "/.")) break;
    path.remove_suffix(1);
  }
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

uint64_t json_key_hash(const JsonEntityKey& key) {
  std::hash<std::string_view> hash;
  uint64_t h = key.struct_digest;
  h = h * 0x9E3779B97F4A7C15ull ^ hash(key.name);
  h = h * 0x9E3779B97F4A7C15ull ^ hash(key.parent);
  return h ^ (key.has_parent ? 1 : 0);
}

bool same_json_key(const JsonEntityKey& a, const JsonEntityKey& b) {
  return a.struct_digest == b.struct_digest && a.has_parent == b.has_parent && a.name == b.name &&
         a.parent == b.parent;
}

// Keys are looked up this many at a time, their table slots fetched into the cache first:
// the table is far larger than the cache, and waiting for each slot in turn cost most of the
// comparison.
constexpr size_t kKeyBatch = 16;

// The keys and hashes of up to kKeyBatch entities from `first` on.
struct KeyBatch {
  JsonEntityKey keys[kKeyBatch];
  uint64_t hashes[kKeyBatch];
  size_t count = 0;
};

// The old entities of each key in document order, the ones already paired taken off the
// front: an open-addressing table of keys, each with a list threaded through `next_of`. A
// large document has hundreds of thousands of keys, and a node per key in a hash map cost
// more than the rest of the comparison.
struct WaitingOlds {
  static constexpr size_t kNone = SIZE_MAX;
  struct Slot {
    uint64_t hash = 0;
    size_t first = kNone;  // the next old entity to hand out
    size_t last = kNone;   // the last one listed; kNone marks a free slot
  };

  const JsonEntityList& olds;
  std::vector<size_t> next_of;
  std::vector<Slot> slots;

  explicit WaitingOlds(const JsonEntityList& list) : olds(list), next_of(list.order.size(), kNone) {
    size_t capacity = 16;
    while (capacity < 2 * list.order.size()) capacity *= 2;
    slots.resize(capacity);
    KeyBatch batch;
    for (size_t from = 0; from < list.order.size(); from += kKeyBatch) {
      fill(batch, list, from);
      for (size_t k = 0; k < batch.count; ++k) {
        size_t i = from + k;
        Slot& slot = find(batch.keys[k], batch.hashes[k]);
        if (slot.last == kNone) {
          slot.first = i;
        } else {
          next_of[slot.last] = i;
        }
        slot.last = i;
      }
    }
  }

  size_t home_of(uint64_t hash) const {
    return static_cast<size_t>(hash ^ (hash >> 29)) & (slots.size() - 1);
  }

  void fill(KeyBatch& batch, const JsonEntityList& list, size_t from) const {
    batch.count = std::min(kKeyBatch, list.order.size() - from);
    for (size_t k = 0; k < batch.count; ++k) {
      batch.keys[k] = json_entity_key(list, from + k);
      batch.hashes[k] = json_key_hash(batch.keys[k]);
      __builtin_prefetch(&slots[home_of(batch.hashes[k])]);
    }
  }

  // The slot of the key, or the free slot where it goes.
  Slot& find(const JsonEntityKey& key, uint64_t hash) {
    size_t mask = slots.size() - 1;
    for (size_t at = home_of(hash);; at = (at + 1) & mask) {
      Slot& slot = slots[at];
      if (slot.last == kNone) {
        slot.hash = hash;
        return slot;
      }
      if (slot.hash == hash && same_json_key(json_entity_key(olds, slot.last), key)) return slot;
    }
  }

  // The first old entity still free under the key, now taken; or nothing.
  std::optional<size_t> take(const JsonEntityKey& key, uint64_t hash) {
    Slot& slot = find(key, hash);
    if (slot.first == kNone) return std::nullopt;
    size_t taken = slot.first;
    slot.first = next_of[taken];
    return taken;
  }
};

// The positions of the entities of each side that are left for matching.
struct ChangedPositions {
  std::vector<size_t> old_positions;
  std::vector<size_t> new_positions;
};

std::vector<size_t> unflagged_positions(const std::vector<bool>& flagged) {
  std::vector<size_t> positions;
  positions.reserve(static_cast<size_t>(std::count(flagged.begin(), flagged.end(), false)));
  for (size_t i = 0; i < flagged.size(); ++i) {
    if (!flagged[i]) positions.push_back(i);
  }
  return positions;
}

// Matching pairs an old and a new entity of the same place and the same text before anything
// else (each new one, in order, takes the first such old one still free) and reports nothing
// for them. Most of a large document is unchanged, so those pairs are taken here, the same
// way, on the compact entities of both documents (all of one file), and only the rest is
// built and matched: matching, which never looks at a paired entity again, then gives the
// same result while building full entities and keys for the changed part alone.
ChangedPositions set_aside_unchanged(const JsonEntityList& old_list, const JsonEntityList& new_list) {
  size_t old_count = old_list.order.size(), new_count = new_list.order.size();
  std::vector<bool> old_paired(old_count, false), new_paired(new_count, false);
  WaitingOlds waiting(old_list);
  KeyBatch batch;
  for (size_t from = 0; from < new_count; from += kKeyBatch) {
    waiting.fill(batch, new_list, from);
    for (size_t k = 0; k < batch.count; ++k) {
      if (std::optional<size_t> old_index = waiting.take(batch.keys[k], batch.hashes[k])) {
        old_paired[*old_index] = true;
        new_paired[from + k] = true;
      }
    }
  }
  return {unflagged_positions(old_paired), unflagged_positions(new_paired)};
}

bool has_derived_marker(const std::optional<Entity>& entity) {
  return entity && entity->meta &&
         std::find(entity->meta->begin(), entity->meta->end(), "derived") != entity->meta->end();
}

// The output document leaves out derived keys, and every container of which a member changed
// (the member is shown instead), so it never shows their inline diffs or change details. In a
// lockfile that container is the whole document, whose line diff and details would cost more
// than all the rest, so the JSON driver enriches only the diffs the document shows. All the
// diffs are of one file.
std::vector<bool> shown_in_output(const std::vector<EntityDiff>& diffs) {
  std::vector<bool> derived(diffs.size());
  std::unordered_set<std::string_view> changed_parents;
  for (size_t i = 0; i < diffs.size(); ++i) {
    const EntityDiff& diff = diffs[i];
    derived[i] = has_derived_marker(diff.new_entity) || has_derived_marker(diff.old_entity);
    if (derived[i]) continue;
    const std::optional<Entity>& shown = diff.new_entity ? diff.new_entity : diff.old_entity;
    if (shown && shown->parent) changed_parents.insert(*shown->parent);
  }
  std::vector<bool> shown(diffs.size());
  for (size_t i = 0; i < diffs.size(); ++i) {
    const EntityDiff& diff = diffs[i];
    bool container = diff.kind == "array" || diff.kind == "object";
    bool one_sided = diff.change == ChangeKind::Added || diff.change == ChangeKind::Removed;
    bool hidden = container && !one_sided && changed_parents.count(diff.name) > 0;
    shown[i] = !derived[i] && !hidden;
  }
  return shown;
}

// Matching and classifying as match_classify_enrich does. The matches hold copies of the
// entities, which move on into the diffs; each list is released once it has been copied.
std::vector<EntityDiff> match_and_classify(std::vector<Entity> old_entities,
                                           std::vector<Entity> new_entities) {
  std::vector<EntityMatch> matches = match_entities(old_entities, new_entities);
  old_entities = {};
  new_entities = {};
  std::vector<EntityDiff> diffs;
  diffs.reserve(matches.size());
  for (EntityMatch& match : matches) diffs.push_back(classify(std::move(match)));
  return diffs;
}

// Enriching as match_classify_enrich does, leaving out the diffs that the output document
// would not show.
void enrich_shown(std::vector<EntityDiff>& diffs, const SourceMap& old_sources,
                  const SourceMap& new_sources) {
  std::vector<bool> shown = shown_in_output(diffs);
  EntityTextSource old_texts{&old_sources, {}}, new_texts{&new_sources, {}};
  for (size_t i = 0; i < diffs.size(); ++i) {
    EntityDiff& diff = diffs[i];
    if (shown[i] && diff.old_entity && diff.new_entity) enrich(diff, old_texts, new_texts);
  }
}

}  // namespace

Result<std::string> read_file(const std::string& path) {
  // The system would read the name only up to a NUL byte and so open another file.
  if (path.find('\0') != std::string::npos) return Error{std::strerror(EINVAL)};
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error{std::strerror(errno)};
  std::string content;
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      return Error{std::strerror(error)};
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return content;
}

std::string_view path_extension(std::string_view path) {
  std::string_view name = last_component(path);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string_view extension = name.substr(dot + 1);
  return is_valid_utf8(extension) ? extension : std::string_view{};
}

std::optional<std::string> detect_lang(std::string_view extension) {
  if (std::optional<std::string> document = document_language(extension)) return document;
  if (auto language = parser::languages::detect_language(extension)) return std::string(*language);
  return std::nullopt;
}

namespace {

// The diffs of the matches, in order, each match's entities moved into its diff.
std::vector<EntityDiff> classify_matches(std::vector<EntityMatch> matches) {
  std::vector<EntityDiff> diffs;
  diffs.reserve(matches.size());
  for (EntityMatch& match : matches) diffs.push_back(classify(std::move(match)));
  return diffs;
}

// Threads take diffs to enrich in runs of this many: enough to keep the line indexes each
// thread builds of a file useful, few enough to share the work evenly.
constexpr size_t kDiffsPerRun = 64;

// Every diff with both sides enriched. Each diff is enriched on its own, so the result is the
// same on any number of threads; each thread keeps line indexes of its own.
void enrich_all(std::vector<EntityDiff>& diffs, const SourceMap& old_sources,
                const SourceMap& new_sources, unsigned threads) {
  std::atomic<size_t> next{0};
  const auto run = [&]() {
    EntityTextSource old_texts{&old_sources, {}}, new_texts{&new_sources, {}};
    for (size_t first = next.fetch_add(kDiffsPerRun); first < diffs.size();
         first = next.fetch_add(kDiffsPerRun)) {
      size_t last = std::min(first + kDiffsPerRun, diffs.size());
      for (size_t i = first; i < last; ++i) {
        if (diffs[i].old_entity && diffs[i].new_entity) enrich(diffs[i], old_texts, new_texts);
      }
    }
  };
  std::vector<std::thread> helpers;
  size_t runs = (diffs.size() + kDiffsPerRun - 1) / kDiffsPerRun;
  for (unsigned t = 1; t < threads && t < runs; ++t) helpers.emplace_back(run);
  run();
  for (std::thread& helper : helpers) helper.join();
}

std::vector<EntityDiff> classify_and_enrich(std::vector<EntityMatch> matches,
                                            const SourceMap& old_sources,
                                            const SourceMap& new_sources, bool verbose,
                                            unsigned threads) {
  std::vector<EntityDiff> diffs = classify_matches(std::move(matches));
  enrich_all(diffs, old_sources, new_sources, threads);
  if (verbose) std::fprintf(stderr, "%zu entity diffs produced\n", diffs.size());
  return diffs;
}

}  // namespace

std::vector<EntityDiff> match_classify_enrich(const std::vector<Entity>& old_entities,
                                              const std::vector<Entity>& new_entities,
                                              const SourceMap& old_sources,
                                              const SourceMap& new_sources, bool verbose) {
  return classify_and_enrich(match_entities(old_entities, new_entities), old_sources,
                             new_sources, verbose, 1);
}

std::vector<EntityDiff> match_classify_enrich(std::vector<std::vector<Entity>>&& old_lists,
                                              std::vector<std::vector<Entity>>&& new_lists,
                                              const SourceMap& old_sources,
                                              const SourceMap& new_sources, bool verbose,
                                              unsigned threads) {
  return classify_and_enrich(match_entities(std::move(old_lists), std::move(new_lists)),
                             old_sources, new_sources, verbose, std::max(threads, 1u));
}

Result<DiffResult> compute_file_diff(std::string_view old_path, std::string_view new_path,
                                     const DiffOptions& options) {
  std::string old_name = utf8_lossy(old_path), new_name = utf8_lossy(new_path);
  std::optional<std::string> old_language = detect_lang(path_extension(old_path));
  if (!old_language) return Error{"unsupported file type: " + old_name};
  std::optional<std::string> new_language = detect_lang(path_extension(new_path));
  if (!new_language) return Error{"unsupported file type: " + new_name};
  if (*old_language != *new_language) {
    return Error{"language mismatch: " + old_name + " (" + *old_language + ") vs " + new_name +
                 " (" + *new_language + ")"};
  }
  const std::string& language = *new_language;

  Result<std::string> old_text = read_utf8_file(std::string(old_path));
  if (!old_text) return Error{old_text.error()};
  Result<std::string> new_text = read_utf8_file(std::string(new_path));
  if (!new_text) return Error{new_text.error()};
  normalize_if_json(*old_text, language);
  normalize_if_json(*new_text, language);

  // Both sides are indexed under the new name, so entities that stayed in place pair up
  // although the paths differ. The new side's parse starts from the old side's tree, told
  // which lines changed.
  Result<FileVersions> versions = parse_file_versions(
      *old_text, *new_text, [&] { return changed_line_stretches(*old_text, *new_text); },
      new_name, language);
  if (!versions) return Error{versions.error()};
  if (options.verbose) {
    std::fprintf(stderr, "parsed %zu old entities, %zu new entities\n",
                 versions->old_entities.size(), versions->new_entities.size());
  }

  // Taken over, not copied: a braced list would copy both texts.
  SourceMap old_sources, new_sources;
  old_sources.emplace(new_name, std::move(*old_text));
  new_sources.emplace(new_name, std::move(*new_text));
  std::vector<EntityDiff> diffs = match_classify_enrich(
      versions->old_entities, versions->new_entities, old_sources, new_sources, options.verbose);
  return assemble(old_name, new_name, std::move(diffs), std::move(old_sources),
                  std::move(new_sources), options.keep_sources);
}

Result<DiffResult> compute_json_diff(std::string old_text, std::string new_text) {
  normalize_if_json(old_text, "json");
  normalize_if_json(new_text, "json");
  // Both documents count as one file, so keys pair by parent and name and nothing moves.
  const std::string kDocument = "doc.json";
  std::vector<Entity> old_entities, new_entities;
  {
    Result<JsonEntityList> old_list = index_json_entities(old_text, kDocument);
    if (!old_list) return Error{"failed to parse old JSON: " + old_list.error()};
    Result<JsonEntityList> new_list = index_json_entities(new_text, kDocument);
    if (!new_list) return Error{"failed to parse new JSON: " + new_list.error()};
    ChangedPositions changed = set_aside_unchanged(*old_list, *new_list);
    old_entities = build_json_entities(*old_list, changed.old_positions);
    *old_list = JsonEntityList{};
    new_entities = build_json_entities(*new_list, changed.new_positions);
  }
  std::vector<EntityDiff> diffs = match_and_classify(std::move(old_entities), std::move(new_entities));
  // Taken over: a braced list would copy both texts.
  SourceMap old_sources, new_sources;
  old_sources.emplace(kDocument, std::move(old_text));
  new_sources.emplace(kDocument, std::move(new_text));
  enrich_shown(diffs, old_sources, new_sources);
  return assemble("old", "new", std::move(diffs), std::move(old_sources), std::move(new_sources),
                  true);
}

Result<DiffResult> compute_diff(std::string_view repo, std::string_view base_ref,
                                std::string_view head_ref, const DiffOptions& options) {
  // Listed by changed_files rather than compute_repository_diff's own listing: its checks
  // and error texts are the ones this entry point has always given.
  Result<std::vector<FileChange>> changes = changed_files(repo, base_ref, head_ref);
  if (!changes) return Error{changes.error()};
  RepositoryRequest request;
  request.repo = std::string(repo);
  request.old_side = RepositorySide{SideKind::Revision, std::string(base_ref)};
  request.new_side = RepositorySide{SideKind::Revision, std::string(head_ref)};
  return compare_changed_files(request, "", *changes, options).result;
}
