// JSON form of the entity record.
#include "index/entity.h"

void write_entity(JsonWriter& w, const Entity& e) {
  w.begin_object();
  w.field("file", e.file);
  w.field("name", e.name);
  w.field("kind", e.kind);
  w.field("line_start", e.line_start);
  w.field("line_end", e.line_end);
  if (e.parent) w.field("parent", *e.parent);
  if (e.sig) w.field("sig", *e.sig);
  // An engaged but empty marker list is still written, as an empty "meta" array; only a missing
  // list drops the key.
  if (e.meta) {
    w.key("meta");
    w.begin_array();
    for (const std::string& marker : *e.meta) w.string(marker);
    w.end_array();
  }
  if (e.body_hash) w.field("body_hash", *e.body_hash);
  if (e.sig_hash) w.field("sig_hash", *e.sig_hash);
  // Unlike the hashes above, struct_hash is never optional, so it is written even when empty.
  w.field("struct_hash", e.struct_hash);
  if (e.visibility) w.field("visibility", *e.visibility);
  w.end_object();
}

// Wraps every entity, in vector order, in one top-level JSON array.
std::string entities_to_json(const std::vector<Entity>& entities) {
  JsonWriter w;
  w.begin_array();
  for (const Entity& entity : entities) write_entity(w, entity);
  w.end_array();
  return std::move(w.out);
}
