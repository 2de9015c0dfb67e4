// The JSON text diff sets unchanged entities aside on their compact form: it must give the same
// document as indexing both sides in full and matching every entity.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "documents/json_index.h"
#include "drivers/diff.h"
#include "output/output.h"

namespace {

// The whole pipeline on full entity lists, as any other pair of files is compared.
std::string full_pipeline_output(const std::string& old_json, const std::string& new_json) {
  // normalize_json_source returns a pretty-printed copy only for some documents; otherwise the
  // text is indexed as written.
  std::string old_text = old_json, new_text = new_json;
  if (std::optional<std::string> pretty = normalize_json_source(old_text)) old_text = *pretty;
  if (std::optional<std::string> pretty = normalize_json_source(new_text)) new_text = *pretty;
  Result<std::vector<Entity>> old_entities = parse_json_file(old_text, "doc.json");
  Result<std::vector<Entity>> new_entities = parse_json_file(new_text, "doc.json");
  // Either side failing to parse gives "error", so both helpers compare equal when both reject the
  // input.
  if (!old_entities || !new_entities) return "error";
  DiffResult result;
  result.base_ref = "old";
  result.head_ref = "new";
  SourceMap old_sources{{"doc.json", old_text}}, new_sources{{"doc.json", new_text}};
  // Every entity of both sides is matched and classified against the whole old and new texts.
  result.diffs = match_classify_enrich(*old_entities, *new_entities, old_sources, new_sources, false);
  result.old_sources = std::move(old_sources);
  result.new_sources = std::move(new_sources);
  result.patterns = detect_patterns(result.diffs);
  // The same context options as json_diff_output, so the two documents differ only if the diffs
  // do.
  return diff_output_to_json(DiffOutput::from_result(result, kWithContext, kContextLines));
}

std::string json_diff_output(const std::string& old_json, const std::string& new_json) {
  // The specialised path takes the raw JSON texts and does its own normalisation and indexing.
  Result<DiffResult> result = compute_json_diff(old_json, new_json);
  if (!result) return "error";
  return diff_output_to_json(DiffOutput::from_result(*result, kWithContext, kContextLines));
}

// A small JSON value whose keys are kept as written, so a key may repeat in one object and
// one name may be spelt two ways ("a" and "\u0061").
struct Value {
  // The kind decides which field is used: scalar text for Scalar, members for Object, elements for
  // Array.
  enum Kind { Scalar, Object, Array } kind = Scalar;
  std::string scalar;
  std::vector<std::pair<std::string, Value>> members;
  std::vector<Value> elements;
};

struct Generator {
  std::mt19937 rng;

  // A uniform index in [0, n).
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); }
  // True with probability percent/100: chance(60) holds when pick(100) gives 0 to 59.
  bool chance(int percent) { return static_cast<int>(pick(100)) < percent; }

  std::string key() {
    // The key list includes the same name in escaped and literal spellings, plus an empty key, so
    // escape handling and repeats come up often.
    static const char* const kKeys[] = {"a", "b", "\\u0061", "name", "id", "_meta", "dup", "",
                                        "x y", "caf\\u00e9", "caf\xC3\xA9", "deps", "v"};
    return kKeys[pick(std::size(kKeys))];
  }

  std::string scalar() {
    static const char* const kScalars[] = {"1", "2", "-0", "0", "2.50", "true", "null",
                                           "\"one\"", "\"two\"", "\"a\\\"b\"", "\"\""};
    return kScalars[pick(std::size(kScalars))];
  }

  Value value(int depth) {
    Value v;
    // From depth 4 on, values are always scalars, which bounds nesting. Above that, half the
    // values are scalars and the rest split evenly between objects and arrays.
    size_t kind = depth >= 4 ? 0 : pick(4);
    if (kind <= 1) {
      v.scalar = scalar();
    } else if (kind == 2) {
      v.kind = Value::Object;
      for (size_t n = pick(5); n > 0; --n) v.members.emplace_back(key(), value(depth + 1));
    } else {
      v.kind = Value::Array;
      // Most elements of a labelled array are objects whose first member is "name" with "one" or
      // "two". Elements are then named after that label and often repeat.
      bool labelled = chance(60);
      for (size_t n = pick(5); n > 0; --n) {
        if (labelled && chance(85)) {
          Value element;
          element.kind = Value::Object;
          element.members.emplace_back("name", Value{Value::Scalar, chance(50) ? "\"one\"" : "\"two\"", {}, {}});
          // Nested values inside labelled elements skip a depth level, so they reach the scalar
          // cutoff sooner.
          if (chance(70)) element.members.emplace_back(key(), value(depth + 2));
          v.elements.push_back(element);
        } else {
          v.elements.push_back(value(depth + 1));
        }
      }
    }
    return v;
  }

  // One random edit somewhere in the value: a changed scalar, a renamed, dropped, added,
  // repeated or moved member, or swapped elements.
  void mutate(Value& v) {
    if (v.kind == Value::Scalar) {
      v.scalar = scalar();
      return;
    }
    if (v.kind == Value::Array) {
      // Six times in ten the edit goes into a random element instead of the array itself.
      if (!v.elements.empty() && chance(60)) return mutate(v.elements[pick(v.elements.size())]);
      // The swap is a no-op when the pick lands on element 0. Arrays with fewer than two elements
      // grow instead.
      if (v.elements.size() >= 2) std::swap(v.elements[pick(v.elements.size())], v.elements[0]);
      else v.elements.push_back(value(3));
      return;
    }
    if (!v.members.empty() && chance(55)) return mutate(v.members[pick(v.members.size())].second);
    size_t edit = pick(5);
    // An empty object can only gain a member, at any position including the end.
    if (v.members.empty() || edit == 0) {
      v.members.insert(v.members.begin() + static_cast<ptrdiff_t>(pick(v.members.size() + 1)),
                       {key(), value(2)});
    } else if (edit == 1) {
      v.members[pick(v.members.size())].first = key();
    } else if (edit == 2) {
      v.members.erase(v.members.begin() + static_cast<ptrdiff_t>(pick(v.members.size())));
    } else if (edit == 3) {
      // Appending a copy of a member gives a repeated key with an identical value.
      v.members.push_back(v.members[pick(v.members.size())]);
    } else {
      auto moved = v.members.begin() + static_cast<ptrdiff_t>(pick(v.members.size()));
      // rotate moves the chosen member to the front and keeps the others' order.
      std::rotate(v.members.begin(), moved, moved + 1);
    }
  }

  // Containers go on one line or on several, so the same value gets other lines and hashes.
  void write(const Value& v, int depth, bool minified, std::string& out) {
    if (v.kind == Value::Scalar) {
      out += v.scalar;
      return;
    }
    bool is_object = v.kind == Value::Object;
    size_t count = is_object ? v.members.size() : v.elements.size();
    // Each container draws its own 75% chance of being multi-line. Reseeding the rng before two
    // writes therefore replays the same layout choices.
    bool multiline = !minified && chance(75);
    out += is_object ? '{' : '[';
    for (size_t i = 0; i < count; ++i) {
      if (i > 0) out += ',';
      // Two spaces of indentation per nesting level.
      if (multiline) out += "\n" + std::string(2 * (depth + 1), ' ');
      else if (i > 0 && !minified) out += ' ';
      if (is_object) {
        out += "\"" + v.members[i].first + "\": ";
        write(v.members[i].second, depth + 1, minified, out);
      } else {
        write(v.elements[i], depth + 1, minified, out);
      }
    }
    // The closing bracket goes on its own line only when there were members, so empty containers
    // stay "{}" or "[]".
    if (multiline && count > 0) out += "\n" + std::string(2 * depth, ' ');
    out += is_object ? '}' : ']';
  }

  std::string document(const Value& root, bool minified) {
    std::string out;
    write(root, 0, minified, out);
    return out + "\n";
  }
};

TEST(JsonDiff, SameDocumentAsTheFullPipelineOnRandomPairs) {
  // A fixed seed makes the 400 pairs the same on every run.
  Generator gen{std::mt19937(20261213)};
  size_t with_changes = 0;
  for (int round = 0; round < 400; ++round) {
    Value root;
    root.kind = Value::Object;
    // The root is always an object with one to seven members.
    for (size_t n = 1 + gen.pick(7); n > 0; --n) root.members.emplace_back(gen.key(), gen.value(1));
    Value changed = root;
    // Zero to three edits; with zero, both values are identical.
    for (size_t edits = gen.pick(4); edits > 0; --edits) gen.mutate(changed);
    bool minified = gen.chance(10);
    // Half the pairs keep the old layout where nothing changed, so many entities are unchanged.
    uint32_t layout = static_cast<uint32_t>(gen.rng());
    gen.rng.seed(layout);
    std::string old_json = gen.document(root, minified);
    if (gen.chance(50)) gen.rng.seed(layout);
    // The new document is minified only if the old one was, and then 80% of the time.
    std::string new_json = gen.document(changed, minified && gen.chance(80));
    std::string expected = full_pipeline_output(old_json, new_json);
    // ASSERT stops at the first mismatch and prints both documents so the failing pair can be
    // read.
    ASSERT_EQ(json_diff_output(old_json, new_json), expected) << old_json << "\n---\n" << new_json;
    // A round counts as having changes when the output has any "change" key.
    if (expected.find("\"change\"") != std::string::npos) ++with_changes;
  }
  EXPECT_GT(with_changes, 200u);  // the pairs do exercise matching, not only identical documents
}

TEST(JsonDiff, SameDocumentAsTheFullPipelineOnRepeatsAndMoves) {
  struct Case {
    const char* name;
    std::string old_json;
    std::string new_json;
  };
  const Case cases[] = {
      {"repeated key: first position, last value",
       "{\n\"a\": 1,\n\"b\": 2,\n\"a\": {\"x\": 1}\n}\n", "{\n\"a\": {\"x\": 2},\n\"b\": 2\n}\n"},
      {"twins under one parent, one changed",
       "{\"l\": [\n{\"name\": \"n\", \"v\": 1},\n{\"name\": \"n\", \"v\": 1},\n{\"name\": \"n\", \"v\": 2}\n]}\n",
       "{\"l\": [\n{\"name\": \"n\", \"v\": 2},\n{\"name\": \"n\", \"v\": 1},\n{\"name\": \"n\", \"v\": 1}\n]}\n"},
      {"value moved to another parent",
       "{\n\"p\": {\n\"k\": 1\n},\n\"q\": {}\n}\n", "{\n\"p\": {},\n\"q\": {\n\"k\": 1\n}\n}\n"},
      {"renamed key, same value", "{\n\"colour\": \"red\",\n\"size\": 1\n}\n",
       "{\n\"color\": \"red\",\n\"size\": 1\n}\n"},
      {"same text, other escapes", "{\n\"caf\\u00e9\": 1,\n\"a\": 2\n}\n",
       "{\n\"caf\xC3\xA9\": 1,\n\"\\u0061\": 2\n}\n"},
      {"keys not found in the text start on line 1",
       "{\"a\": {\"b\": 1}, \"a\": {\"c\": 2},\n\"d\": 3}\n", "{\"a\": {\"c\": 2},\n\"d\": 3, \"a\": 1}\n"},
      {"minified documents", "{\"alpha\": [1, 2, 3], \"beta\": {\"gamma\": \"a long enough value to pass 80\"}}",
       "{\"alpha\": [1, 3, 2], \"beta\": {\"gamma\": \"a long enough value to pass 80!\"}}"},
      {"identical", "{\n\"a\": [1, 2],\n\"b\": {}\n}\n", "{\n\"a\": [1, 2],\n\"b\": {}\n}\n"},
      {"non-object documents", "[1, 2]", "{\"a\": 1}"},
  };
  for (const Case& c : cases) {
    // Each hand-written case must come out the same both ways, including documents the indexer
    // gives no entities for.
    EXPECT_EQ(json_diff_output(c.old_json, c.new_json), full_pipeline_output(c.old_json, c.new_json))
        << c.name;
  }
}

}  // namespace
