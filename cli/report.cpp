// The readable report: what a reviewer wants first (breaking changes and moves), then each
// file's changed entities with their token changes, then the one-line summary.
#include "report.h"

#include <cstdio>
#include <string_view>

namespace {

// U+0080..U+009F, the C1 controls, at text[pos]: U+009B starts a control sequence on some
// terminals.
bool is_c1_control(std::string_view text, size_t pos) {
  if (static_cast<unsigned char>(text[pos]) != 0xC2 || pos + 1 >= text.size()) return false;
  unsigned char next = static_cast<unsigned char>(text[pos + 1]);
  return next >= 0x80 && next <= 0x9F;
}

// Names, paths and texts come from the compared files; a control character in one (an escape
// sequence in a JSON key, a newline in a file name) must not reach the terminal as itself.
std::string shown(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char escaped[8];
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\t') || c == 0x7F) {
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    } else if (is_c1_control(text, i)) {
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(text[++i]));
      out += escaped;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

struct Palette {
  bool on = false;
  std::string paint(const std::string& text, const char* code) const {
    return on ? std::string("\x1b[") + code + "m" + text + "\x1b[0m" : text;
  }
  std::string bold(const std::string& t) const { return paint(t, "1"); }
  std::string dim(const std::string& t) const { return paint(t, "2"); }
  std::string red(const std::string& t) const { return paint(t, "31"); }
  std::string green(const std::string& t) const { return paint(t, "32"); }
  std::string yellow(const std::string& t) const { return paint(t, "33"); }
  std::string cyan(const std::string& t) const { return paint(t, "36"); }
  std::string breaking(const std::string& t) const { return paint(t, "1;31"); }
};

std::string pad(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string lines_text(uint32_t first, uint32_t last) {
  return first == last ? "line " + std::to_string(first)
                       : "lines " + std::to_string(first) + "-" + std::to_string(last);
}

std::string change_label(const Palette& p, const std::string& change) {
  if (change == "added") return p.green(pad("+ added", 17));
  if (change == "removed") return p.red(pad("- removed", 17));
  if (change == "modified") return p.yellow(pad("~ modified", 17));
  if (change == "renamed") return p.cyan(pad("> renamed", 17));
  return p.dim(pad("= formatting only", 17));
}

std::string confidence_text(double confidence) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%.1f", confidence);
  return buffer;
}

void render_breaking(const Palette& p, const DiffOutput& output, std::string& out) {
  if (output.breaking.empty()) return;
  out += p.breaking("Breaking changes (" + std::to_string(output.breaking.size()) + ")") + "\n";
  for (const BreakingEntry& entry : output.breaking) {
    out += "  " + p.breaking("!") + " " + shown(entry.kind) + " " + p.bold(shown(entry.entity)) +
           "  " + shown(entry.file) + ":" + std::to_string(entry.line) + "  " +
           p.red(shown(entry.reason)) + "\n";
  }
  out += "\n";
}

void render_moves(const Palette& p, const DiffOutput& output, std::string& out) {
  if (output.moves.empty()) return;
  out += p.bold("Moves (" + std::to_string(output.moves.size()) + ")") + "\n";
  for (const MoveEntry& move : output.moves) {
    out += "  " + shown(move.kind) + " " + p.bold(shown(move.entity)) + "  " +
           shown(move.from_file) + ":" + std::to_string(move.from_line) + " → " +
           shown(move.to_file) + ":" + std::to_string(move.to_line) + "  " +
           p.dim("confidence " + confidence_text(move.confidence));
    if (move.breaking) out += "  " + p.breaking("BREAKING");
    out += "\n";
  }
  out += "\n";
}

// The widest patterns come first; past these many the rest are only counted (the --json
// document has them all).
constexpr size_t kPatternsShown = 10;

void render_patterns(const Palette& p, const DiffOutput& output, std::string& out) {
  if (output.patterns.empty()) return;
  out += p.bold("Cross-file patterns (" + std::to_string(output.patterns.size()) + ")") + "\n";
  for (size_t i = 0; i < output.patterns.size() && i < kPatternsShown; ++i) {
    const OutputPattern& pattern = output.patterns[i];
    std::string files;
    for (const std::string& file : pattern.files) {
      files += (files.empty() ? "" : ", ") + shown(file);
    }
    std::string what = shown(pattern.entity_name ? *pattern.entity_name : pattern.type);
    out += "  " + pattern.id + "  " + shown(pattern.entity_kind) + " " + p.bold(what) + " in " +
           std::to_string(pattern.file_count) + " files: " + files + "\n";
  }
  if (output.patterns.size() > kPatternsShown) {
    out += p.dim("  … and " + std::to_string(output.patterns.size() - kPatternsShown) +
                 " more") + "\n";
  }
  out += "\n";
}

void render_entity(const Palette& p, const OutputEntity& entity, std::string& out) {
  std::string name =
      shown(entity.old_name ? *entity.old_name + " → " + entity.name : entity.name);
  out += "  " + change_label(p, entity.change) + " " + pad(shown(entity.kind), 10) + " " +
         p.bold(name) +
         "  " + p.dim(lines_text(entity.line, entity.line_end));
  if (entity.sig_changed.value_or(false)) out += "  " + p.yellow("signature changed");
  if (entity.breaking) {
    out += "  " + p.breaking("BREAKING") +
           p.red(": " + shown(entity.breaking_reason.value_or("breaking change")));
  }
  out += "\n";
  for (const TokenChange& token : entity.token_changes) {
    out += "      " + p.dim(pad(token.type, 19)) + " " + p.red(shown(token.from)) + " → " +
           p.green(shown(token.to)) + "\n";
  }
}

void render_files(const Palette& p, const DiffOutput& output, std::string& out) {
  for (const FileSection& section : output.files) {
    const FileSummary& s = section.summary;
    out += p.bold(shown(section.file)) + p.dim("  (" + std::to_string(s.added) + " added, " +
                                        std::to_string(s.modified) + " modified, " +
                                        std::to_string(s.removed) + " removed, " +
                                        std::to_string(s.renamed) + " renamed, " +
                                        std::to_string(s.formatting_only) + " formatting only)") +
           "\n";
    for (const OutputEntity& entity : section.entities) render_entity(p, entity, out);
    out += "\n";
  }
}

}  // namespace

std::string render_report(const DiffOutput& output, bool color) {
  Palette p{color};
  std::string out =
      p.dim("quarn diff " + shown(output.meta.base_ref) + " → " + shown(output.meta.head_ref)) +
      "\n\n";
  render_breaking(p, output, out);
  render_moves(p, output, out);
  render_patterns(p, output, out);
  render_files(p, output, out);
  out += p.bold(shown(output.summary.natural_language)) + "\n";
  return out;
}
