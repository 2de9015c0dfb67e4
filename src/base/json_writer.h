// A small compact JSON writer: records are written field by field in declaration order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Appends `text` as a JSON string literal: standard escapes, other control characters as
// \u00XX, non-ASCII kept as UTF-8 (invalid UTF-8 becomes U+FFFD).
void append_json_string(std::string& out, std::string_view text);

struct JsonWriter {
  std::string out;
  // One flag per open container: whether a value has been written in it yet.
  std::vector<bool> has_item;

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);
  void string(std::string_view value);
  void number(uint64_t value);
  void number(double value);
  void boolean(bool value);

  // Shorthands for a key followed by a value.
  void field(std::string_view name, std::string_view value) { key(name), string(value); }
  void field(std::string_view name, const char* value) { key(name), string(value); }
  void field(std::string_view name, const std::string& value) { key(name), string(value); }
  void field(std::string_view name, uint64_t value) { key(name), number(value); }
  void field(std::string_view name, uint32_t value) { key(name), number(uint64_t{value}); }
  void field(std::string_view name, bool value) { key(name), boolean(value); }

 private:
  void before_value();
  bool after_key_ = false;
};

// Re-indents compact JSON text by two spaces per level (for people reading output).
std::string pretty_print_json(std::string_view compact);

// The same re-indenting for compact JSON that arrives in pieces, split anywhere: the pieces'
// output, finished, is pretty_print_json of their concatenation.
struct JsonIndenter {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;       // inside a string, right after a backslash
  bool bracket_open = false;  // a '{' or '[' waits to see whether its container is empty
};
void indent_json_piece(JsonIndenter& state, std::string_view compact, std::string& out);
void finish_json_indent(JsonIndenter& state, std::string& out);
