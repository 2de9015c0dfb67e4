// The source languages: file extensions, tree-sitter grammars and extractors.
#include "parser/languages.h"

#include <string>

#include "parser/c_lang.h"
#include "parser/cpp.h"
#include "parser/csharp.h"
#include "parser/go.h"
#include "parser/java.h"
#include "parser/javascript.h"
#include "parser/python.h"
#include "parser/ruby.h"
#include "parser/rust_lang.h"
#include "parser/typescript.h"

extern "C" {
// These are declared with C linkage so the grammar libraries' C symbols resolve. Each call returns
// that grammar's TSLanguage.
const TSLanguage* tree_sitter_python(void);
const TSLanguage* tree_sitter_rust(void);
const TSLanguage* tree_sitter_javascript(void);
const TSLanguage* tree_sitter_typescript(void);
const TSLanguage* tree_sitter_tsx(void);
const TSLanguage* tree_sitter_go(void);
const TSLanguage* tree_sitter_java(void);
const TSLanguage* tree_sitter_c(void);
const TSLanguage* tree_sitter_cpp(void);
const TSLanguage* tree_sitter_c_sharp(void);
const TSLanguage* tree_sitter_ruby(void);
}

namespace parser::languages {

namespace {

struct ExtensionEntry {
  std::string_view extension;
  std::string_view language;
};

// Markdown, HTML, Vue, Svelte and Astro have extensions here but no row in kLanguages.
// detect_language names them, yet find_language gives nullptr for them and get_language fails. A
// ".h" file maps to "c" and is parsed with the C grammar.
constexpr ExtensionEntry kExtensions[] = {
    {"py", "python"},     {"pyi", "python"},    {"pyw", "python"},
    {"rs", "rust"},
    {"js", "javascript"}, {"mjs", "javascript"}, {"cjs", "javascript"}, {"jsx", "javascript"},
    {"ts", "typescript"}, {"mts", "typescript"}, {"cts", "typescript"},
    {"tsx", "tsx"},
    {"go", "go"},
    {"java", "java"},
    {"c", "c"},           {"h", "c"},
    {"cc", "cpp"},        {"hh", "cpp"},        {"cpp", "cpp"},         {"cxx", "cpp"},
    {"hpp", "cpp"},       {"hxx", "cpp"},       {"h++", "cpp"},
    {"cs", "csharp"},
    {"rb", "ruby"},       {"rake", "ruby"},     {"gemspec", "ruby"},
    {"md", "markdown"},   {"markdown", "markdown"},
    {"html", "html"},     {"htm", "html"},
    {"vue", "vue"},
    {"svelte", "svelte"},
    {"astro", "astro"},
};

// "tsx" shares the TypeScript walk over the TSX grammar's tree.
constexpr LanguageEntry kLanguages[] = {
    {"python", tree_sitter_python, python::extract},
    {"rust", tree_sitter_rust, rust_lang::extract},
    {"javascript", tree_sitter_javascript, javascript::extract},
    {"typescript", tree_sitter_typescript, typescript::extract},
    {"tsx", tree_sitter_tsx, typescript::extract},
    {"go", tree_sitter_go, go::extract},
    {"java", tree_sitter_java, java::extract},
    {"c", tree_sitter_c, c_lang::extract},
    {"cpp", tree_sitter_cpp, cpp::extract},
    {"csharp", tree_sitter_c_sharp, csharp::extract},
    {"ruby", tree_sitter_ruby, ruby::extract},
};

}  // namespace

// This is a case-sensitive linear scan, so "PY" matches nothing. Each extension appears once, so
// the row order does not matter.
std::optional<std::string_view> detect_language(std::string_view extension) {
  for (const ExtensionEntry& entry : kExtensions) {
    if (entry.extension == extension) return entry.language;
  }
  return std::nullopt;
}

// The pointer refers into a static constexpr table and stays valid for the whole program.
const LanguageEntry* find_language(std::string_view name) {
  for (const LanguageEntry& entry : kLanguages) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

// The grammar function is called on every request. For example, "vue" passes detect_language, then
// fails here with "unsupported language: vue".
Result<const TSLanguage*> get_language(std::string_view name) {
  const LanguageEntry* entry = find_language(name);
  if (!entry) return Error{"unsupported language: " + std::string(name)};
  return entry->grammar();
}

}  // namespace parser::languages
