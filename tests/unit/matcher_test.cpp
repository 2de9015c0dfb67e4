// Entity matcher: the stages, their order, same-named entities and the rename threshold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "analysis/matcher.h"
#include "analysis/text_diff.h"

namespace {

struct EntityFields {
  std::string file;
  std::string name;
  std::string struct_hash;
  std::optional<std::string> body_hash;
  std::string kind = "function";
  std::optional<std::string> parent;
};

Entity make_entity(const EntityFields& row) {
  Entity entity;
  entity.file = row.file;
  entity.name = row.name;
  entity.kind = row.kind;
  entity.line_start = 1;
  entity.line_end = 2;
  entity.parent = row.parent;
  entity.struct_hash = row.struct_hash;
  entity.body_hash = row.body_hash;
  return entity;
}

std::vector<Entity> make_entities(const std::vector<EntityFields>& rows) {
  std::vector<Entity> entities;
  for (const EntityFields& row : rows) entities.push_back(make_entity(row));
  return entities;
}

const char* match_kind_word(MatchKind kind) {
  switch (kind) {
    case MatchKind::Identity: return "Identity";
    case MatchKind::Moved: return "Moved";
    case MatchKind::Renamed: return "Renamed";
    case MatchKind::Added: return "Added";
    case MatchKind::Removed: return "Removed";
  }
  return "?";
}

std::string side(const std::optional<Entity>& entity) {
  if (!entity) return "-";
  return entity->file + ":" + entity->name + "(" + entity->struct_hash + ")";
}

// "Identity a.py:f(1) > a.py:f(2)": kind, old side, new side.
std::vector<std::string> describe(const std::vector<EntityMatch>& matches) {
  std::vector<std::string> lines;
  for (const EntityMatch& match : matches) {
    lines.push_back(std::string(match_kind_word(match.match_kind)) + " " +
                    side(match.old_entity) + " > " + side(match.new_entity));
  }
  return lines;
}

// The entities cut into lists of 0, 1, 2, 0, 1, 2... entities, as a range keeps them per file
// side.
std::vector<std::vector<Entity>> in_lists(std::vector<Entity> entities) {
  std::vector<std::vector<Entity>> lists;
  for (size_t next = 0, size = 0; next < entities.size(); size = (size + 1) % 3) {
    std::vector<Entity>& list = lists.emplace_back();
    for (size_t k = 0; k < size && next < entities.size(); ++k) list.push_back(entities[next++]);
  }
  return lists;
}

// The matches of two lists, checked to be the same when each side comes in several lists and
// when the unchanged twins were set aside first.
std::vector<std::string> match_lists(const std::vector<Entity>& old_entities,
                                     const std::vector<Entity>& new_entities) {
  std::vector<std::string> matched = describe(match_entities(old_entities, new_entities));
  EXPECT_EQ(describe(match_entities(in_lists(old_entities), in_lists(new_entities))), matched);
  std::vector<Entity> old_rest = old_entities, new_rest = new_entities;
  set_aside_unchanged_twins(old_rest, new_rest);
  EXPECT_EQ(describe(match_entities(old_rest, new_rest)), matched);
  return matched;
}

std::vector<std::string> match_rows(const std::vector<EntityFields>& old_rows,
                                     const std::vector<EntityFields>& new_rows) {
  return match_lists(make_entities(old_rows), make_entities(new_rows));
}

TEST(MatchEntities, IdenticalListsGiveNothingWhateverNamesRepeat) {
  struct Case {
    const char* name;
    std::vector<EntityFields> entities;
  };
  const Case cases[] = {
      {"empty", {}},
      {"distinct names", {{"a.py", "f", "1"}, {"a.py", "g", "2"}, {"b.py", "f", "3"}}},
      // Regression: stage 1 let the later of two same-named old entities replace the earlier,
      // so an unchanged struct and its impl were cross-paired into a spurious Identity and a
      // spurious Moved.
      {"rust struct and impl", {{"p.rs", "P", "s", {}, "struct"}, {"p.rs", "P", "i", {}, "impl"}}},
      {"python property getter and setter",
       {{"c.py", "value", "get", {}, "method", "C"}, {"c.py", "value", "set", {}, "method", "C"}}},
      {"c prototype and definition",
       {{"m.c", "run", "proto", {}, "function"}, {"m.c", "run", "def", "b", "function"}}},
      {"three same-named twins", {{"a.py", "x", "1"}, {"a.py", "x", "2"}, {"a.py", "x", "3"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(match_rows(c.entities, c.entities), std::vector<std::string>{}) << c.name;
  }
}

// Each new twin, in order, takes the first old one of its file, parent, name and fingerprint;
// an absent parent is not an empty one, and another file is another key.
TEST(MatchEntities, UnchangedTwinsAreSetAsideFirstComeFirstServed) {
  std::vector<Entity> old_entities = make_entities({{"a.py", "x", "1"},
                                                    {"a.py", "x", "1", "B"},
                                                    {"a.py", "y", "2"},
                                                    {"a.py", "p", "3", {}, "method", ""},
                                                    {"b.py", "z", "4"}});
  std::vector<Entity> new_entities = make_entities({{"a.py", "x", "1", "C"},
                                                    {"a.py", "y", "5"},
                                                    {"a.py", "p", "3", {}, "method"},
                                                    {"c.py", "z", "4"}});
  set_aside_unchanged_twins(old_entities, new_entities);
  const auto rows = [](const std::vector<Entity>& entities) {
    std::vector<std::string> out;
    for (const Entity& entity : entities) out.push_back(side(entity));
    return out;
  };
  EXPECT_EQ(rows(old_entities), (std::vector<std::string>{"a.py:x(1)", "a.py:y(2)", "a.py:p(3)",
                                                         "b.py:z(4)"}));
  EXPECT_EQ(rows(new_entities),
            (std::vector<std::string>{"a.py:y(5)", "a.py:p(3)", "c.py:z(4)"}));
  ASSERT_EQ(old_entities[0].body_hash, std::optional<std::string>("B"));
}

TEST(MatchEntities, ReorderedSameNamedEntitiesStayUnchanged) {
  // Regression: a later same-named old entity replaced the earlier one in stage 1, so a file
  // whose struct and impl swapped places reported changes though no byte of either changed.
  std::vector<EntityFields> old_rows = {{"p.rs", "P", "s", {}, "struct"},
                                       {"p.rs", "P", "i", {}, "impl"}};
  std::vector<EntityFields> new_rows = {old_rows[1], old_rows[0]};
  EXPECT_EQ(match_rows(old_rows, new_rows), std::vector<std::string>{});
}

TEST(MatchEntities, SameNamedEntitiesPairByHashThenKindThenOrder) {
  struct Case {
    const char* name;
    std::vector<EntityFields> old_rows, new_rows;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"changed impl pairs with the impl, not the struct",
       {{"p.rs", "P", "s1", {}, "struct"}, {"p.rs", "P", "i1", {}, "impl"}},
       {{"p.rs", "P", "i2", {}, "impl"}, {"p.rs", "P", "s1", {}, "struct"}},
       {"Identity p.rs:P(i1) > p.rs:P(i2)"}},
      {"both changed: each pairs by kind, listed in new order",
       {{"p.rs", "P", "s1", {}, "struct"}, {"p.rs", "P", "i1", {}, "impl"}},
       {{"p.rs", "P", "i2", {}, "impl"}, {"p.rs", "P", "s2", {}, "struct"}},
       {"Identity p.rs:P(i1) > p.rs:P(i2)", "Identity p.rs:P(s1) > p.rs:P(s2)"}},
      {"unchanged twin pairs first, the rest pair in order",
       {{"a.py", "x", "1"}, {"a.py", "x", "2"}, {"a.py", "x", "3"}},
       {{"a.py", "x", "9"}, {"a.py", "x", "2"}, {"a.py", "x", "8"}},
       {"Identity a.py:x(1) > a.py:x(9)", "Identity a.py:x(3) > a.py:x(8)"}},
      {"different kinds under one key still pair in order",
       {{"a.py", "x", "1", {}, "variable"}},
       {{"a.py", "x", "2", {}, "function"}},
       {"Identity a.py:x(1) > a.py:x(2)"}},
      // Two old entities share a full key and one survives unchanged: the other has no partner
      // in its own file and is removed (or moved, when another file has one).
      {"extra old twin is removed",
       {{"a.py", "f", "1"}, {"a.py", "f", "2"}},
       {{"a.py", "f", "2"}},
       {"Removed a.py:f(1) > -"}},
      {"extra old twin moves to another file",
       {{"a.py", "f", "1"}, {"a.py", "f", "2"}},
       {{"a.py", "f", "2"}, {"b.py", "f", "1"}},
       {"Moved a.py:f(1) > b.py:f(1)"}},
      {"extra new twin is added",
       {{"a.py", "f", "1"}},
       {{"a.py", "f", "2"}, {"a.py", "f", "1"}},
       {"Added - > a.py:f(2)"}},
      {"absent parent differs from an empty one",
       {{"a.py", "f", "1", {}, "function", std::nullopt}},
       {{"a.py", "f", "2", {}, "function", ""}},
       {"Removed a.py:f(1) > -", "Added - > a.py:f(2)"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(match_rows(c.old_rows, c.new_rows), c.expected) << c.name;
  }
}

TEST(MatchEntities, StagesAndTheirResultOrder) {
  struct Case {
    const char* name;
    std::vector<EntityFields> old_rows, new_rows;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"changed text under the same key", {{"a.py", "f", "1"}}, {{"a.py", "f", "2"}},
       {"Identity a.py:f(1) > a.py:f(2)"}},
      {"unchanged move to another file", {{"a.py", "f", "1"}}, {{"b.py", "f", "1"}},
       {"Moved a.py:f(1) > b.py:f(1)"}},
      {"rename with unchanged body",
       {{"a.py", "load_config", "1", "B"}}, {{"a.py", "read_config", "2", "B"}},
       {"Renamed a.py:load_config(1) > a.py:read_config(2)"}},
      {"body rename ignores file and parent",
       {{"a.py", "f", "1", "B", "method", "J"}}, {{"b.py", "g", "2", "B", "method", "K"}},
       {"Renamed a.py:f(1) > b.py:g(2)"}},
      {"regression: a removed class was renamed to a method sharing its stub body",
       {{"a.py", "Base", "1", "pass", "class"}},
       {{"a.py", "Shape.area", "2", "pass", "method", "Shape"}},
       {"Removed a.py:Base(1) > -", "Added - > a.py:Shape.area(2)"}},
      {"imports with one body are not renamed",
       {{"a.py", "os", "1", "B", "import"}}, {{"a.py", "sys", "2", "B", "import"}},
       {"Removed a.py:os(1) > -", "Added - > a.py:sys(2)"}},
      {"rename with changed body by similar name",
       {{"a.py", "load_config", "1", "B1"}}, {{"a.py", "read_config", "2", "B2"}},
       {"Renamed a.py:load_config(1) > a.py:read_config(2)"}},
      {"dissimilar names", {{"a.py", "a", "1"}}, {{"a.py", "b", "2"}},
       {"Removed a.py:a(1) > -", "Added - > a.py:b(2)"}},
      {"similar names of different kinds",
       {{"a.py", "load_config", "1", {}, "function"}},
       {{"a.py", "read_config", "2", {}, "class"}},
       {"Removed a.py:load_config(1) > -", "Added - > a.py:read_config(2)"}},
      {"similar names in different files",
       {{"a.py", "load_config", "1"}}, {{"b.py", "read_config", "2"}},
       {"Removed a.py:load_config(1) > -", "Added - > b.py:read_config(2)"}},
      {"similar names under different parents",
       {{"a.py", "load_config", "1", {}, "method", "A"}},
       {{"a.py", "read_config", "2", {}, "method", "B"}},
       {"Removed a.py:load_config(1) > -", "Added - > a.py:read_config(2)"}},
      {"an empty name gets no score", {{"a.py", "", "1"}}, {{"a.py", "x", "2"}},
       {"Removed a.py:(1) > -", "Added - > a.py:x(2)"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(match_rows(c.old_rows, c.new_rows), c.expected) << c.name;
  }

  // One of each, given in an order that differs from the result's.
  std::vector<EntityFields> old_rows = {
      {"a.py", "gone", "g1"},         {"a.py", "handle_request", "h1", "H1"},
      {"a.py", "old_body", "o1", "B"}, {"a.py", "mover", "m1"},
      {"a.py", "same", "s1"},
  };
  std::vector<EntityFields> new_rows = {
      {"a.py", "fresh", "n1"},        {"a.py", "handle_requests", "h2", "H2"},
      {"a.py", "new_body", "o2", "B"}, {"b.py", "mover", "m1"},
      {"a.py", "same", "s2"},
  };
  EXPECT_EQ(match_rows(old_rows, new_rows),
            (std::vector<std::string>{
                "Identity a.py:same(s1) > a.py:same(s2)",
                "Moved a.py:mover(m1) > b.py:mover(m1)",
                "Renamed a.py:old_body(o1) > a.py:new_body(o2)",
                "Renamed a.py:handle_request(h1) > a.py:handle_requests(h2)",
                "Removed a.py:gone(g1) > -",
                "Added - > a.py:fresh(n1)",
            }));
}

TEST(MatchEntities, LaterOldEntityWinsInMoveAndBodyMaps) {
  // Two unmatched old entities with the same place key: the later one is the move's source.
  EXPECT_EQ(match_rows({{"a.py", "f", "1"}, {"b.py", "f", "2"}}, {{"c.py", "f", "3"}}),
            (std::vector<std::string>{"Moved b.py:f(2) > c.py:f(3)", "Removed a.py:f(1) > -"}));
}

// Regression: abstract-method stubs sharing one body were crossed (eventspace -> zipped,
// has_event -> sample_space) and the true renames missed. A body held by several unmatched
// entities on either side pairs nothing; the names decide instead.
TEST(MatchEntities, SharedBodiesLeaveRenamesToTheNames) {
  std::string stub = "raise NotImplementedError";
  EXPECT_EQ(match_rows({{"a.py", "eventspace", "1", stub}, {"a.py", "has_event", "2", stub}},
                       {{"a.py", "sample_space", "3", stub}, {"a.py", "has_events", "4", stub}}),
            (std::vector<std::string>{"Renamed a.py:has_event(2) > a.py:has_events(4)",
                                      "Removed a.py:eventspace(1) > -",
                                      "Added - > a.py:sample_space(3)"}));
  // Two old holders and one new: no body rename either.
  EXPECT_EQ(match_rows({{"a.py", "f", "1", "B"}, {"a.py", "g", "2", "B"}}, {{"a.py", "xyz", "3", "B"}}),
            (std::vector<std::string>{"Removed a.py:f(1) > -", "Removed a.py:g(2) > -",
                                      "Added - > a.py:xyz(3)"}));
  // A body unique on both sides still pairs although other bodies are shared.
  EXPECT_EQ(match_rows({{"a.py", "p", "1", "S"}, {"a.py", "q", "2", "S"}, {"a.py", "load", "3", "U"}},
                       {{"a.py", "read", "4", "U"}}),
            (std::vector<std::string>{"Renamed a.py:load(3) > a.py:read(4)",
                                      "Removed a.py:p(1) > -", "Removed a.py:q(2) > -"}));
}

TEST(MatchEntities, SimilarNameThresholdAndTies) {
  // "abcde" and "abcxy" share 3 of 10 characters: 2 × 3 / 10 is exactly 0.6 and is accepted.
  ASSERT_EQ(char_similarity_ratio("abcde", "abcxy"), 0.6f);
  EXPECT_EQ(match_rows({{"a.py", "abcde", "1"}}, {{"a.py", "abcxy", "2"}}),
            std::vector<std::string>{"Renamed a.py:abcde(1) > a.py:abcxy(2)"});
  // 2 × 3 / 11 is below it.
  EXPECT_EQ(match_rows({{"a.py", "abcde", "1"}}, {{"a.py", "abcxyz", "2"}}),
            (std::vector<std::string>{"Removed a.py:abcde(1) > -", "Added - > a.py:abcxyz(2)"}));

  // Names too long for the common-subsequence bound are scored by the ratio alone.
  std::string long_name(10000, 'q');
  std::string long_renamed = long_name + "x";
  EXPECT_EQ(match_entities({make_entity({"a.py", long_name, "1"})},
                           {make_entity({"a.py", long_renamed, "2"})})[0].match_kind,
            MatchKind::Renamed);

  // Equal scores: the new entity that comes first in the new list wins.
  EXPECT_EQ(match_rows({{"a.py", "parse", "1"}}, {{"a.py", "parse1", "2"}, {"a.py", "parse2", "3"}}),
            (std::vector<std::string>{"Renamed a.py:parse(1) > a.py:parse1(2)",
                                      "Added - > a.py:parse2(3)"}));

  // The highest score is taken first, even when its pair was generated later: old "parse_a"
  // would take "parse_b" in generation order, but "parse_b" scores higher with "parse_bb".
  EXPECT_EQ(match_rows({{"a.py", "parse_a", "1"}, {"a.py", "parse_bb", "2"}},
                        {{"a.py", "parse_b", "3"}}),
            (std::vector<std::string>{"Renamed a.py:parse_bb(2) > a.py:parse_b(3)",
                                      "Removed a.py:parse_a(1) > -"}));
}

// The straightforward form of the similar-name stage: score every pair of the same kind,
// file and parent, sort stably by score and pair greedily.
std::vector<std::string> reference_similar_names(const std::vector<Entity>& old_entities,
                                                 const std::vector<Entity>& new_entities) {
  struct Candidate {
    float score;
    size_t old_index, new_index;
  };
  std::vector<Candidate> candidates;
  for (size_t i = 0; i < old_entities.size(); ++i) {
    for (size_t j = 0; j < new_entities.size(); ++j) {
      const Entity& o = old_entities[i];
      const Entity& n = new_entities[j];
      if (o.kind != n.kind || o.file != n.file || o.parent != n.parent) continue;
      float score = char_similarity_ratio(o.name, n.name);
      if (static_cast<double>(score) >= 0.6) candidates.push_back({score, i, j});
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
  std::vector<bool> old_used(old_entities.size()), new_used(new_entities.size());
  std::vector<EntityMatch> matches;
  for (const Candidate& c : candidates) {
    if (old_used[c.old_index] || new_used[c.new_index]) continue;
    old_used[c.old_index] = new_used[c.new_index] = true;
    matches.push_back({old_entities[c.old_index], new_entities[c.new_index], MatchKind::Renamed});
  }
  for (size_t i = 0; i < old_entities.size(); ++i) {
    if (!old_used[i]) matches.push_back({old_entities[i], std::nullopt, MatchKind::Removed});
  }
  for (size_t j = 0; j < new_entities.size(); ++j) {
    if (!new_used[j]) matches.push_back({std::nullopt, new_entities[j], MatchKind::Added});
  }
  return describe(matches);
}

TEST(MatchEntities, SimilarNameBoundsNeverChangeTheResult) {
  // Random names over a small alphabet (with multi-byte characters and a stray invalid byte)
  // give many pairs near the threshold; the pruned stage must pair exactly as scoring every
  // pair does. Long names cross the 64-character words of the bit-parallel bound.
  const std::vector<std::string> alphabet = {"a", "b", "c", "d", "_", "\xC3\xA9", "\xE2\x86\x92",
                                             "\xFF"};
  std::mt19937 rng(12345);
  const auto random_name = [&](size_t max_length) {
    std::string name;
    size_t length = 1 + rng() % max_length;
    for (size_t k = 0; k < length; ++k) name += alphabet[rng() % alphabet.size()];
    return name;
  };
  // Edits about a third of a name's characters, so that its ratio to the original lies near
  // the threshold.
  const auto edit_name = [&](const std::string& name) {
    std::string out;
    for (size_t pos = 0; pos < name.size();) {
      size_t length = 1;
      while (pos + length < name.size() && (name[pos + length] & 0xC0) == 0x80) ++length;
      switch (rng() % 6) {
        case 0: break;                                                   // delete
        case 1: out += alphabet[rng() % alphabet.size()]; break;         // replace
        default: out.append(name, pos, length);
      }
      pos += length;
    }
    return out.empty() ? std::string("x") : out;
  };
  // Identifiers as code spells them: snake_case or camelCase words from a small vocabulary,
  // a shared prefix now and then, numbered names. The character-count bound folds letters by
  // case and counts repeats past a few in bulk, and the bigram index ranks what words share,
  // so these exercise both on the names they meet (an accented word and a stray byte too).
  const std::vector<std::string> words = {"get", "set", "user", "name", "load", "handler",
                                          "config", "item", "value", "parse", "id", "v2",
                                          "\xC3\xA9tat", "x\xFF"};
  const auto identifier = [&](std::vector<std::string> parts, bool camel) {
    std::string name;
    for (size_t k = 0; k < parts.size(); ++k) {
      std::string part = parts[k];
      if (camel && k > 0) {
        part[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(part[0])));
      }
      name += (k > 0 && !camel ? "_" : "") + part;
    }
    return name;
  };
  const auto realistic_name = [&](size_t max_words) {
    std::vector<std::string> parts;
    if (rng() % 4 == 0) parts.push_back("http");
    size_t count = 1 + rng() % max_words;
    for (size_t k = 0; k < count; ++k) parts.push_back(words[rng() % words.size()]);
    if (rng() % 3 == 0) parts.push_back(std::to_string(rng() % 120));
    return identifier(parts, rng() % 2 == 0);
  };
  // Renames one word, drops or adds one, or changes the spelling style.
  const auto realistic_edit = [&](const std::string& name) {
    std::vector<std::string> parts;
    std::string word;
    for (char c : name + "_") {
      if (c == '_' || std::isupper(static_cast<unsigned char>(c))) {
        if (!word.empty()) parts.push_back(word);
        word.clear();
        if (c != '_') word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      } else {
        word += c;
      }
    }
    if (parts.empty()) return std::string("renamed");
    size_t at = rng() % parts.size();
    switch (rng() % 4) {
      case 0: parts[at] = words[rng() % words.size()]; break;
      case 1: if (parts.size() > 1) parts.erase(parts.begin() + static_cast<long>(at)); break;
      case 2: parts.insert(parts.begin() + static_cast<long>(at), words[rng() % words.size()]); break;
      default: break;
    }
    return identifier(parts, rng() % 2 == 0);
  };
  // A round: old names, new names that are edits of every second old name plus unrelated
  // ones, never spelling an old name (stage 1 would take it). Large rounds put every name in
  // one group, past the size where the bigram index of high scores takes over. Rough rounds
  // repeat names within a side and add empty names on the old side.
  struct Shape {
    const char* title;
    int rounds;
    size_t max_length;  // characters, or words when realistic
    bool realistic;
    size_t olds = 12;
    size_t unrelated_news = 6;
    bool large = false;
    bool rough = false;
    // Near copies of each old name (one or two characters changed), which score high and
    // compete for the same old names: a pair the bands miss would then pair differently.
    size_t near_copies = 0;
  };
  const auto near_copy = [&](const std::string& name) {
    std::string out = name;
    for (size_t changes = 1 + rng() % 2; changes > 0; --changes) {
      size_t at = out.empty() ? 0 : rng() % out.size();
      switch (rng() % 3) {
        case 0: if (!out.empty()) out.erase(at, 1); break;
        case 1: out.insert(at, alphabet[rng() % 5]); break;
        default: if (!out.empty()) out[at] = alphabet[rng() % 5][0];
      }
    }
    return out;
  };
  const auto run_rounds = [&](const Shape& shape) {
    for (int round = 0; round < shape.rounds; ++round) {
      const auto make_name = [&] {
        return shape.realistic ? realistic_name(shape.max_length) : random_name(shape.max_length);
      };
      const auto make_edit = [&](const std::string& name) {
        return shape.realistic ? realistic_edit(name) : edit_name(name);
      };
      std::vector<std::string> old_names, new_names;
      const auto add_name = [&](std::vector<std::string>& names, const std::string& name,
                                const std::vector<std::string>& other) {
        bool taken = (!shape.rough && std::find(names.begin(), names.end(), name) != names.end()) ||
                     std::find(other.begin(), other.end(), name) != other.end();
        if (!taken) names.push_back(name);
      };
      for (size_t k = 0; k < shape.olds; ++k) {
        if (shape.rough && !old_names.empty() && rng() % 6 == 0) {
          old_names.push_back(rng() % 2 ? std::string() : old_names[rng() % old_names.size()]);
        } else {
          add_name(old_names, make_name(), {});
        }
      }
      for (size_t k = 0; k < shape.unrelated_news; ++k) add_name(new_names, make_name(), old_names);
      for (size_t k = 0; k < old_names.size(); ++k) {
        for (size_t copy = 0; copy < shape.near_copies; ++copy) {
          add_name(new_names, near_copy(old_names[k]), old_names);
        }
      }
      for (size_t k = 0; k < old_names.size(); k += 2) {
        add_name(new_names, make_edit(old_names[k]), old_names);
        if (shape.rough && rng() % 4 == 0) add_name(new_names, new_names.back(), old_names);
      }
      std::shuffle(new_names.begin(), new_names.end(), rng);
      // Two kinds in small rounds, so that grouping is exercised too; no bodies, so stages 1
      // to 3 find nothing. Each entity has a hash of its own, so that rows tell twins apart.
      const auto kind_of = [&](size_t k) { return shape.large || k % 3 ? "function" : "class"; };
      std::vector<Entity> old_entities, new_entities;
      for (size_t k = 0; k < old_names.size(); ++k) {
        old_entities.push_back(make_entity({"a.py", old_names[k], "o" + std::to_string(k), {}, kind_of(k)}));
      }
      for (size_t k = 0; k < new_names.size(); ++k) {
        new_entities.push_back(make_entity({"a.py", new_names[k], "n" + std::to_string(k), {}, kind_of(k)}));
      }
      ASSERT_EQ(match_lists(old_entities, new_entities),
                reference_similar_names(old_entities, new_entities))
          << shape.title << ", round " << round;
    }
  };
  const Shape shapes[] = {
      {"random names up to 9 characters", 200, 9, false},
      // Long names cross the 64-character words of the bit-parallel bound.
      {"random names up to 200 characters", 40, 200, false},
      // Short names tie often: pairs under a bound must not overtake an equal real score.
      {"random names up to 4 characters", 300, 4, false},
      {"identifiers of up to 3 words", 300, 3, true},
      {"identifiers of up to 8 words", 100, 8, true},
      {"rough identifiers", 100, 4, true, 12, 6, false, true},
      {"large groups of identifiers", 40, 4, true, 70, 20, true},
      {"large groups of long identifiers", 10, 14, true, 60, 20, true},
      {"large groups of random names", 40, 9, false, 60, 20, true},
      {"large groups of short random names", 40, 4, false, 50, 20, true},
      {"large rough groups", 40, 4, true, 70, 20, true, true},
      {"large rough groups of random names", 30, 12, false, 60, 20, true, true},
      {"large groups of identifiers and near copies", 40, 5, true, 40, 10, true, false, 2},
      {"large groups of random names and near copies", 40, 12, false, 40, 10, true, false, 2},
      {"large groups of long identifiers and near copies", 10, 14, true, 40, 10, true, false, 2},
      // Names of a few characters are too short for the index and meet every name.
      {"large groups of short random names and near copies", 60, 4, false, 40, 10, true, false, 2},
  };
  for (const Shape& shape : shapes) run_rounds(shape);
}

}  // namespace
