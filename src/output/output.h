// The output document built from a diff result, and its JSON text.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/diff_json.h"

struct Meta {
  std::string base_ref;
  std::string head_ref;
  std::string generated_at;  // always empty
  std::string quarn_version = "0.3.0";
};

struct OutputSummary {
  uint64_t files_changed = 0, patterns = 0, moves = 0;
  uint64_t added = 0, removed = 0, modified = 0, renamed = 0, formatting_only = 0;
  bool has_breaking = false;
  std::string natural_language;
  std::optional<std::string> summary_line;
};

struct BreakingEntry {
  std::string entity, kind, file;
  uint32_t line = 0;
  std::string reason;
};

struct OutputPattern {
  std::string id;    // "pat_1"
  std::string type;  // "rename" or "body_identical"
  std::string entity_kind;
  std::optional<std::string> entity_name;
  uint64_t file_count = 0;
  std::vector<std::string> files;
  std::vector<std::string> entities;
};

struct MoveEntry {
  std::string entity, kind, from_file, to_file;
  uint32_t from_line = 0, to_line = 0;
  bool breaking = false;
  double confidence = 1.0;
};

struct FileSummary {
  uint64_t added = 0, modified = 0, removed = 0, renamed = 0, formatting_only = 0;
};

struct TokenChange {
  std::string type, from, to;
};

struct SnippetContext {
  std::string base_snippet, head_snippet, language;
  std::string snippet_kind;  // "signature", "diff" or "full"
  std::optional<std::vector<DiffLine>> hunks;
};

struct OutputEntity {
  std::string change;  // "added", "removed", "modified", "renamed", "formatting_only"
  std::string name, kind;
  uint32_t line = 0, line_end = 0;
  std::optional<bool> sig_changed, body_changed;
  bool breaking = false;
  std::optional<std::string> breaking_reason;
  std::optional<std::string> pattern_ref;
  std::vector<TokenChange> token_changes;
  std::optional<std::string> old_name;
  std::optional<SnippetContext> context;
};

struct FileSection {
  std::string file;
  FileSummary summary;
  std::vector<OutputEntity> entities;
};

struct DiffOutput {
  Meta meta;
  OutputSummary summary;
  std::vector<BreakingEntry> breaking;
  std::vector<OutputPattern> patterns;
  std::vector<MoveEntry> moves;
  std::vector<FileSection> files;

  static DiffOutput from_result(const DiffResult& result, bool with_context, size_t context_lines);
};

std::string diff_output_to_json(const DiffOutput& output);

// Receives a document's text piece by piece.
using TextSink = std::function<void(std::string_view)>;

// Writes the same text as diff_output_to_json(DiffOutput::from_result(result, with_context,
// context_lines)) to `sink` in pieces, and returns that document without the entities of its
// file sections (their summaries are there). Each entity and its context are made shortly
// before the entity is written and dropped once it is, so that neither the text nor the
// entities and snippets of a large range have to exist whole. Contexts are built on `threads`
// threads (1: the caller's own, no thread started).
DiffOutput write_diff_output_json(const DiffResult& result, bool with_context,
                                  size_t context_lines, const TextSink& sink, unsigned threads = 1);

std::string breaking_reason_for(std::optional<bool> sig_changed, ChangeKind kind);
std::pair<std::string, std::string> parse_arrow_description(std::string_view text);
