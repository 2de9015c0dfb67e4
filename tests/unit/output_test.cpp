// Output document: sections, moves, breaking entries, patterns, hidden JSON noise, snippets,
// summaries and the exact JSON form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/output.h"

namespace {

Entity make_entity(const std::string& file, const std::string& name, uint32_t line = 1,
                   const std::string& kind = "function",
                   std::optional<std::string> parent = std::nullopt) {
  Entity entity;
  entity.file = file;
  entity.name = name;
  entity.kind = kind;
  entity.line_start = line;
  entity.line_end = line + 1;
  // A set parent makes the output show the entity under a dotted display name, such as
  // "server.port" for port under server.
  entity.parent = std::move(parent);
  entity.struct_hash = "0000000000000000";
  return entity;
}

// A diff named after its new entity, or its old one when there is none.
EntityDiff make_diff(ChangeKind change, std::optional<Entity> old_entity,
                     std::optional<Entity> new_entity, bool breaking = false) {
  EntityDiff diff;
  // When new_entity is empty this dereferences old_entity, so callers must pass at least one of
  // the two entities.
  const Entity& named = new_entity ? *new_entity : *old_entity;
  diff.name = named.name;
  diff.kind = named.kind;
  diff.file = named.file;
  diff.old_entity = std::move(old_entity);
  diff.new_entity = std::move(new_entity);
  diff.breaking = breaking;
  diff.change = change;
  return diff;
}

EntityDiff added(const Entity& entity) { return make_diff(ChangeKind::Added, {}, entity); }
EntityDiff removed(const Entity& entity, bool breaking = false) {
  return make_diff(ChangeKind::Removed, entity, {}, breaking);
}
EntityDiff modified(const Entity& entity, bool sig, bool body, bool breaking = false) {
  // The same entity is used as both old and new, so only the two flags tell a signature change
  // from a body change.
  EntityDiff diff = make_diff(ChangeKind::Modified, entity, entity, breaking);
  diff.sig_changed = sig;
  diff.body_changed = body;
  return diff;
}
// Flags default to absent rather than false, which lets MovesAndConfidence check that absent flags
// give the same confidence as unchanged ones.
EntityDiff moved(const Entity& old_entity, const Entity& new_entity,
                 std::optional<bool> sig = std::nullopt, std::optional<bool> body = std::nullopt,
                 bool breaking = false) {
  EntityDiff diff = make_diff(ChangeKind::Moved, old_entity, new_entity, breaking);
  // old_file comes from the old entity while file comes from the new one, so a move from a.py to
  // c.py carries both names.
  diff.old_file = old_entity.file;
  diff.sig_changed = sig;
  diff.body_changed = body;
  return diff;
}
EntityDiff formatting(const Entity& entity) {
  return make_diff(ChangeKind::FormattingOnly, entity, entity);
}

// Patterns are detected before the diffs are moved into the result; after the move the local
// vector no longer holds them.
DiffResult make_result(std::vector<EntityDiff> diffs) {
  DiffResult result;
  result.base_ref = "old";
  result.head_ref = "new";
  result.patterns = detect_patterns(diffs);
  result.diffs = std::move(diffs);
  return result;
}

// Builds the output with snippet contexts asked for and 3 as the last argument, as most tests here
// do.
DiffOutput build(const DiffResult& result) { return DiffOutput::from_result(result, true, 3); }

// Flattens the document into "file:name:change" strings, in section order and then entity order,
// so a single comparison checks what is shown, how it is named and in what order.
std::vector<std::string> section_names(const DiffOutput& output) {
  std::vector<std::string> names;
  for (const FileSection& section : output.files) {
    for (const OutputEntity& entity : section.entities) {
      names.push_back(section.file + ":" + entity.name + ":" + entity.change);
    }
  }
  return names;
}

// With no diffs, every count is zero and every list is empty. The summary_line key is left out
// entirely, and generated_at is an empty string.
TEST(DiffOutput, EmptyResult) {
  DiffOutput output = build(make_result({}));
  EXPECT_EQ(diff_output_to_json(output),
            R"j({"meta":{"base_ref":"old","head_ref":"new","generated_at":"","quarn_version":"0.3.0"},)j"
            R"j("summary":{"files_changed":0,"patterns":0,"moves":0,"added":0,"removed":0,)j"
            R"j("modified":0,"renamed":0,"formatting_only":0,"has_breaking":false,)j"
            R"j("natural_language":"No structural changes."},)j"
            R"j("breaking":[],"patterns":[],"moves":[],"files":[]})j");
}

TEST(DiffOutput, CompleteDocumentJson) {
  // One pattern over two files, one cross-file move, one renamed entity (its lines lie past
  // the kept source, so its snippets are empty and have no hunks) and one modified top-level
  // function with a snippet and token changes: every record and optional key.
  Entity old_f = make_entity("a.py", "f", 1);
  // The old and new copies of f are equal entities; only the source texts and the flags mark the
  // change.
  Entity new_f = make_entity("a.py", "f", 1);
  // A breaking signature change gives the breaking entry "public signature changed" and the
  // snippet kind "signature".
  EntityDiff f = modified(new_f, true, false, true);
  f.old_entity = old_f;
  // The description is split at its arrow, so " → b" becomes from "" and to "b" under the type
  // param_added.
  f.token_changes = std::vector<ChangeDetail>{{" \u2192 b", ChangeDetailKind::ParamAdded}};
  // K.f lies in b.py, which has no kept source, so its entity carries no context key at all.
  EntityDiff g = modified(make_entity("b.py", "K.f", 4, "method", "K"), false, true);
  // This move changes only the body, so its confidence is 0.8. Being cross-file, it appears only
  // under moves, yet c.py still counts toward files_changed 3.
  EntityDiff mv = moved(make_entity("a.py", "h", 7), make_entity("c.py", "h", 2), false, true);
  EntityDiff rn = make_diff(ChangeKind::Renamed, make_entity("a.py", "old", 9),
                            make_entity("a.py", "new_name", 9));
  rn.old_name = "old";
  DiffResult result = make_result({f, g, mv, rn});
  result.old_sources = SourceMap{{"a.py", "def f(a):\n    return a\n"}};
  result.new_sources = SourceMap{{"a.py", "def f(a, b):\n    return a\n"}};

  // The comparison is byte for byte, so key order, number formatting and the escaped newlines in
  // snippets are all part of the contract.
  EXPECT_EQ(
      diff_output_to_json(build(result)),
      R"j({"meta":{"base_ref":"old","head_ref":"new","generated_at":"","quarn_version":"0.3.0"},)j"
      R"j("summary":{"files_changed":3,"patterns":1,"moves":1,"added":0,"removed":0,"modified":2,)j"
      R"j("renamed":1,"formatting_only":0,"has_breaking":true,)j"
      R"j("natural_language":"1 cross-file pattern, 1 entity move, 2 modified, 1 renamed with breaking changes.",)j"
      R"j("summary_line":"f modified across 2 files; f (public signature changed)"},)j"
      R"j("breaking":[{"entity":"f","kind":"function","file":"a.py","line":1,"reason":"public signature changed"}],)j"
      R"j("patterns":[{"id":"pat_1","type":"body_identical","entity_kind":"function","entity_name":"f",)j"
      R"j("file_count":2,"files":["a.py","b.py"],"entities":["f","K.f"]}],)j"
      R"j("moves":[{"entity":"h","kind":"function","from_file":"a.py","to_file":"c.py",)j"
      R"j("from_line":7,"to_line":2,"breaking":false,"confidence":0.8}],)j"
      R"j("files":[{"file":"a.py","summary":{"added":0,"modified":1,"removed":0,"renamed":1,"formatting_only":0},)j"
      R"j("entities":[{"change":"modified","name":"f","kind":"function","line":1,"line_end":2,)j"
      R"j("sig_changed":true,"body_changed":false,"breaking":true,)j"
      R"j("breaking_reason":"public signature changed","pattern_ref":"pat_1",)j"
      R"j("token_changes":[{"type":"param_added","from":"","to":"b"}],)j"
      R"j("context":{"base_snippet":"def f(a):\n    return a","head_snippet":"def f(a, b):\n    return a",)j"
      R"j("language":"python","snippet_kind":"signature","hunks":[{"kind":"removed","text":"def f(a):"},)j"
      R"j({"kind":"added","text":"def f(a, b):"},{"kind":"context","text":"    return a"}]}},)j"
      R"j({"change":"renamed","name":"new_name","kind":"function","line":9,"line_end":10,)j"
      R"j("breaking":false,"token_changes":[],"old_name":"old",)j"
      R"j("context":{"base_snippet":"","head_snippet":"","language":"python","snippet_kind":"full"}}]},)j"
      R"j({"file":"b.py","summary":{"added":0,"modified":1,"removed":0,"renamed":0,"formatting_only":0},)j"
      R"j("entities":[{"change":"modified","name":"K.f","kind":"method","line":4,"line_end":5,)j"
      R"j("sig_changed":false,"body_changed":true,"breaking":false,"pattern_ref":"pat_1","token_changes":[]}]}]})j");
}

// Sixty diffs across two files are built five more times; every build must give the same bytes as
// the first. Pattern ids start at pat_1, and the first pattern is named after fn_0.
TEST(DiffOutput, SameInputGivesIdenticalBytes) {
  std::vector<EntityDiff> diffs;
  for (int k = 0; k < 30; ++k) {
    std::string name = "fn_" + std::to_string(k);
    diffs.push_back(modified(make_entity("a.py", name), false, true));
    diffs.push_back(modified(make_entity("b.py", "C." + name, 1, "method", "C"), false, true));
  }
  std::string first = diff_output_to_json(build(make_result(diffs)));
  for (int run = 0; run < 5; ++run) {
    EXPECT_EQ(diff_output_to_json(build(make_result(diffs))), first);
  }
  EXPECT_NE(first.find(R"j("id":"pat_1","type":"body_identical","entity_kind":"function","entity_name":"fn_0")j"),
            std::string::npos);
}

TEST(DiffOutput, MovesAndConfidence) {
  struct Case {
    const char* name;
    std::optional<bool> sig, body;
    double confidence;
  };
  // Confidence drops by 0.2 for each flag that is true: none gives 1.0, one gives 0.8 and both
  // give 0.6. A false flag and an absent flag count the same.
  const Case cases[] = {
      {"no flags", std::nullopt, std::nullopt, 1.0},
      {"both unchanged", false, false, 1.0},
      {"body changed", false, true, 0.8},
      {"signature changed", true, false, 0.8},
      {"both changed", true, true, 0.6},
  };
  for (const Case& c : cases) {
    DiffOutput output = build(make_result(
        {moved(make_entity("a.py", "f", 3), make_entity("b.py", "f", 8), c.sig, c.body)}));
    ASSERT_EQ(output.moves.size(), 1u) << c.name;
    EXPECT_EQ(output.moves[0].confidence, c.confidence) << c.name;
  }

  // A cross-file move is only a move: no section, but both files count as changed.
  DiffOutput output = build(make_result(
      {moved(make_entity("a.py", "f", 3), make_entity("b.py", "f", 8), true, false, true)}));
  // The move adds no section and no modified count, but both a.py and b.py add to files_changed.
  EXPECT_TRUE(output.files.empty());
  EXPECT_EQ(output.summary.files_changed, 2u);
  EXPECT_EQ(output.summary.modified, 0u);
  const MoveEntry& move = output.moves[0];
  EXPECT_EQ(move.from_file, "a.py");
  EXPECT_EQ(move.to_file, "b.py");
  EXPECT_EQ(move.from_line, 3u);
  EXPECT_EQ(move.to_line, 8u);
  EXPECT_TRUE(move.breaking);
  ASSERT_EQ(output.breaking.size(), 1u);
  EXPECT_EQ(output.breaking[0].line, 8u);
  EXPECT_EQ(output.breaking[0].file, "b.py");
  EXPECT_EQ(output.breaking[0].reason, "moved with signature change");
  EXPECT_EQ(output.summary.natural_language, "1 entity move with breaking changes.");

  // A move within one file is shown as a modification.
  output = build(make_result({moved(make_entity("a.py", "f", 3), make_entity("a.py", "f", 9))}));
  EXPECT_TRUE(output.moves.empty());
  EXPECT_EQ(section_names(output), std::vector<std::string>{"a.py:f:modified"});
  EXPECT_EQ(output.summary.modified, 1u);
}

TEST(DiffOutput, JsonContainersAndDerivedKeys) {
  const Entity server = make_entity("conf.json", "server", 2, "object");
  const Entity port = make_entity("conf.json", "port", 3, "property", "server");
  const Entity host = make_entity("conf.json", "host", 4, "property", "server");
  Entity cache = make_entity("conf.json", "_cache", 6, "object");
  // The "derived" marker hides a JSON entity, here both the object and its member.
  cache.meta = std::vector<std::string>{"derived"};
  Entity cache_size = make_entity("conf.json", "size", 7, "property", "_cache");
  cache_size.meta = std::vector<std::string>{"derived"};
  Entity decorated = make_entity("app.py", "handler", 1);
  // The same marker on a Python entity must not hide it, which the last table row checks.
  decorated.meta = std::vector<std::string>{"derived"};

  struct Case {
    const char* name;
    std::vector<EntityDiff> diffs;
    std::vector<std::string> shown;
    size_t breaking;
  };
  // A modified container is hidden when a changed member stands for it, but when added or removed
  // it is listed before its members. On removal only the container's own flag counts as breaking,
  // which gives exactly 1 entry.
  const Case cases[] = {
      {"a modified container is shown through its changed member",
       {modified(server, false, true), modified(port, false, true)},
       {"conf.json:server.port:modified"}, 0},
      {"a container without changed members is shown",
       {modified(server, false, true)}, {"conf.json:server:modified"}, 0},
      // Regression: removing a whole top-level object also removes its members, which hid the
      // object, and the members are nested and so never breaking: the document reported no
      // breaking change at all for a removed section.
      {"a removed container is reported with its members",
       {removed(server, true), removed(port), removed(host)},
       {"conf.json:server:removed", "conf.json:server.port:removed",
        "conf.json:server.host:removed"},
       1},
      {"an added container is reported with its members",
       {added(server), added(port)},
       {"conf.json:server:added", "conf.json:server.port:added"}, 0},
      {"derived keys appear nowhere",
       {modified(cache, false, true), modified(cache_size, false, true),
        modified(port, false, true)},
       {"conf.json:server.port:modified"}, 0},
      // Regression: any diff whose entity carried the marker "derived" was dropped, so a
      // Python decorator of that name made a real change vanish.
      {"a derived marker outside JSON is an ordinary marker",
       {modified(decorated, true, true, true)}, {"app.py:handler:modified"}, 1},
  };
  for (const Case& c : cases) {
    DiffOutput output = build(make_result(c.diffs));
    EXPECT_EQ(section_names(output), c.shown) << c.name;
    EXPECT_EQ(output.breaking.size(), c.breaking) << c.name;
    // has_breaking must follow whether any breaking entry exists, in every row.
    EXPECT_EQ(output.summary.has_breaking, c.breaking > 0) << c.name;
  }

  // Skipped diffs are counted nowhere.
  DiffOutput output = build(make_result({modified(cache, false, true), modified(server, false, true),
                                         modified(port, false, true)}));
  EXPECT_EQ(output.summary.modified, 1u);
  EXPECT_EQ(output.summary.files_changed, 1u);
  EXPECT_EQ(output.summary.natural_language, "1 modified.");
  // The breaking entry names the entity by its own name, the section by its display name.
  output = build(make_result({removed(make_entity("conf.json", "port", 3, "property", "server"), true)}));
  EXPECT_EQ(output.breaking[0].entity, "port");
  EXPECT_EQ(output.files[0].entities[0].name, "server.port");
}

TEST(DiffOutput, SectionsSortedAndCounted) {
  Entity z = make_entity("z.py", "z");
  Entity a = make_entity("a.py", "a");
  // Diffs are given z first. Sections come out sorted by file name, and each section counts its
  // own kinds.
  DiffOutput output = build(make_result({added(z), removed(a), modified(z, false, true),
                                         formatting(a), make_diff(ChangeKind::Renamed, a, a)}));
  ASSERT_EQ(output.files.size(), 2u);
  EXPECT_EQ(output.files[0].file, "a.py");
  EXPECT_EQ(output.files[1].file, "z.py");
  const FileSummary& first = output.files[0].summary;
  EXPECT_EQ(first.removed, 1u);
  EXPECT_EQ(first.formatting_only, 1u);
  EXPECT_EQ(first.renamed, 1u);
  EXPECT_EQ(output.files[1].summary.added, 1u);
  EXPECT_EQ(output.files[1].summary.modified, 1u);
  // The sentence lists the kinds in a fixed order, added, modified, removed, renamed, formatting
  // only, whatever order the diffs came in.
  EXPECT_EQ(output.summary.natural_language,
            "1 added, 1 modified, 1 removed, 1 renamed, 1 formatting only.");
}

TEST(DiffOutput, EntityLinesAndTokenChanges) {
  // Without a new entity the lines come from the old one: 12 and 13.
  EntityDiff diff = removed(make_entity("a.py", "f", 12));
  diff.new_entity.reset();
  diff.token_changes = std::vector<ChangeDetail>{
      {"30 \u2192 60", ChangeDetailKind::ValueChanged},
      {"count \u2192 counter", ChangeDetailKind::IdentifierRenamed},
      {" \u2192 b", ChangeDetailKind::ParamAdded},
      {"a \u2192 ", ChangeDetailKind::ParamRemoved},
  };
  OutputEntity entity = build(make_result({diff})).files[0].entities[0];
  EXPECT_EQ(entity.line, 12u);
  EXPECT_EQ(entity.line_end, 13u);
  ASSERT_EQ(entity.token_changes.size(), 4u);
  // Each kind maps to a snake_case type, and each description is split at its arrow. One side may
  // be empty, as with a parameter added or removed.
  const std::vector<std::vector<std::string>> expected = {{"value_changed", "30", "60"},
                                                          {"identifier_renamed", "count", "counter"},
                                                          {"param_added", "", "b"},
                                                          {"param_removed", "a", ""}};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(entity.token_changes[i].type, expected[i][0]) << i;
    EXPECT_EQ(entity.token_changes[i].from, expected[i][1]) << i;
    EXPECT_EQ(entity.token_changes[i].to, expected[i][2]) << i;
  }
}

TEST(DiffOutput, PatternsIdsAndReferences) {
  std::vector<EntityDiff> diffs = {
      modified(make_entity("a.py", "parse", 1, "function"), false, true),
      modified(make_entity("b.py", "parse", 1, "function"), false, true),
      modified(make_entity("c.py", "parse", 1, "function"), false, true),
      make_diff(ChangeKind::Renamed, make_entity("a.py", "x"), make_entity("a.py", "load", 1, "method")),
      make_diff(ChangeKind::Renamed, make_entity("b.py", "y"), make_entity("b.py", "load", 1, "method")),
      added(make_entity("a.py", "parse", 5, "class")),
      added(make_entity("b.py", "parse", 5, "class")),
  };
  // Three patterns come out: parse modified in three files, load renamed in two, and parse classes
  // added in two. Ids are numbered in that order.
  DiffOutput output = build(make_result(diffs));
  ASSERT_EQ(output.patterns.size(), 3u);
  EXPECT_EQ(output.patterns[0].id, "pat_1");
  EXPECT_EQ(output.patterns[0].type, "body_identical");
  EXPECT_EQ(output.patterns[0].file_count, 3u);
  EXPECT_EQ(output.patterns[0].entity_name, "parse");
  EXPECT_EQ(output.patterns[1].id, "pat_2");
  EXPECT_EQ(output.patterns[1].type, "rename");
  EXPECT_EQ(output.patterns[1].entity_kind, "method");
  EXPECT_FALSE(output.patterns[1].entity_name);
  // The added classes form their own pattern, whose kind is that of the first diff of any of
  // its names: the modified function came first.
  EXPECT_EQ(output.patterns[2].id, "pat_3");
  // The added classes report "function" because the kind is taken from the first diff of any of
  // the pattern's names, and the modified parse function came first.
  EXPECT_EQ(output.patterns[2].entity_kind, "function");
  // A later pattern takes over the reference of a name it shares with an earlier one.
  for (const FileSection& section : output.files) {
    for (const OutputEntity& entity : section.entities) {
      // The parse class pattern, pat_3, takes over parse's reference from pat_1, so every parse
      // entity points at pat_3 and every load entity at pat_2.
      EXPECT_EQ(entity.pattern_ref, entity.name == "parse" ? "pat_3" : "pat_2") << entity.name;
    }
  }
  // Only the first two patterns are named, and rename patterns have no entity name.
  EXPECT_EQ(output.summary.summary_line, "parse modified across 3 files");
  EXPECT_EQ(output.summary.natural_language, "3 cross-file patterns, 2 added, 3 modified, 2 renamed.");
}

TEST(DiffOutput, SummaryLineBranches) {
  struct Case {
    const char* name;
    std::vector<EntityDiff> diffs;
    std::optional<std::string> expected;
  };
  // The summary line is absent when there is nothing, or only formatting. Otherwise it names
  // breaking entries, at most two plus a "+N more breaking" tail, or else per-file names.
  const Case cases[] = {
      {"nothing", {}, std::nullopt},
      {"only formatting", {formatting(make_entity("a.py", "f"))}, std::nullopt},
      {"files named when nothing else",
       {added(make_entity("b.py", "b1")), formatting(make_entity("a.py", "fmt")),
        added(make_entity("a.py", "a1")), added(make_entity("a.py", "a2")),
        added(make_entity("a.py", "a3")), added(make_entity("a.py", "a4")),
        added(make_entity("c.py", "c1")), added(make_entity("d.py", "d1"))},
       "a1, a2, a3 in a.py; b1 in b.py; c1 in c.py"},
      {"a formatting-only section gives no line",
       {formatting(make_entity("a.py", "f")), added(make_entity("b.py", "g"))}, "g in b.py"},
      {"two breaking entries",
       {removed(make_entity("a.py", "f"), true), removed(make_entity("a.py", "g"), true)},
       "f (public entity removed); g (public entity removed)"},
      {"three breaking entries",
       {removed(make_entity("a.py", "f"), true), removed(make_entity("a.py", "g"), true),
        modified(make_entity("a.py", "h"), true, false, true)},
       "f (public entity removed); g (public entity removed); +1 more breaking"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(build(make_result(c.diffs)).summary.summary_line, c.expected) << c.name;
  }
}

TEST(DiffOutput, NaturalLanguage) {
  struct Case {
    const char* name;
    OutputSummary summary;
    const char* expected;
  };
  // Only the four counts and the breaking flag are set; the loop below builds diffs that should
  // produce exactly these counts.
  const auto summary = [](uint64_t patterns, uint64_t moves, uint64_t added, uint64_t modified,
                          bool breaking) {
    OutputSummary s;
    s.patterns = patterns;
    s.moves = moves;
    s.added = added;
    s.modified = modified;
    s.has_breaking = breaking;
    return s;
  };
  // Each case builds a document with exactly these counts.
  const Case cases[] = {
      {"example", summary(1, 2, 3, 1, true),
       "1 cross-file pattern, 2 entity moves, 3 added, 1 modified with breaking changes."},
      {"plural patterns, no breaking", summary(2, 1, 0, 0, false),
       "2 cross-file patterns, 1 entity move."},
      {"one pattern and one modified", summary(1, 0, 0, 1, false),
       "1 cross-file pattern, 1 modified."},
  };
  for (const Case& c : cases) {
    DiffResult result = make_result({});
    for (uint64_t k = 0; k < c.summary.patterns; ++k) {
      // Patterns are pushed straight into the result after make_result, each with one name, two
      // files and the Renamed kind.
      result.patterns.push_back({{"p" + std::to_string(k)}, {"x.py", "y.py"}, ChangeKind::Renamed});
    }
    for (uint64_t k = 0; k < c.summary.moves; ++k) {
      // Old and new lie in different files, so each diff counts as a move and never as a section
      // entry.
      result.diffs.push_back(moved(make_entity("m.py", "m" + std::to_string(k)),
                                   make_entity("n.py", "m" + std::to_string(k))));
    }
    for (uint64_t k = 0; k < c.summary.added; ++k) {
      result.diffs.push_back(added(make_entity("a.py", "a" + std::to_string(k))));
    }
    for (uint64_t k = 0; k < c.summary.modified; ++k) {
      // These are signature changes, breaking only when the case asks for breaking, which adds "
      // with breaking changes" to the sentence.
      result.diffs.push_back(modified(make_entity("a.py", "f" + std::to_string(k)), true, false,
                                      c.summary.has_breaking));
    }
    EXPECT_EQ(build(result).summary.natural_language, c.expected) << c.name;
  }
}

TEST(DiffOutput, SnippetContexts) {
  const char* old_text = "def f(a):\n    return a\n";
  const char* new_text = "def f(a):\n    return a + 1\n";
  struct Case {
    const char* name;
    std::string file;
    std::optional<bool> sig, body;
    const char* language;
    const char* snippet_kind;
  };
  // The language comes from the text after the last dot of the whole path, so "dir.v2/m.tar.py" is
  // python. Known extensions are mapped to a name, unknown ones pass through as they are, and a
  // name with no dot is used whole. The snippet kind is "diff" when only the body changed,
  // "signature" when only the signature changed, and "full" otherwise.
  const Case cases[] = {
      {"python, body only", "m.py", false, true, "python", "diff"},
      {"c header, signature only", "m.h", true, false, "c", "signature"},
      {"rust, both", "m.rs", true, true, "rust", "full"},
      {"jsx, neither", "m.jsx", false, false, "javascript", "full"},
      {"tsx, flags absent", "m.tsx", std::nullopt, std::nullopt, "typescript", "full"},
      {"js", "m.js", false, true, "javascript", "diff"},
      {"ts", "m.ts", false, true, "typescript", "diff"},
      {"cc", "m.cc", false, true, "cpp", "diff"},
      {"cpp", "m.cpp", false, true, "cpp", "diff"},
      {"yaml", "c.yaml", false, true, "yaml", "diff"},
      {"c", "m.c", false, true, "c", "diff"},
      {"last dot counts", "dir.v2/m.tar.py", false, true, "python", "diff"},
      {"go", "m.go", false, true, "go", "diff"},
      {"ruby", "m.rb", false, true, "ruby", "diff"},
      {"cxx", "m.cxx", false, true, "cpp", "diff"},
      {"hpp", "m.hpp", false, true, "cpp", "diff"},
      {"c sharp", "m.cs", false, true, "csharp", "diff"},
      {"kotlin", "m.kt", false, true, "kotlin", "diff"},
      {"swift", "m.swift", false, true, "swift", "diff"},
      {"java", "M.java", false, true, "java", "diff"},
      {"yml", "c.yml", false, true, "yaml", "diff"},
      {"toml", "c.toml", false, true, "toml", "diff"},
      {"json", "c.json", false, true, "json", "diff"},
      {"markdown stays md", "README.md", false, true, "md", "diff"},
      {"no dot: the whole name", "Makefile", false, true, "Makefile", "diff"},
  };
  for (const Case& c : cases) {
    Entity entity = make_entity(c.file, "f", 1);
    EntityDiff diff = modified(entity, false, true);
    diff.sig_changed = c.sig;
    diff.body_changed = c.body;
    DiffResult result = make_result({diff});
    result.old_sources = SourceMap{{c.file, old_text}};
    result.new_sources = SourceMap{{c.file, new_text}};
    DiffOutput output = build(result);
    const std::optional<SnippetContext>& context = output.files[0].entities[0].context;
    ASSERT_TRUE(context) << c.name;
    EXPECT_EQ(context->language, c.language) << c.name;
    EXPECT_EQ(context->snippet_kind, c.snippet_kind) << c.name;
    EXPECT_EQ(context->base_snippet, "def f(a):\n    return a") << c.name;
    EXPECT_EQ(context->head_snippet, "def f(a):\n    return a + 1") << c.name;
    ASSERT_TRUE(context->hunks) << c.name;
    EXPECT_EQ(context->hunks->size(), 3u) << c.name;
  }
}

TEST(DiffOutput, NoSnippetContext) {
  const Entity entity = make_entity("m.py", "f", 1);
  const SourceMap sources{{"m.py", "def f():\n    pass\n"}};
  struct Case {
    const char* name;
    EntityDiff diff;
    std::optional<SourceMap> old_sources, new_sources;
    bool with_context = true;
  };
  // A context needs both source maps to be kept, the file to be present in each, and a modified or
  // moved diff. It must also be asked for through the second argument of from_result.
  const Case cases[] = {
      {"no sources kept", modified(entity, false, true), std::nullopt, std::nullopt},
      {"no new sources", modified(entity, false, true), sources, std::nullopt},
      {"empty old sources", modified(entity, false, true), SourceMap{}, sources},
      {"old file not among the sources", modified(entity, false, true),
       SourceMap{{"other.py", "x"}}, sources},
      {"new file not among the sources", modified(entity, false, true), sources,
       SourceMap{{"other.py", "x"}}},
      {"formatting only", formatting(entity), sources, sources},
      {"added", added(entity), sources, sources},
      {"removed", removed(entity), sources, sources},
      {"context not asked for", modified(entity, false, true), sources, sources, false},
  };
  for (const Case& c : cases) {
    DiffResult result = make_result({c.diff});
    result.old_sources = c.old_sources;
    result.new_sources = c.new_sources;
    DiffOutput output = DiffOutput::from_result(result, c.with_context, 3);
    EXPECT_FALSE(output.files[0].entities[0].context) << c.name;
  }
  // Equal snippets (the bytes changed outside the entity's lines) give a context without hunks.
  DiffResult result = make_result({modified(entity, false, true)});
  result.old_sources = sources;
  result.new_sources = sources;
  DiffOutput output = build(result);
  const std::optional<SnippetContext>& context = output.files[0].entities[0].context;
  ASSERT_TRUE(context);
  EXPECT_FALSE(context->hunks);
  EXPECT_EQ(diff_output_to_json(output).find("hunks"), std::string::npos);
}

// The streamed text is the document's, whatever the threads, the batches of contexts (more
// entities than one batch, in sections written in another order than the diffs) and the sources.
TEST(DiffOutput, StreamedTextIsTheDocument) {
  std::string old_text, new_text;
  // The 400 functions give 800 lines of source, enough for every entity line used below.
  for (int line = 0; line < 400; ++line) {
    old_text += "def f" + std::to_string(line) + "():\n    return " + std::to_string(line) + "\n";
    new_text += "def f" + std::to_string(line) + "():\n    return " + std::to_string(line + 1) + "\n";
  }
  std::vector<EntityDiff> diffs;
  SourceMap old_sources, new_sources;
  // Files are built from m6 down to m0, so the diffs come in the reverse of the sorted section
  // order.
  for (int file = 6; file >= 0; --file) {
    const std::string name = "m" + std::to_string(file) + ".py";
    old_sources[name] = old_text;
    new_sources[name] = new_text;
    for (int i = 0; i < 60; ++i) {
      Entity entity = make_entity(name, "f" + std::to_string(i), static_cast<uint32_t>(2 * i + 1));
      // Every seventh entity is added and has no context. Every fifth has a breaking signature
      // change, so the breaking, summary and snippet-kind paths all appear in the stream.
      diffs.push_back(i % 7 == 3 ? added(entity) : modified(entity, i % 5 == 0, true, i % 5 == 0));
    }
  }
  // One cross-file move adds a moves entry and no section entry.
  diffs.push_back(moved(make_entity("m1.py", "g", 3), make_entity("m2.py", "g", 5), false, true));
  DiffResult result = make_result(diffs);
  result.old_sources = old_sources;
  result.new_sources = new_sources;
  // A result without sources checks the streamed form when no contexts can be built.
  DiffResult without_sources = make_result(diffs);
  for (const DiffResult* input : {&result, &without_sources}) {
    for (bool with_context : {true, false}) {
      DiffOutput expected = DiffOutput::from_result(*input, with_context, 3);
      const std::string expected_text = diff_output_to_json(expected);
      for (unsigned threads : {1u, 2u, 3u}) {
        std::string streamed;
        // The streamed pieces must join into the exact bytes of diff_output_to_json, for one, two
        // and three threads. The returned output keeps summaries and section counts but leaves
        // each section's entity list empty.
        DiffOutput output = write_diff_output_json(
            *input, with_context, 3, [&](std::string_view piece) { streamed += piece; }, threads);
        EXPECT_TRUE(streamed == expected_text) << with_context << " " << threads;
        ASSERT_EQ(output.files.size(), expected.files.size());
        for (size_t i = 0; i < output.files.size(); ++i) {
          EXPECT_EQ(output.files[i].file, expected.files[i].file);
          EXPECT_EQ(output.files[i].summary.modified, expected.files[i].summary.modified);
          EXPECT_TRUE(output.files[i].entities.empty());
        }
        EXPECT_EQ(output.summary.summary_line, expected.summary.summary_line);
        EXPECT_EQ(output.summary.has_breaking, expected.summary.has_breaking);
        EXPECT_EQ(output.moves.size(), expected.moves.size());
      }
    }
  }
  // This guards that the document with sources really holds hunks, so the equality above also
  // covered them.
  EXPECT_NE(diff_output_to_json(DiffOutput::from_result(result, true, 3)).find("hunks"),
            std::string::npos);
}

TEST(BreakingReasonFor, EveryKind) {
  // Each reason depends only on the kind and the signature flag. Kinds not listed here fall back
  // to "breaking change".
  EXPECT_EQ(breaking_reason_for(std::nullopt, ChangeKind::Removed), "public entity removed");
  EXPECT_EQ(breaking_reason_for(true, ChangeKind::Modified), "public signature changed");
  EXPECT_EQ(breaking_reason_for(true, ChangeKind::Moved), "moved with signature change");
  EXPECT_EQ(breaking_reason_for(false, ChangeKind::Moved), "public entity moved");
  EXPECT_EQ(breaking_reason_for(std::nullopt, ChangeKind::Moved), "public entity moved");
  EXPECT_EQ(breaking_reason_for(std::nullopt, ChangeKind::Renamed), "public entity renamed");
  EXPECT_EQ(breaking_reason_for(std::nullopt, ChangeKind::Added), "breaking change");
  EXPECT_EQ(breaking_reason_for(std::nullopt, ChangeKind::FormattingOnly), "breaking change");
}

TEST(ParseArrowDescription, SplitsAtTheFirstArrow) {
  struct Case {
    const char* name;
    const char* text;
    const char* before;
    const char* after;
  };
  // The separator is the Unicode arrow with one space on each side, split at its first occurrence.
  // An ASCII arrow or an arrow without spaces is not split: the whole text goes before and after
  // is empty.
  const Case cases[] = {
      {"plain", "x \u2192 y", "x", "y"},
      {"two arrows", "a \u2192 b \u2192 c", "a", "b \u2192 c"},
      {"ascii arrow is not split", "a -> b", "a -> b", ""},
      {"leading separator", " \u2192 y", "", "y"},
      {"trailing separator", "x \u2192 ", "x", ""},
      {"arrow without spaces", "x\u2192y", "x\u2192y", ""},
  };
  for (const Case& c : cases) {
    auto [before, after] = parse_arrow_description(c.text);
    EXPECT_EQ(before, c.before) << c.name;
    EXPECT_EQ(after, c.after) << c.name;
  }
}

}  // namespace
