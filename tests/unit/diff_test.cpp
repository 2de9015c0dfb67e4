// The diff drivers: extensions and languages, the order of the file driver's checks, what
// both sides are indexed under, kept sources, diagnostics, the same repository diff on any
// number of threads, and the JSON text driver.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "drivers/diff.h"
#include "drivers/worktree.h"
#include "documents/json_index.h"
#include "output/output.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The extension is what follows the last dot of the last path component, after trailing separators
// and "." components are dropped. A lone leading dot (".bashrc"), a trailing dot, "..", the root
// and an empty path give no extension. Case is kept, and a component that is not valid UTF-8 gives
// none.
TEST(PathExtension, LastComponentAfterItsLastDot) {
  struct Case {
    const char* name;
    std::string path;
    std::string expected;
  };
  const Case cases[] = {
      {"plain", "a.py", "py"},
      {"last dot wins", "x/archive.tar.gz", "gz"},
      {"dot in a directory only", "docs.v2/README", ""},
      {"hidden file without extension", "dir/.bashrc", ""},
      {"hidden file with extension", "dir/.eslintrc.json", "json"},
      {"two leading dots", "..py", "py"},
      {"trailing dot", "name.", ""},
      {"parent directory", "a/..", ""},
      {"empty", "", ""},
      {"not UTF-8", "a.p\xFF", ""},
      {"case kept", "README.MD", "MD"},
      // The last component of "src/util.py/" is util.py, as for every path-taking tool.
      {"trailing separator", "src/util.py/", "py"},
      {"trailing separators and dots", "src/util.py//.", "py"},
      {"root", "/", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(path_extension(c.path), c.expected) << c.name;
}

// The rows cover the document extensions (md, mdx, markdown, yml, yaml, json, toml) and languages
// of the registry, where "h" maps to c. Matching is case-sensitive, so "MD" and "Json" find
// nothing.
TEST(DetectLang, DocumentTableThenRegistry) {
  struct Case {
    const char* extension;
    const char* expected;  // nullptr: no language
  };
  const Case cases[] = {
      {"md", "markdown"}, {"mdx", "markdown"}, {"markdown", "markdown"}, {"yml", "yaml"},
      {"yaml", "yaml"},   {"json", "json"},    {"toml", "toml"},         {"py", "python"},
      {"rs", "rust"},     {"h", "c"},          {"MD", nullptr},          {"Json", nullptr},
      {"txt", nullptr},   {"", nullptr},       {"c++", nullptr},
  };
  for (const Case& c : cases) {
    std::optional<std::string> language = detect_lang(c.extension);
    if (c.expected) {
      EXPECT_EQ(language.value_or("(none)"), c.expected) << c.extension;
    } else {
      // gtest evaluates the streamed message only when the expectation fails, that is when
      // language holds a value, so the dereference then has a value to read.
      EXPECT_FALSE(language) << c.extension << " gave " << *language;
    }
  }
}

// Each row names what is wrong with both files, so the row shows which check comes first.
TEST(FileDiff, ChecksInOrder) {
  TempDir dir;
  const std::string good_py = dir.write("good.py", "def f():\n    return 1\n");
  const std::string other_py = dir.write("other.py", "def f():\n    return 2\n");
  // The single high byte makes this file invalid UTF-8 text.
  const std::string latin1_py = dir.write("latin1.py", "x = '\xE9'\n");
  const std::string bad_json = dir.write("bad.json", "{\"a\": ");
  const std::string worse_json = dir.write("worse.json", "[1,");
  const std::string good_json = dir.write("good.json", "{}");
  // These two paths are never written, so reading them fails.
  const std::string missing_py = dir.path + "/missing.py";
  const std::string missing_txt = dir.path + "/missing.txt";
  const std::string notes_txt = dir.write("notes.txt", "text");
  struct Case {
    const char* name;
    std::string old_path, new_path;
    std::string expected_prefix;
  };
  // Read in order, the rows trace the driver's checks. The old file's type is checked, then the
  // new file's, then whether the two languages agree, all before any file is opened. Next the old
  // and then the new file is read, and text that is not UTF-8 fails there. Last, old and then new
  // is indexed, and the error is the JSON parser's own message, taken here from parse_json_file on
  // the same text.
  const Case cases[] = {
      {"old type before new type", missing_txt, notes_txt, "unsupported file type: " + missing_txt},
      {"new type", good_py, notes_txt, "unsupported file type: " + notes_txt},
      {"type before reading", missing_py, notes_txt, "unsupported file type: " + notes_txt},
      {"language mismatch before reading", missing_py, good_json,
       "language mismatch: " + missing_py + " (python) vs " + good_json + " (json)"},
      {"old read before new read", missing_py, missing_py + "x.py",
       "cannot read " + missing_py + ": "},
      {"new read", good_py, missing_py, "cannot read " + missing_py + ": No such file"},
      {"not UTF-8", latin1_py, good_py, "cannot read " + latin1_py + ": "},
      {"reading before indexing", bad_json, dir.path + "/none.json", "cannot read "},
      {"old indexing before new", bad_json, worse_json, parse_json_file("{\"a\": ", "").error()},
      {"new indexing", good_json, worse_json, parse_json_file("[1,", "").error()},
      {"directory", good_py, dir.path + "/", "unsupported file type: "},
      // The name stops at a NUL byte for the system, so such a path would open another file.
      {"NUL byte in a path", good_py, other_py + "\0.py"s, "cannot read " + other_py},
  };
  for (const Case& c : cases) {
    Result<DiffResult> result = compute_file_diff(c.old_path, c.new_path, DiffOptions{});
    ASSERT_FALSE(result) << c.name;
    // Only a prefix is compared, because the operating system's error text after the colon can
    // vary.
    EXPECT_EQ(result.error().substr(0, c.expected_prefix.size()), c.expected_prefix)
        << c.name << ": " << result.error();
  }
}

// Both sides are indexed under the new path, so f, which differs only in its path, pairs with
// itself and is not reported. Only g's body change, from return 2 to return 3, remains. The loop
// checks that keep_sources governs only old_sources and new_sources.
TEST(FileDiff, BothSidesUnderTheNewNameAndSourcesOnlyWhenKept) {
  TempDir dir;
  const std::string new_text = "def f():\n    return 1\n\n\ndef g():\n    return 3\n";
  std::string old_path =
      dir.write("old/util.py", "def f():\n    return 1\n\n\ndef g():\n    return 2\n");
  std::string new_path = dir.write("new/util.py", new_text);
  for (bool keep : {false, true}) {
    DiffOptions options;
    options.keep_sources = keep;
    Result<DiffResult> result = compute_file_diff(old_path, new_path, options);
    ASSERT_TRUE(result) << result.error();
    // The refs are the two paths exactly as given.
    EXPECT_EQ(result->base_ref, old_path);
    EXPECT_EQ(result->head_ref, new_path);
    ASSERT_EQ(result->diffs.size(), 1u) << "f stayed in place although the paths differ";
    const EntityDiff& diff = result->diffs[0];
    EXPECT_EQ(diff.old_entity->file, new_path);
    EXPECT_EQ(diff.new_entity->file, new_path);
    EXPECT_TRUE(diff.inline_diff) << "inline diffs do not depend on keeping sources";
    EXPECT_TRUE(diff.token_changes);
    EXPECT_EQ(result->old_sources.has_value(), keep);
    EXPECT_EQ(result->new_sources.has_value(), keep);
    if (keep) {
      EXPECT_EQ(result->old_sources->count(new_path), 1u);
      // Kept sources are keyed by the new path on both sides, matching the file the entities
      // carry.
      EXPECT_EQ(result->new_sources->at(new_path), new_text);
    }
  }
}

// The file name holds a byte that is not valid UTF-8. base_ref is expected to show it replaced by
// U+FFFD (bytes EF BF BD), while the file is still opened through its real name. A file diffed
// against itself yields no diffs.
TEST(FileDiff, DisplayNamesReplaceInvalidUtf8) {
  TempDir dir;
  std::string path = dir.write("caf\xE9.py", "def f():\n    return 1\n");
  Result<DiffResult> result = compute_file_diff(path, path, DiffOptions{});
  ASSERT_TRUE(result) << result.error();
  std::string display = dir.path + "/caf\xEF\xBF\xBD.py";
  EXPECT_EQ(result->base_ref, display);
  EXPECT_TRUE(result->diffs.empty());
}

TEST(FileDiff, MinifiedJsonIsPrettyPrintedOnBothSides) {
  TempDir dir;
  std::string padding(70, 'x');
  std::string old_path = dir.write("a.json", "{\"port\": 1, \"pad\": \"" + padding + "\"}");
  std::string new_path = dir.write("b.json", "{\"port\": 2, \"pad\": \"" + padding + "\"}");
  DiffOptions options;
  options.keep_sources = true;
  Result<DiffResult> result = compute_file_diff(old_path, new_path, options);
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->diffs.size(), 1u);
  EXPECT_EQ(result->diffs[0].new_entity->name, "port");
  EXPECT_EQ(result->diffs[0].new_entity->line_start, 2u);
  // The kept source is the reformatted text with two-space indentation, not the bytes on disk.
  EXPECT_EQ(result->old_sources->at(new_path).substr(0, 13), "{\n  \"port\": 1");
}

// Without verbose neither a success nor a failure writes to stderr. With verbose the driver prints
// entity counts per side and the number of diffs. Here old has f and new has f and g, giving 2
// diffs: f's body changed and g added.
TEST(FileDiff, DiagnosticsOnlyWhenVerbose) {
  TempDir dir;
  std::string old_path = dir.write("a.py", "def f():\n    return 1\n");
  std::string new_path = dir.write("b.py", "def f():\n    return 2\n\n\ndef g():\n    pass\n");
  DiffOptions quiet;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(compute_file_diff(old_path, new_path, quiet));
  EXPECT_FALSE(compute_file_diff(old_path, dir.path + "/none.py", quiet));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  DiffOptions verbose;
  verbose.verbose = true;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(compute_file_diff(old_path, new_path, verbose));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "parsed 1 old entities, 2 new entities\n2 entity diffs produced\n");
}

// A repository built with the git tool through the shell.
struct Repo {
  // Each Repo owns a fresh temporary directory and initialises a git repository in it on
  // construction.
  TempDir dir;
  Repo() { git("init -q"); }
  void git(const std::string& args) const {
    // GIT_CONFIG_NOSYSTEM and a GIT_CONFIG_GLOBAL of /dev/null keep system and user configuration
    // out of the run, and -c supplies the identity that commit needs. Output is discarded, so a
    // failure shows only through the non-zero status checked below.
    std::string command = "cd '" + dir.path +
                          "' && GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null "
                          "git -c user.name=t -c user.email=t@t " + args + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  }
  // Stages everything, commits even when nothing changed, and tags the commit so tests can name it
  // as a revision.
  void commit(const std::string& tag) const {
    git("add -A");
    git("commit -q --allow-empty -m " + tag);
    git("tag " + tag);
  }
};

// Six paths change between the tags: a.py's body; bad.json, invalid in base and valid in head; the
// .quarn cache file; bin.py, not UTF-8 on both sides; the extensionless README; and the added
// new.py. The old side yields only f. On the new side, f, a and g are the 3 entities, and the
// cache file's c appears in no diff.
TEST(RepositoryDiff, SkippedFilesSourcesAndDiagnostics) {
  Repo repo;
  repo.dir.write("a.py", "def f():\n    return 1\n");
  repo.dir.write("bad.json", "{ not json");
  repo.dir.write(".quarn/cache.py", "def c():\n    return 1\n");
  repo.dir.write("bin.py", "x = '\xFF'\n");
  repo.dir.write("docs.v2/README", "one\n");
  repo.commit("base");
  repo.dir.write("a.py", "def f():\n    return 2\n");
  repo.dir.write("bad.json", "{\n  \"a\": 1\n}\n");
  repo.dir.write(".quarn/cache.py", "def c():\n    return 2\n");
  repo.dir.write("bin.py", "x = '\xFE'\n");
  repo.dir.write("docs.v2/README", "two\n");
  repo.dir.write("new.py", "def g():\n    pass\n");
  repo.commit("head");

  DiffOptions options;
  options.verbose = true;
  options.keep_sources = true;
  testing::internal::CaptureStderr();
  Result<DiffResult> result = compute_diff(repo.dir.path, "base", "head", options);
  std::string diagnostics = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(diagnostics,
            "6 files changed between base and head\n"
            "parsed 1 old entities, 3 new entities\n"
            "3 entity diffs produced\n");
  std::vector<std::string> changed;
  for (const EntityDiff& diff : result->diffs) {
    // Removed entities have only an old side, so the label falls back to it.
    const Entity& entity = diff.new_entity ? *diff.new_entity : *diff.old_entity;
    changed.push_back(entity.file + ":" + entity.name);
  }
  // Sorted so the check does not depend on the order of the diffs.
  std::sort(changed.begin(), changed.end());
  EXPECT_EQ(changed, (std::vector<std::string>{"a.py:f", "bad.json:a", "new.py:g"}));
  // A side that failed to index still keeps its text; a side that is not UTF-8 keeps nothing.
  ASSERT_TRUE(result->old_sources && result->new_sources);
  EXPECT_EQ(result->old_sources->at("bad.json"), "{ not json");
  // bin.py is absent because it is not UTF-8, and new.py because it has no old side. new_sources
  // holds a.py, bad.json and new.py.
  EXPECT_EQ(result->old_sources->count("bin.py"), 0u);
  EXPECT_EQ(result->old_sources->count("new.py"), 0u);
  EXPECT_EQ(result->new_sources->size(), 3u);

  // Quiet runs print nothing, neither on success nor on an unknown revision that fails.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(compute_diff(repo.dir.path, "base", "head", DiffOptions{}));
  EXPECT_FALSE(compute_diff(repo.dir.path, "base", "nope", DiffOptions{}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// One small module in a language, with `functions` functions whose bodies depend on `version`.
std::string module_text(const std::string& language, int index, int functions, int version) {
  // Names are f<index>_<f>, so they are stable across versions. JSON and TOML also carry a name
  // entry p<index>, and Go and Java wrap the functions in a package or in class C<index>.
  std::string text;
  const std::string id = std::to_string(index);
  if (language == "go") text = "package p\n\n";
  if (language == "java") text = "class C" + id + " {\n";
  if (language == "json") text = "{\n  \"name\": \"p" + id + "\"";
  if (language == "toml") text = "[package]\nname = \"p" + id + "\"\n";
  for (int f = 0; f < functions; ++f) {
    const std::string name = "f" + id + "_" + std::to_string(f);
    // The value is version*10+f: version 1 gives 10, 11 and 12, and version 2 gives 20, 21 and 22,
    // so bumping the version changes every body.
    const std::string value = std::to_string(version * 10 + f);
    if (language == "py") text += "def " + name + "(x):\n    return x + " + value + "\n\n";
    if (language == "js") text += "function " + name + "(x) {\n  return x + " + value + ";\n}\n";
    if (language == "go") text += "func " + name + "(x int) int {\n\treturn x + " + value + "\n}\n";
    if (language == "rs") {
      text += "pub fn " + name + "(x: i32) -> i32 {\n    x + " + value + "\n}\n";
    }
    if (language == "java") {
      text += "  int " + name + "(int x) {\n    return x + " + value + ";\n  }\n";
    }
    // Each key is appended with a leading comma after the name entry, so the object stays valid
    // for any count.
    if (language == "json") text += ",\n  \"" + name + "\": " + value;
    if (language == "yaml") text += name + ":\n  value: " + value + "\n";
    if (language == "md") text += "## " + name + "\n\nvalue " + value + "\n\n";
    if (language == "toml") text += "[" + name + "]\nvalue = " + value + "\n";
  }
  if (language == "java") text += "}\n";
  if (language == "json") text += "\n}\n";
  return text;
}

// Nine languages with five modules each, split over src0 and src1 by the parity of i. The test
// then requires the document and skipped list from 1 thread to match those from 2, 3 and 8 threads
// exactly.
TEST(RepositoryDiff, SameDocumentOnAnyNumberOfThreads) {
  const std::vector<std::string> languages = {"py", "js", "go", "rs", "java", "json", "yaml", "md",
                                              "toml"};
  Repo repo;
  for (size_t l = 0; l < languages.size(); ++l) {
    for (int i = 0; i < 5; ++i) {
      repo.dir.write("src" + std::to_string(i % 2) + "/m" + std::to_string(i) + "." + languages[l],
                     module_text(languages[l], i, 3, 1));
    }
  }
  repo.dir.write("src0/moved_from.py",
                 "def travels(x):\n    return x * 2\n\ndef stays():\n    pass\n");
  repo.dir.write("latin1.py", "x = '\xFF'\n");
  repo.commit("base");
  // lib must exist before files can be renamed into it.
  fs::create_directories(repo.dir.path + "/lib");
  for (size_t l = 0; l < languages.size(); ++l) {
    for (int i = 0; i < 5; ++i) {
      const std::string path =
          "src" + std::to_string(i % 2) + "/m" + std::to_string(i) + "." + languages[l];
      // Changed bodies, an added function, a deleted file, an untouched file, a renamed file.
      if (i == 0) repo.dir.write(path, module_text(languages[l], i, 3, 2));
      if (i == 1) repo.dir.write(path, module_text(languages[l], i, 4, 1));
      if (i == 2) fs::remove(repo.dir.path + "/" + path);
      if (i == 4) {
        fs::rename(repo.dir.path + "/" + path,
                   repo.dir.path + "/lib/m" + std::to_string(i) + "." + languages[l]);
      }
    }
  }
  // travels leaves moved_from.py for a new file in another directory with the same body, and the
  // document is later checked to mention it.
  repo.dir.write("src0/moved_from.py", "def stays():\n    pass\n");
  repo.dir.write("src1/moved_to.py", "def travels(x):\n    return x * 2\n");
  repo.dir.write("latin1.py", "x = '\xFE'\n");
  // broken.json exists only in head and cannot be parsed, so it joins latin1.py among the skipped
  // files.
  repo.dir.write("broken.json", "{ \"a\": ");
  repo.commit("head");

  RepositoryRequest request;
  request.repo = repo.dir.path;
  request.old_side = RepositorySide{SideKind::Revision, "base"};
  request.new_side = RepositorySide{SideKind::Revision, "head"};
  DiffOptions options;
  options.keep_sources = true;
  // The document includes context snippets, so the comparison also covers source text read per
  // file, not only the entity diffs.
  const auto document = [](const DiffResult& result) {
    return diff_output_to_json(DiffOutput::from_result(result, kWithContext, kContextLines));
  };
  Result<RepositoryDiff> single = compute_repository_diff(request, options, 1);
  ASSERT_TRUE(single) << single.error();
  const std::string expected = document(single->result);
  // Every language contributes changes from four of its five modules, so well over 50 diffs are
  // expected.
  EXPECT_GT(single->result.diffs.size(), 50u);
  EXPECT_NE(expected.find("travels"), std::string::npos);
  std::vector<std::string> skipped;
  // Each skipped file is listed with its reason. Threaded runs must report the same entries in the
  // same order.
  for (const SkippedFile& file : single->skipped) skipped.push_back(file.path + ": " + file.reason);
  EXPECT_EQ(skipped, (std::vector<std::string>{"broken.json: could not be parsed",
                                               "latin1.py: not UTF-8"}));
  for (unsigned threads : {2u, 3u, 8u}) {
    Result<RepositoryDiff> threaded = compute_repository_diff(request, options, threads);
    ASSERT_TRUE(threaded) << threads << ": " << threaded.error();
    EXPECT_EQ(document(threaded->result), expected) << threads << " threads";
    ASSERT_EQ(threaded->skipped.size(), single->skipped.size()) << threads << " threads";
    for (size_t i = 0; i < single->skipped.size(); ++i) {
      EXPECT_EQ(threaded->skipped[i].path, single->skipped[i].path) << threads << " threads";
      EXPECT_EQ(threaded->skipped[i].reason, single->skipped[i].reason) << threads << " threads";
    }
  }
  // The module's entry point takes the same pipeline.
  Result<DiffResult> module_path = compute_diff(repo.dir.path, "base", "head", options);
  ASSERT_TRUE(module_path) << module_path.error();
  EXPECT_EQ(document(*module_path), expected);
}

// The same on real history: the project's own last commits, when the sources are a clone.
TEST(RepositoryDiff, SameDocumentOnAnyNumberOfThreadsOnThisRepository) {
  // The repository is the parent of the test data directory. When it lacks 40 commits of history
  // the first diff fails and the test is skipped rather than failed.
  const std::string repo = std::string(QUARN_TEST_DATA_DIR) + "/..";
  RepositoryRequest request;
  request.repo = repo;
  request.old_side = RepositorySide{SideKind::Revision, "HEAD~40"};
  request.new_side = RepositorySide{SideKind::Revision, "HEAD"};
  DiffOptions options;
  options.keep_sources = true;
  Result<RepositoryDiff> single = compute_repository_diff(request, options, 1);
  if (!single) GTEST_SKIP() << "no history of 40 commits here: " << single.error();
  const auto document = [](const DiffResult& result) {
    return diff_output_to_json(DiffOutput::from_result(result, kWithContext, kContextLines));
  };
  const std::string expected = document(single->result);
  Result<RepositoryDiff> threaded = compute_repository_diff(request, options, 2);
  ASSERT_TRUE(threaded) << threaded.error();
  // Comparing with == inside EXPECT_TRUE reports a mismatch without printing both full documents.
  EXPECT_TRUE(document(threaded->result) == expected);
  // The CLI streams the same text, its snippets built in batches on both threads.
  for (unsigned threads : {1u, 2u}) {
    std::string streamed;
    size_t pieces = 0;
    // The callback receives the document in pieces, and the returned DiffOutput is the one built
    // while streaming. Joined pieces must equal the document built in one go, and more than one
    // piece shows that the output was really split.
    DiffOutput output = write_diff_output_json(
        threaded->result, kWithContext, kContextLines,
        [&](std::string_view piece) { streamed += piece, ++pieces; }, threads);
    EXPECT_TRUE(streamed == expected) << threads << " threads";
    EXPECT_GT(pieces, 1u);
    EXPECT_EQ(output.files.size(),
              DiffOutput::from_result(single->result, kWithContext, kContextLines).files.size());
  }
}

// Regression: git reads the first "--" as the end of revisions even after --end-of-options,
// so a revision spelt "--" turned the other revision into a path.
TEST(RepositoryDiff, ARevisionSpeltDoubleDashIsRefused) {
  Repo repo;
  repo.dir.write("a.py", "def f():\n    pass\n");
  repo.commit("base");
  RepositoryRequest request;
  request.repo = repo.dir.path;
  // The old side is spelt "--", and the request must fail with git's bad-revision error. The call
  // passes no thread count.
  request.old_side = {SideKind::Revision, "--"};
  request.new_side = {SideKind::Revision, "HEAD"};
  Result<RepositoryDiff> diff = compute_repository_diff(request, DiffOptions{});
  ASSERT_FALSE(diff);
  EXPECT_EQ(diff.error(), "git diff failed: bad revision '--'");
}

TEST(JsonDiff, OneDocumentNamedDocJson) {
  // compute_json_diff indexes both texts as one file, doc.json, and names the sides old and new.
  // It takes no options, yet sources are kept.
  Result<DiffResult> result =
      compute_json_diff("{\n  \"a\": 1,\n  \"b\": 1\n}", "{\n  \"a\": 2,\n  \"b\": 1\n}");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->base_ref, "old");
  EXPECT_EQ(result->head_ref, "new");
  ASSERT_EQ(result->diffs.size(), 1u);
  EXPECT_EQ(result->diffs[0].old_entity->file, "doc.json");
  EXPECT_EQ(result->diffs[0].new_entity->file, "doc.json");
  EXPECT_TRUE(result->diffs[0].inline_diff);
  ASSERT_TRUE(result->old_sources && result->new_sources);
  EXPECT_EQ(result->old_sources->size(), 1u);
  EXPECT_EQ(result->new_sources->at("doc.json"), "{\n  \"a\": 2,\n  \"b\": 1\n}");

  struct Case {
    const char* name;
    const char* old_text;
    const char* new_text;
    const char* expected_prefix;
  };
  // The old text is parsed first: in the first row both texts are invalid and the error names old.
  const Case cases[] = {
      {"old first", "{", "[", "failed to parse old JSON: JSON parse error: "},
      {"new", "{}", "{\"a\":", "failed to parse new JSON: JSON parse error: "},
  };
  for (const Case& c : cases) {
    Result<DiffResult> failed = compute_json_diff(c.old_text, c.new_text);
    ASSERT_FALSE(failed) << c.name;
    // rfind with position 0 returns 0 only when the error starts with the expected prefix.
    EXPECT_EQ(failed.error().rfind(c.expected_prefix, 0), 0u) << c.name << ": " << failed.error();
  }
}

}  // namespace
