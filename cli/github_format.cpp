// GitHub Actions workflow commands: each breaking change an error annotation on its file and
// line, every other change a notice.
#include "formats.h"

namespace {

// Workflow commands end at a line break; "%" must itself be escaped first.
std::string escape_data(std::string_view text) {
  std::string out;
  // A single pass is enough because no output character is read again. For example, "50%\n"
  // becomes "50%25%0A".
  for (char c : text) {
    if (c == '%') out += "%25";
    else if (c == '\r') out += "%0D";
    else if (c == '\n') out += "%0A";
    else out += c;
  }
  return out;
}

// Property values also end at "," and ":".
std::string escape_property(std::string_view text) {
  std::string out;
  // This runs after escape_data, so the "%" signs it added are left alone. For example, "a:b,c"
  // becomes "a%3Ab%2Cc".
  for (char c : escape_data(text)) {
    if (c == ':') out += "%3A";
    else if (c == ',') out += "%2C";
    else out += c;
  }
  return out;
}

std::string command(const char* level, const std::string& file, uint32_t line,
                    const std::string& title, const std::string& message) {
  std::string out = std::string("::") + level + " file=" + escape_property(file);
  // A line of 0 leaves out the line property, so the annotation covers the whole file. Skipped
  // files pass 0.
  if (line > 0) out += ",line=" + std::to_string(line);
  out += ",title=" + escape_property(title) + "::" + escape_data(message) + "\n";
  return out;
}

std::string change_words(const OutputEntity& entity) {
  // For example, change "formatting_only", kind "function" and name "f" give "formatting only
  // function f". With an old name, "g → f" replaces the name.
  std::string words = entity.change == "formatting_only" ? "formatting only" : entity.change;
  std::string name = entity.old_name ? *entity.old_name + " → " + entity.name : entity.name;
  return words + " " + entity.kind + " " + name;
}

}  // namespace

std::string render_github(const DiffOutput& output, const std::vector<SkippedFile>& skipped) {
  std::string out;
  // The commands come out in a fixed order: breaking errors, then moves, entity notices, skipped
  // files, and a closing summary.
  for (const BreakingEntry& entry : output.breaking) {
    out += command("error", entry.file, entry.line, "Breaking change: " + entry.reason,
                   entry.kind + " " + entry.entity + ": " + entry.reason);
  }
  for (const MoveEntry& move : output.moves) {
    if (move.breaking) continue;  // already an error above
    out += command("notice", move.to_file, move.to_line, "Moved",
                   move.kind + " " + move.entity + " moved from " + move.from_file + ":" +
                       std::to_string(move.from_line));
  }
  for (const FileSection& section : output.files) {
    for (const OutputEntity& entity : section.entities) {
      // Breaking entities get no notice here; errors come only from output.breaking.
      if (entity.breaking) continue;
      out += command("notice", section.file, entity.line, "Structural change", change_words(entity));
    }
  }
  for (const SkippedFile& file : skipped) {
    out += command("notice", file.path, 0, "Not analysed",
                   file.reason + (file.detail.empty() ? "" : ": " + file.detail));
  }
  // The summary notice has no file property and no line, so it is not attached to any file.
  out += "::notice title=quarn::" + escape_data(output.summary.natural_language) + "\n";
  return out;
}
