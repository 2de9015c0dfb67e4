// Change classifier: one row per kind of match and condition, breaking flags and change flags.
#include <gtest/gtest.h>

#include <string>

#include "analysis/classifier.h"

namespace {

struct Sides {
  std::optional<std::string> sig_hash;
  std::optional<std::string> body_hash;
  std::optional<std::string> parent;
  std::string kind = "function";
  std::string file = "a.py";
  std::string name = "f";
  std::optional<std::string> visibility;
  // Signature text. In SignatureLayoutIsNotAChange the sig_hash values differ on every row, yet
  // the rows expect the outcome to follow this text.
  std::optional<std::string> sig;
};

// Line numbers are fixed at 3 to 5 so only the fields a row sets can vary. struct_hash is passed
// separately: the two sides get different values ("old"/"new", "1"/"2") everywhere except the
// rename in OnlyPublicEntitiesBreak, where both are "1".
Entity make_entity(const Sides& sides, const std::string& struct_hash) {
  Entity entity;
  entity.file = sides.file;
  entity.name = sides.name;
  entity.kind = sides.kind;
  entity.line_start = 3;
  entity.line_end = 5;
  entity.parent = sides.parent;
  entity.sig_hash = sides.sig_hash;
  entity.sig = sides.sig;
  entity.visibility = sides.visibility;
  entity.body_hash = sides.body_hash;
  entity.struct_hash = struct_hash;
  return entity;
}

// Each row gives a match kind, two optional sides and the expected diff. An empty {} for
// sig_changed, body_changed, old_file or old_name expects classify to leave that field unset, not
// false.
TEST(Classify, TableRowByRow) {
  struct Case {
    const char* name;
    MatchKind match_kind;
    std::optional<Sides> old_sides, new_sides;
    ChangeKind change;
    bool breaking;
    std::optional<bool> sig_changed, body_changed;
    std::optional<std::string> old_file, old_name;
  };
  // Top-level function f in a.py with signature hash S and body hash B. Most rows build the other
  // side from it by changing one or two values.
  const Sides plain{"S", "B"};
  // The rows expect these outcomes. Removing a top-level class or JSON key breaks; removing an
  // import or a method does not. An identity match with equal or absent hashes is formatting-only.
  // A top-level signature change, including one that appears where none was, breaks; a method or
  // import signature change does not. A move breaks only with a signature change. A rename breaks
  // unless it is a method, sets no change flags even when both hashes differ, and records old_file
  // only when the file changed.
  const Case cases[] = {
      {"added", MatchKind::Added, std::nullopt, plain, ChangeKind::Added, false, {}, {}, {}, {}},
      {"removed top-level class", MatchKind::Removed, Sides{"S", "B", {}, "class"}, std::nullopt,
       ChangeKind::Removed, true, {}, {}, {}, {}},
      {"removed top-level import", MatchKind::Removed, Sides{{}, "B", {}, "import"}, std::nullopt,
       ChangeKind::Removed, false, {}, {}, {}, {}},
      {"removed method", MatchKind::Removed, Sides{"S", "B", "K", "method"}, std::nullopt,
       ChangeKind::Removed, false, {}, {}, {}, {}},
      {"removed top-level json key", MatchKind::Removed,
       Sides{"S", "B", {}, "property", "doc.json", "port"}, std::nullopt, ChangeKind::Removed,
       true, {}, {}, {}, {}},
      {"identity, fingerprints equal", MatchKind::Identity, plain, plain,
       ChangeKind::FormattingOnly, false, {}, {}, {}, {}},
      {"identity, no fingerprints on either side", MatchKind::Identity, Sides{}, Sides{},
       ChangeKind::FormattingOnly, false, {}, {}, {}, {}},
      {"top-level signature changed", MatchKind::Identity, plain, Sides{"S2", "B"},
       ChangeKind::Modified, true, true, false, {}, {}},
      {"top-level signature and body changed", MatchKind::Identity, plain, Sides{"S2", "B2"},
       ChangeKind::Modified, true, true, true, {}, {}},
      {"body changed only", MatchKind::Identity, plain, Sides{"S", "B2"}, ChangeKind::Modified,
       false, false, true, {}, {}},
      {"signature appeared", MatchKind::Identity, Sides{{}, "B"}, plain, ChangeKind::Modified,
       true, true, false, {}, {}},
      {"method signature changed", MatchKind::Identity, Sides{"S", "B", "K", "method"},
       Sides{"S2", "B", "K", "method"}, ChangeKind::Modified, false, true, false, {}, {}},
      {"import changed", MatchKind::Identity, Sides{"S", "B", {}, "import"},
       Sides{"S2", "B", {}, "import"}, ChangeKind::Modified, false, true, false, {}, {}},
      {"moved unchanged", MatchKind::Moved, plain, Sides{"S", "B", {}, "function", "b.py"},
       ChangeKind::Moved, false, {}, {}, "a.py", {}},
      {"moved with body change", MatchKind::Moved, plain,
       Sides{"S", "B2", {}, "function", "b.py"}, ChangeKind::Moved, false, false, true, "a.py",
       {}},
      {"moved with signature change", MatchKind::Moved, plain,
       Sides{"S2", "B", {}, "function", "b.py"}, ChangeKind::Moved, true, true, false, "a.py",
       {}},
      {"method moved with signature change", MatchKind::Moved, Sides{"S", "B", "K", "method"},
       Sides{"S2", "B", "K", "method", "b.py"}, ChangeKind::Moved, false, true, false, "a.py",
       {}},
      {"renamed in one file", MatchKind::Renamed, plain,
       Sides{"S", "B", {}, "function", "a.py", "g"}, ChangeKind::Renamed, true, {}, {}, {}, "f"},
      {"renamed into another file", MatchKind::Renamed, plain,
       Sides{"S2", "B2", {}, "function", "b.py", "g"}, ChangeKind::Renamed, true, {}, {},
       "a.py", "f"},
      {"renamed method", MatchKind::Renamed, Sides{"S", "B", "K", "method"},
       Sides{"S", "B", "K", "method", "a.py", "g"}, ChangeKind::Renamed, false, {}, {}, {}, "f"},
  };
  for (const Case& c : cases) {
    EntityMatch match;
    match.match_kind = c.match_kind;
    // The struct hashes "old" and "new" differ in every row, so the formatting-only rows expect
    // that result even with unequal struct hashes.
    if (c.old_sides) match.old_entity = make_entity(*c.old_sides, "old");
    if (c.new_sides) match.new_entity = make_entity(*c.new_sides, "new");
    EntityDiff diff = classify(match);
    EXPECT_EQ(diff.change, c.change) << c.name;
    EXPECT_EQ(diff.breaking, c.breaking) << c.name;
    EXPECT_EQ(diff.sig_changed, c.sig_changed) << c.name;
    EXPECT_EQ(diff.body_changed, c.body_changed) << c.name;
    EXPECT_EQ(diff.old_file, c.old_file) << c.name;
    EXPECT_EQ(diff.old_name, c.old_name) << c.name;
    // No row expects classify itself to fill inline_diff or token_changes. The file-driver tests
    // expect both to be set after that driver runs.
    EXPECT_FALSE(diff.inline_diff) << c.name;
    EXPECT_FALSE(diff.token_changes) << c.name;
    // Both sides are kept as they were, and the diff is named after the new entity, or after
    // the old one for a removal.
    EXPECT_EQ(diff.old_entity.has_value(), c.old_sides.has_value()) << c.name;
    EXPECT_EQ(diff.new_entity.has_value(), c.new_sides.has_value()) << c.name;
    // Removed rows have no new side, so the expected name, kind and file come from the old side.
    // Every row has at least one side, so one of the two is always present to dereference.
    const Sides& named = c.new_sides ? *c.new_sides : *c.old_sides;
    EXPECT_EQ(diff.name, named.name) << c.name;
    EXPECT_EQ(diff.kind, named.kind) << c.name;
    EXPECT_EQ(diff.file, named.file) << c.name;
  }
}

// An identity or renamed match that lacks its old side is expected to come out as Added rather
// than read the missing entity. In the second call both sides are absent and the result is still
// Added.
TEST(Classify, MatchWithMissingSideDoesNotCrash) {
  EntityMatch match;
  match.match_kind = MatchKind::Identity;
  match.new_entity = make_entity(Sides{}, "new");
  EXPECT_EQ(classify(match).change, ChangeKind::Added);
  match.new_entity.reset();
  match.match_kind = MatchKind::Renamed;
  EXPECT_EQ(classify(match).change, ChangeKind::Added);
}

// Regression: a formatter turning `def f(a,b)` into `def f(a, b)` was reported as a changed
// signature and BREAKING with the API unchanged. Whitespace counts only between two words.
TEST(Classify, SignatureLayoutIsNotAChange) {
  struct Case {
    const char* name;
    const char* old_sig;
    const char* new_sig;
    ChangeKind change;
    bool breaking;
  };
  // Whitespace next to punctuation is layout, and a run of spaces between two words counts as one
  // space. Removing the only space between words ("unsigned int" to "unsignedint") or a space
  // inside a quoted default is a change. The apostrophe of a Rust lifetime such as 'a must not
  // open a string, so spacing after it stays layout.
  const Case cases[] = {
      {"spaces after commas", "def f(a,b):", "def f(a, b):", ChangeKind::FormattingOnly, false},
      {"spaces around an annotation arrow", "def f(a)->int:", "def f( a ) -> int:",
       ChangeKind::FormattingOnly, false},
      {"words kept apart", "unsigned int f(long x)", "unsigned int f(long  x)",
       ChangeKind::FormattingOnly, false},
      {"joined words are a change", "unsigned int f()", "unsignedint f()", ChangeKind::Modified,
       true},
      {"a space inside a string default is a change", "def f(sep=' '):", "def f(sep=''):",
       ChangeKind::Modified, true},
      {"a parameter added", "def f(a, b):", "def f(a, b, c):", ChangeKind::Modified, true},
      {"a Rust lifetime opens no string", "fn f<'a>(x: &'a str)", "fn f<'a>(x:&'a  str)",
       ChangeKind::FormattingOnly, false},
  };
  for (const Case& c : cases) {
    // Signature hashes differ (S1 vs S2) and bodies match, so the outcome rests on the signature
    // text alone. Modified rows expect breaking because f is a top-level function.
    Sides old_sides{std::string("S1"), "B", {}, "function", "a.py", "f", {}, c.old_sig};
    Sides new_sides{std::string("S2"), "B", {}, "function", "a.py", "f", {}, c.new_sig};
    // The EntityMatch is brace-built in the order old entity, new entity, match kind.
    EntityDiff diff = classify(
        {make_entity(old_sides, "1"), make_entity(new_sides, "2"), MatchKind::Identity});
    EXPECT_EQ(diff.change, c.change) << c.name;
    EXPECT_EQ(diff.breaking, c.breaking) << c.name;
  }
}

// Regression: removing `_helper`, a lowercase Go function or a C `static` function was
// "BREAKING: public entity removed" although the indexer marked it internal or private.
TEST(Classify, OnlyPublicEntitiesBreak) {
  struct Case {
    const char* name;
    const char* file;
    std::optional<std::string> visibility;
    bool breaking;
  };
  // A public entity, or one with no visibility such as the JSON key, is expected to break.
  // Internal and private entities do not, except in lib.rs, where "private" still breaks.
  const Case cases[] = {
      {"public function", "a.py", "public", true},
      {"internal python helper", "a.py", "internal", false},
      {"private go function", "a.go", "private", false},
      {"static c function", "a.c", "private", false},
      {"document key without visibility", "doc.json", std::nullopt, true},
      {"rust keeps its rule: items of impls and traits carry no pub", "lib.rs", "private", true},
  };
  // Each visibility is tried three ways: removal, rename and signature change. The same
  // expectation holds for all three.
  for (const Case& c : cases) {
    Sides sides{std::string("S"), "B", {}, "function", c.file, "f", c.visibility};
    EntityDiff removed = classify({make_entity(sides, "1"), std::nullopt, MatchKind::Removed});
    EXPECT_EQ(removed.breaking, c.breaking) << c.name << " removed";
    // The rename keeps hashes, file and visibility and changes only the name, from f to g.
    Sides renamed_sides = sides;
    renamed_sides.name = "g";
    EntityDiff renamed = classify(
        {make_entity(sides, "1"), make_entity(renamed_sides, "1"), MatchKind::Renamed});
    EXPECT_EQ(renamed.breaking, c.breaking) << c.name << " renamed";
    // Only sig_hash changes, to S2; the signature text stays unset on both sides.
    Sides changed = sides;
    changed.sig_hash = "S2";
    EntityDiff modified = classify(
        {make_entity(sides, "1"), make_entity(changed, "2"), MatchKind::Identity});
    EXPECT_EQ(modified.breaking, c.breaking) << c.name << " signature changed";
  }
}

}  // namespace
