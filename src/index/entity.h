// The entity record: one named unit of a file with its line range and fingerprints.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json_writer.h"

struct Entity {
  std::string file;  // as handed to the indexer, e.g. "src/app.py" or "doc.json"
  std::string name;  // e.g. "Worker.run"
  std::string kind;  // e.g. "method"
  uint32_t line_start = 0;
  uint32_t line_end = 0;
  std::optional<std::string> parent;
  std::optional<std::string> sig;
  std::optional<std::vector<std::string>> meta;
  std::optional<std::string> body_hash;
  std::optional<std::string> sig_hash;
  std::string struct_hash;
  std::optional<std::string> visibility;
};

// Writes one entity as a JSON object, keys in field order, absent optional fields left out.
void write_entity(JsonWriter& writer, const Entity& entity);
std::string entities_to_json(const std::vector<Entity>& entities);
