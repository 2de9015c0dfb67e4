// JSON documents as entities: one per object member and per element of a keyed array.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "index/entity.h"
#include "base/result.h"
#include "base/text.h"

// A pretty-printed copy of a minified document (over 80 bytes, fewer than 3 lines), or
// nothing when the text is to be indexed as it is.
std::optional<std::string> normalize_json_source(std::string_view text);

// Fails with "JSON parse error: {}" when the text is not JSON.
Result<std::vector<Entity>> parse_json_file(std::string_view text, std::string_view file);

// --- The same entities in compact form ------------------------------------------------
// A large document has hundreds of thousands of entities and a diff usually touches few of
// them. The compact form keeps what tells two entities of one place and text apart (parent,
// name, struct_hash) at a few dozen bytes each; full entities are built only for the ones
// asked for, with exactly the fields parse_json_file gives them.

// A piece of JsonEntityList::names.
struct JsonNameRef {
  size_t offset = 0;
  uint32_t length = 0;
};

constexpr uint32_t kNoJsonParent = UINT32_MAX;

struct JsonEntityRecord {
  JsonNameRef name;
  uint32_t parent = kNoJsonParent;  // record of the enclosing entity, whose name is the parent
  uint32_t line_start = 0;
  uint32_t line_end = 0;
  uint32_t position = 0;  // of an array element, for its signature
  uint64_t struct_digest = 0;
  uint8_t kind = 0;        // JsonRecordKind
  uint8_t value_type = 0;  // of the member's value, for its signature
  bool element = false;    // an array element rather than an object member
  bool derived = false;
};

struct JsonEntityList {
  std::string_view text;  // the indexed text, which must outlive the list
  std::string file;
  std::string names;  // every record's name, one after the other
  std::vector<JsonEntityRecord> records;  // in walk order
  std::vector<uint32_t> order;  // records by line, as parse_json_file lists them
  LineIndex lines;
};

// Fails as parse_json_file does.
Result<JsonEntityList> index_json_entities(std::string_view text, std::string_view file);

// What matching compares first: two entities of one file agreeing on all of it are one
// unchanged entity. `struct_digest` stands for struct_hash, one to one.
struct JsonEntityKey {
  bool has_parent = false;
  std::string_view parent;
  std::string_view name;
  uint64_t struct_digest = 0;
};

// Of the entity at `position` in parse_json_file's order.
JsonEntityKey json_entity_key(const JsonEntityList& list, size_t position);

// The entities at the given positions of parse_json_file's order, as it builds them.
std::vector<Entity> build_json_entities(const JsonEntityList& list,
                                        const std::vector<size_t>& positions);

// The text entities_to_json gives for parse_json_file's list, written without building it:
// index_json hands this text on and needs nothing else.
std::string json_entities_to_json(const JsonEntityList& list);
