// Classifies one entity match: the kind of change, whether it breaks callers, and which
// fingerprints moved. Only fingerprints are compared, never texts.
#include "analysis/classifier.h"

namespace {

bool signature_changed(const Entity& old_entity, const Entity& new_entity) {
  return old_entity.sig_hash != new_entity.sig_hash;
}

bool body_changed(const Entity& old_entity, const Entity& new_entity) {
  return old_entity.body_hash != new_entity.body_hash;
}

// Nested entities (methods, nested keys) and imports are not part of a public surface of
// their own, so no change to them is breaking.
bool is_public_surface(const Entity& entity) {
  return !entity.parent && entity.kind != "import";
}

void record_fingerprint_changes(EntityDiff& diff, const Entity& old_entity,
                                const Entity& new_entity) {
  diff.sig_changed = signature_changed(old_entity, new_entity);
  diff.body_changed = body_changed(old_entity, new_entity);
}

EntityDiff start_diff(const EntityMatch& match) {
  EntityDiff diff;
  diff.old_entity = match.old_entity;
  diff.new_entity = match.new_entity;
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

}  // namespace

EntityDiff classify(const EntityMatch& match) {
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
