// Measures how much work tree-sitter does per byte of real source, in the runtime's progress
// checks (one per hundred parse operations), to set the parse work budget with a wide margin.
// Usage: bench_parse_work DIR... — parses every file whose extension names a grammar language
// and prints, per language, the files, bytes and the largest checks per KiB with its file.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <tree_sitter/api.h>

#include "parser/helpers.h"
#include "parser/languages.h"

namespace {

namespace fs = std::filesystem;

struct LanguageFigures {
  size_t files = 0;
  size_t bytes = 0;
  uint64_t checks = 0;
  double worst_per_kib = 0;
  std::string worst_file;
};

bool count_check(TSParseState* state) {
  ++*static_cast<uint64_t*>(state->payload);
  return false;
}

uint64_t parse_checks(const TSLanguage* grammar, const std::string& text) {
  TSParser* parser = ts_parser_new();
  ts_parser_set_language(parser, grammar);
  uint64_t checks = 0;
  std::string_view view = text;
  TSInput input = parser::text_input(&view);
  TSParseOptions options{&checks, count_check};
  TSTree* tree = ts_parser_parse_with_options(parser, nullptr, input, options);
  ts_tree_delete(tree);
  ts_parser_delete(parser);
  return checks;
}

void measure_file(const fs::path& path, std::map<std::string, LanguageFigures>& figures) {
  std::string extension = path.extension().string();
  if (extension.empty()) return;
  std::optional<std::string_view> language = parser::languages::detect_language(extension.substr(1));
  if (!language) return;
  const parser::languages::LanguageEntry* entry = parser::languages::find_language(*language);
  if (!entry) return;
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string text = buffer.str();
  if (text.size() > (64u << 20)) return;
  uint64_t checks = parse_checks(entry->grammar(), text);
  LanguageFigures& row = figures[std::string(*language)];
  ++row.files;
  row.bytes += text.size();
  row.checks += checks;
  double per_kib = static_cast<double>(checks) / (static_cast<double>(text.size()) / 1024.0 + 1.0);
  if (per_kib > row.worst_per_kib) {
    row.worst_per_kib = per_kib;
    row.worst_file = path.string();
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, LanguageFigures> figures;
  for (int i = 1; i < argc; ++i) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(argv[i], fs::directory_options::skip_permission_denied, error), end;
         it != end; it.increment(error)) {
      if (error) break;
      if (it->is_regular_file(error)) measure_file(it->path(), figures);
    }
  }
  std::printf("%-12s %8s %12s %12s %14s  %s\n", "language", "files", "MB", "checks/KiB", "worst/KiB",
              "worst file");
  for (const auto& [language, row] : figures) {
    double mean = static_cast<double>(row.checks) / (static_cast<double>(row.bytes) / 1024.0 + 1.0);
    std::printf("%-12s %8zu %12.1f %12.1f %14.1f  %s\n", language.c_str(), row.files,
                static_cast<double>(row.bytes) / 1e6, mean, row.worst_per_kib, row.worst_file.c_str());
  }
}
