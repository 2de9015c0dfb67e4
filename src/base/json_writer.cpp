// Compact JSON writing for the system's records.
#include "base/json_writer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/text.h"

namespace {

// JSON strings may not hold a raw quote, backslash or byte below 0x20; bytes from 0x80 pass
// through as UTF-8.
bool needs_escape(char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; }

void append_escape(std::string& out, char c) {
  switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default: {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
      out += buffer;
    }
  }
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  // Owns the repaired copy that text then views, so it must outlive the loop below.
  std::string checked;
  if (!is_valid_utf8(text)) {
    checked = utf8_lossy(text);
    text = checked;
  }
  out.push_back('"');
  // Runs of characters that need no escape are copied whole.
  size_t run_start = 0;
  for (size_t pos = 0; pos < text.size(); ++pos) {
    if (!needs_escape(text[pos])) continue;
    out.append(text.substr(run_start, pos - run_start));
    append_escape(out, text[pos]);
    run_start = pos + 1;
  }
  // The tail after the last escape, or the whole text when no byte needed one.
  out.append(text.substr(run_start));
  out.push_back('"');
}

void JsonWriter::before_value() {
  // A value that follows its key takes no comma of its own.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // Top-level values get no separator; in a container the first item sets its flag and each later
  // one adds a comma, so begin_array, 1, 2 writes [1,2.
  if (!has_item.empty()) {
    if (has_item.back()) out.push_back(',');
    has_item.back() = true;
  }
}

void JsonWriter::begin_object() {
  before_value();
  out.push_back('{');
  has_item.push_back(false);
}

void JsonWriter::end_object() {
  out.push_back('}');
  has_item.pop_back();
}

void JsonWriter::begin_array() {
  before_value();
  out.push_back('[');
  has_item.push_back(false);
}

void JsonWriter::end_array() {
  out.push_back(']');
  has_item.pop_back();
}

void JsonWriter::key(std::string_view name) {
  before_value();
  append_json_string(out, name);
  out.push_back(':');
  after_key_ = true;
}

void JsonWriter::string(std::string_view value) {
  before_value();
  append_json_string(out, value);
}

void JsonWriter::number(uint64_t value) {
  before_value();
  out += std::to_string(value);
}

void JsonWriter::number(double value) {
  before_value();
  // JSON has no literal for infinity or NaN.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // Shortest form that reads back as the same double; whole numbers keep one decimal (1.0).
  char buffer[32];
  // Stops at the first precision that reads back exactly: 0.1 stops at 1; 17 digits always
  // round-trip a double.
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
    if (std::strtod(buffer, nullptr) == value) break;
  }
  std::string text = buffer;
  // "%g" of 3.0 is "3", which becomes "3.0"; "1e+20" is kept as is.
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  out += text;
}

void JsonWriter::boolean(bool value) {
  before_value();
  out += value ? "true" : "false";
}

void indent_json_piece(JsonIndenter& state, std::string_view compact, std::string& out) {
  const auto newline = [&](int level) {
    out.push_back('\n');
    out.append(static_cast<size_t>(level) * 2, ' ');
  };
  for (char c : compact) {
    // A backslash exempts the next byte from the closing-quote test, so an escaped quote stays
    // inside the string.
    if (state.in_string) {
      out.push_back(c);
      if (state.escaped) {
        state.escaped = false;
      } else if (c == '\\') {
        state.escaped = true;
      } else if (c == '"') {
        state.in_string = false;
      }
      continue;
    }
    // The byte after the bracket decides: "{}" stays on one line, while "[1]" becomes "[", a
    // newline with two spaces, "1", a newline, "]".
    if (state.bracket_open) {
      state.bracket_open = false;
      if (c == '}' || c == ']') {  // an empty container stays on its line
        out.push_back(c);
        continue;
      }
      newline(++state.depth);
    }
    switch (c) {
      case '"': state.in_string = true; out.push_back(c); break;
      case '{': case '[': out.push_back(c); state.bracket_open = true; break;
      case '}': case ']': newline(--state.depth); out.push_back(c); break;
      case ',': out.push_back(c); newline(state.depth); break;
      case ':': out += ": "; break;
      default: out.push_back(c);
    }
  }
}

// Writes the newline and deeper indent still owed when a piece ends just after an opening bracket.
void finish_json_indent(JsonIndenter& state, std::string& out) {
  if (!state.bracket_open) return;
  state.bracket_open = false;
  out.push_back('\n');
  out.append(static_cast<size_t>(++state.depth) * 2, ' ');
}

std::string pretty_print_json(std::string_view compact) {
  std::string out;
  // Twice the input size is a guess at room for the added indentation.
  out.reserve(compact.size() * 2);
  JsonIndenter state;
  indent_json_piece(state, compact, out);
  finish_json_indent(state, out);
  return out;
}
