// Classifies one entity match: the kind of change, whether it breaks callers, and which
// fingerprints moved. Fingerprints decide, except that two different signatures are compared
// once more without their layout.
#include "analysis/classifier.h"

#include <string>
#include <string_view>
#include <utility>

#include "base/text.h"

namespace {

bool is_word_byte(char c) {
  unsigned char byte = static_cast<unsigned char>(c);
  return byte >= 0x80 || byte == '_' || (byte >= '0' && byte <= '9') ||
         (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
}

// Rust's `'a` in `&'a str` opens no string: a lifetime is a quote, a name and no closing quote.
bool opens_string(std::string_view text, size_t i) {
  char c = text[i];
  if (c == '"' || c == '`') return true;
  if (c != '\'') return false;
  size_t end = i + 1;
  while (end < text.size() && is_word_byte(text[end])) ++end;
  return end == i + 1 || (end < text.size() && text[end] == '\'');
}

// A signature without the whitespace a formatter may add or remove: a run of whitespace stays
// (as one space) only between two word characters, where it separates tokens (`def f`,
// `unsigned int`). Quoted strings are copied as written.
std::string signature_layout_free(std::string_view signature) {
  std::string out;
  out.reserve(signature.size());
  char quote = 0;
  bool pending_space = false;
  for (size_t i = 0; i < signature.size(); ++i) {
    char c = signature[i];
    if (quote) {
      out.push_back(c);
      if (c == '\\' && i + 1 < signature.size()) {
        out.push_back(signature[++i]);
      } else if (c == quote) {
        quote = 0;
      }
      continue;
    }
    size_t space = whitespace_length_at(signature, i);
    if (space > 0) {
      pending_space = true;
      i += space - 1;
      continue;
    }
    if (pending_space && !out.empty() && is_word_byte(out.back()) && is_word_byte(c)) {
      out.push_back(' ');
    }
    pending_space = false;
    if (opens_string(signature, i)) quote = c;
    out.push_back(c);
  }
  return out;
}

// `def f(a,b)` and `def f(a, b)` are one signature: a formatter run changes no API.
bool signature_changed(const Entity& old_entity, const Entity& new_entity) {
  if (old_entity.sig_hash == new_entity.sig_hash) return false;
  if (!old_entity.sig || !new_entity.sig) return true;
  return signature_layout_free(*old_entity.sig) != signature_layout_free(*new_entity.sig);
}

bool body_changed(const Entity& old_entity, const Entity& new_entity) {
  return old_entity.body_hash != new_entity.body_hash;
}

// Rust's visibility cannot express what an impl block or a trait item exposes (neither carries
// `pub`), so there "private" does not mean "outside the API".
bool visibility_is_trusted(const Entity& entity) { return !ends_with(entity.file, ".rs"); }

// Nested entities (methods, nested keys) and imports are not part of a public surface of
// their own, nor is a top-level entity its indexer marked internal or private (`_helper`, a
// lowercase Go function, a C `static` function), so no change to them is breaking.
bool is_public_surface(const Entity& entity) {
  if (entity.parent || entity.kind == "import") return false;
  if (!entity.visibility || *entity.visibility == "public") return true;
  return !visibility_is_trusted(entity);
}

void record_fingerprint_changes(EntityDiff& diff, const Entity& old_entity,
                                const Entity& new_entity) {
  diff.sig_changed = signature_changed(old_entity, new_entity);
  diff.body_changed = body_changed(old_entity, new_entity);
}

// The diff without its two entities, which the callers copy or move in.
EntityDiff start_diff(const EntityMatch& match) {
  EntityDiff diff;
  const std::optional<Entity>& named = match.new_entity ? match.new_entity : match.old_entity;
  if (named) {
    diff.name = named->name;
    diff.kind = named->kind;
    diff.file = named->file;
  }
  return diff;
}

// The matcher always gives the sides its kind promises; a hand-made match that does not is
// read by the sides it has rather than trusted.
MatchKind effective_kind(const EntityMatch& match) {
  if (match.old_entity && match.new_entity) return match.match_kind;
  return match.old_entity ? MatchKind::Removed : MatchKind::Added;
}

void classify_identity(EntityDiff& diff, const Entity& old_entity, const Entity& new_entity) {
  bool sig = signature_changed(old_entity, new_entity);
  if (!sig && !body_changed(old_entity, new_entity)) {
    diff.change = ChangeKind::FormattingOnly;
    return;
  }
  diff.change = ChangeKind::Modified;
  diff.breaking = is_public_surface(old_entity) && sig;
  record_fingerprint_changes(diff, old_entity, new_entity);
}

void classify_move(EntityDiff& diff, const Entity& old_entity, const Entity& new_entity) {
  bool sig = signature_changed(old_entity, new_entity);
  diff.change = ChangeKind::Moved;
  diff.breaking = is_public_surface(old_entity) && sig;
  diff.old_file = old_entity.file;
  if (sig || body_changed(old_entity, new_entity)) {
    record_fingerprint_changes(diff, old_entity, new_entity);
  }
}

void classify_rename(EntityDiff& diff, const Entity& old_entity, const Entity& new_entity) {
  diff.change = ChangeKind::Renamed;
  diff.breaking = is_public_surface(old_entity);
  diff.old_name = old_entity.name;
  if (old_entity.file != new_entity.file) diff.old_file = old_entity.file;
}

EntityDiff classify_without_entities(const EntityMatch& match) {
  EntityDiff diff = start_diff(match);
  switch (effective_kind(match)) {
    case MatchKind::Added:
      diff.change = ChangeKind::Added;
      break;
    case MatchKind::Removed:
      diff.change = ChangeKind::Removed;
      diff.breaking = is_public_surface(*match.old_entity);
      break;
    case MatchKind::Identity:
      classify_identity(diff, *match.old_entity, *match.new_entity);
      break;
    case MatchKind::Moved:
      classify_move(diff, *match.old_entity, *match.new_entity);
      break;
    case MatchKind::Renamed:
      classify_rename(diff, *match.old_entity, *match.new_entity);
      break;
  }
  return diff;
}

}  // namespace

EntityDiff classify(const EntityMatch& match) {
  EntityDiff diff = classify_without_entities(match);
  diff.old_entity = match.old_entity;
  diff.new_entity = match.new_entity;
  return diff;
}

EntityDiff classify(EntityMatch&& match) {
  EntityDiff diff = classify_without_entities(match);
  diff.old_entity = std::move(match.old_entity);
  diff.new_entity = std::move(match.new_entity);
  return diff;
}
