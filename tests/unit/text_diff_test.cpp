// The text diff engine: tokenizers, minimal scripts, the similarity ratio and hunk grouping.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "analysis/text_diff.h"

namespace {

using Tokens = std::vector<std::string_view>;

// Checks that `ops` is a well-formed script from `old_ids` to `new_ids` and returns the number
// of deleted plus inserted tokens, or -1 when it is not.
long script_cost(const std::vector<DiffOp>& ops, const std::vector<uint32_t>& old_ids,
                 const std::vector<uint32_t>& new_ids) {
  // Each op must start exactly where the previous one ended in both sequences, equal and changed
  // ops must alternate, and together the ops must cover both inputs to the end. Equal runs are
  // checked token by token, so a script that matches different tokens fails.
  size_t old_pos = 0, new_pos = 0;
  long cost = 0;
  for (size_t i = 0; i < ops.size(); ++i) {
    const DiffOp& op = ops[i];
    if (op.old_index != old_pos || op.new_index != new_pos) return -1;
    // Comparing the two equality flags rejects two equal ops in a row and two changed ops in a
    // row, so a deletion next to an insertion has to come as one Replace.
    if (i > 0 && (op.tag == DiffTag::Equal) == (ops[i - 1].tag == DiffTag::Equal)) return -1;
    switch (op.tag) {
      case DiffTag::Equal:
        if (op.old_len == 0 || op.old_len != op.new_len) return -1;
        for (size_t t = 0; t < op.old_len; ++t) {
          if (old_ids[op.old_index + t] != new_ids[op.new_index + t]) return -1;
        }
        break;
      case DiffTag::Delete:
        if (op.old_len == 0 || op.new_len != 0) return -1;
        break;
      case DiffTag::Insert:
        if (op.old_len != 0 || op.new_len == 0) return -1;
        break;
      case DiffTag::Replace:
        if (op.old_len == 0 || op.new_len == 0) return -1;
        break;
    }
    // A Replace counts both of its sides, since the reference distance has no substitution:
    // replacing 2 old tokens by 2 new ones costs 4.
    if (op.tag != DiffTag::Equal) cost += static_cast<long>(op.old_len + op.new_len);
    old_pos += op.old_len;
    new_pos += op.new_len;
  }
  if (old_pos != old_ids.size() || new_pos != new_ids.size()) return -1;
  return cost;
}

// Insert/delete edit distance by the textbook quadratic table.
long reference_distance(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  // table[i][j] is the distance between the first i tokens of a and the first j of b; the first
  // row and column cost i + j. A mismatch costs one deletion or one insertion, so "ab" to "ba"
  // costs 2.
  std::vector<std::vector<long>> table(a.size() + 1, std::vector<long>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) {
    for (size_t j = 0; j <= b.size(); ++j) {
      if (i == 0 || j == 0) {
        table[i][j] = static_cast<long>(i + j);
      } else if (a[i - 1] == b[j - 1]) {
        table[i][j] = table[i - 1][j - 1];
      } else {
        table[i][j] = 1 + std::min(table[i - 1][j], table[i][j - 1]);
      }
    }
  }
  return table[a.size()][b.size()];
}

std::vector<uint32_t> random_ids(std::mt19937& rng, size_t max_len, uint32_t alphabet) {
  // The length is uniform in [0, max_len], so empty sequences occur. alphabet must be at least 1,
  // or alphabet - 1 wraps around.
  std::vector<uint32_t> ids(std::uniform_int_distribution<size_t>(0, max_len)(rng));
  for (uint32_t& id : ids) id = std::uniform_int_distribution<uint32_t>(0, alphabet - 1)(rng);
  return ids;
}

// A copy of `ids` with a few random edits, so that long common stretches occur.
std::vector<uint32_t> mutate(std::mt19937& rng, std::vector<uint32_t> ids, uint32_t alphabet) {
  // Zero to six edits; the position may equal the size, which always gives an insertion at the
  // end.
  int edits = std::uniform_int_distribution<int>(0, 6)(rng);
  for (int e = 0; e < edits; ++e) {
    size_t at = std::uniform_int_distribution<size_t>(0, ids.size())(rng);
    uint32_t id = std::uniform_int_distribution<uint32_t>(0, alphabet - 1)(rng);
    if (!ids.empty() && at < ids.size() && rng() % 2 == 0) {
      ids.erase(ids.begin() + static_cast<ptrdiff_t>(at));
    } else {
      ids.insert(ids.begin() + static_cast<ptrdiff_t>(at), id);
    }
  }
  return ids;
}

TEST(Tokenizers, CutPoints) {
  struct Case {
    const char* name;
    Tokens (*split)(std::string_view);
    std::string text;
    Tokens expected;
  };
  const Case cases[] = {
      {"chars: multi-byte scalars", split_chars, "a\xC3\xA9\xE2\x8B\xAF", {"a", "\xC3\xA9", "\xE2\x8B\xAF"}},
      {"chars: invalid bytes one each", split_chars, "\xFF\xC3x", {"\xFF", "\xC3", "x"}},
      {"words: runs of space and non-space", split_words, "  a bc\t\n d ", {"  ", "a", " ", "bc", "\t\n ", "d", " "}},
      {"words: no-break space is whitespace", split_words, "a\xC2\xA0" "b", {"a", "\xC2\xA0", "b"}},
      {"words: empty text", split_words, "", {}},
      {"lines: all terminators kept", split_lines, "a\r\nb\nc\rd", {"a\r\n", "b\n", "c\r", "d"}},
      {"lines: final terminator starts nothing", split_lines, "a\n", {"a\n"}},
      {"lines: blank lines", split_lines, "\n\r\n\r", {"\n", "\r\n", "\r"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.split(c.text), c.expected) << c.name;
  }
}

TEST(DiffIds, MinimalOnRandomInputs) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 3000; ++round) {
    // Alphabets of one to six ids force many repeated tokens and ties. Every third round b is
    // unrelated to a; the others are an edited copy of a.
    uint32_t alphabet = 1 + round % 6;
    std::vector<uint32_t> a = random_ids(rng, 14, alphabet);
    std::vector<uint32_t> b = round % 3 == 0 ? random_ids(rng, 14, alphabet) : mutate(rng, a, alphabet);
    // script_cost returns -1 for a malformed script, which never equals the non-negative
    // reference, so a bad script and a non-minimal one fail alike.
    long cost = script_cost(diff_ids(a, b), a, b);
    ASSERT_EQ(cost, reference_distance(a, b)) << "round " << round;
  }
}

TEST(DiffIds, LargerInputsStayMinimal) {
  std::mt19937 rng(777);
  for (int round = 0; round < 20; ++round) {
    // Sparse ids exercise the unfiltered search as well.
    uint32_t alphabet = round % 2 == 0 ? 8 : 5000;
    std::vector<uint32_t> a = random_ids(rng, 300, alphabet);
    std::vector<uint32_t> b = mutate(rng, random_ids(rng, 300, alphabet), alphabet);
    if (round % 4 == 1) {
      // The ids of a lie below at most 5,000, so after this shift no id is shared and the whole
      // script must be changes.
      for (uint32_t& id : b) id += 0x10000000;  // nothing in common
    }
    ASSERT_EQ(script_cost(diff_ids(a, b), a, b), reference_distance(a, b)) << "round " << round;
  }
}

TEST(DiffIds, ExhaustedAllowanceStillGivesValidScript) {
  std::mt19937 rng(99);
  std::vector<uint32_t> a = random_ids(rng, 2000, 3);
  std::vector<uint32_t> b = random_ids(rng, 2000, 3);
  // With the limit of 100 passed to diff_ids, the script may cost more than the minimal one, but
  // it must be well formed and never cost less than the unlimited script.
  std::vector<DiffOp> limited = diff_ids(a, b, 100);
  long limited_cost = script_cost(limited, a, b);
  EXPECT_GE(limited_cost, 0);
  EXPECT_GE(limited_cost, script_cost(diff_ids(a, b), a, b));
}

TEST(DiffTokens, ChangedStretchesDeleteBeforeInsert) {
  Tokens old_tokens = {"a", "b", "c", "d"};
  Tokens new_tokens = {"a", "x", "y", "d", "e"};
  // "b c" against "x y" becomes a single Replace of 2 by 2 between the equal "a" and "d", and the
  // added "e" is an Insert at new index 4.
  std::vector<DiffOp> ops = diff_tokens(old_tokens, new_tokens);
  ASSERT_EQ(ops.size(), 4u);
  EXPECT_EQ(ops[0].tag, DiffTag::Equal);
  EXPECT_EQ(ops[1].tag, DiffTag::Replace);
  EXPECT_EQ(ops[1].old_len, 2u);
  EXPECT_EQ(ops[1].new_len, 2u);
  EXPECT_EQ(ops[2].tag, DiffTag::Equal);
  EXPECT_EQ(ops[3].tag, DiffTag::Insert);
  EXPECT_EQ(ops[3].new_index, 4u);

  // Empty inputs give no ops at all, and a change with only deletions gives one Delete.
  EXPECT_TRUE(diff_tokens(Tokens{}, Tokens{}).empty());
  std::vector<DiffOp> removed = diff_tokens(Tokens{"a"}, Tokens{});
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].tag, DiffTag::Delete);
}

TEST(CharSimilarityRatio, Values) {
  struct Case {
    const char* name;
    std::string old_text, new_text;
    float expected;
  };
  // The ratio is 2 × equal characters / (old characters + new characters), and two empty texts
  // give 1. For "load_config" and "read_config" the equal characters are "ad_config", 9 of 22.
  // Each expectation is computed in float the same way, so an exact comparison holds.
  const Case cases[] = {
      {"two empty texts", "", "", 1.0f},
      {"one empty text", "abc", "", 0.0f},
      {"equal", "load", "load", 1.0f},
      {"nothing in common", "a", "b", 0.0f},
      {"load_config / read_config", "load_config", "read_config", 2.0f * 9 / 22},
      {"exactly 0.6", "abc", "abcdefg", 2.0f * 3 / 10},
      {"counted in characters", "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9s", 2.0f * 3 / 7},
      {"invalid bytes are characters", "a\xFF", "a\xFE", 2.0f * 1 / 4},
      {"transposition", "ab", "ba", 2.0f * 1 / 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(char_similarity_ratio(c.old_text, c.new_text), c.expected) << c.name;
  }
  // The matcher keeps names whose ratio reaches 0.6, compared in double precision.
  EXPECT_GE(static_cast<double>(char_similarity_ratio("abc", "abcdefg")), 0.6);
}

TEST(CharSimilarityRatio, AgreesWithTheCharacterScript) {
  std::mt19937 rng(4242);
  const char* pieces[] = {"a", "b", "_", "\xC3\xA9", "x", "\xE2\x8B\xAF"};
  for (int round = 0; round < 500; ++round) {
    std::string old_text, new_text;
    // Long enough now and then to leave the stack buffers and the greedy search.
    size_t max_len = round % 10 == 0 ? 300 : 12;
    // Lengths are counted in pieces, not bytes, and some pieces span several bytes, so the
    // character and byte counts differ.
    for (size_t i = rng() % max_len; i > 0; --i) old_text += pieces[rng() % 6];
    for (size_t i = rng() % max_len; i > 0; --i) new_text += pieces[rng() % 6];
    Tokens old_chars = split_chars(old_text), new_chars = split_chars(new_text);
    size_t equal = 0;
    for (const DiffOp& op : diff_tokens(old_chars, new_chars)) {
      if (op.tag == DiffTag::Equal) equal += op.old_len;
    }
    size_t total = old_chars.size() + new_chars.size();
    // The expectation repeats the ratio's float arithmetic over the character script, so any
    // difference in script or rounding fails the exact comparison.
    float expected = total == 0 ? 1.0f : 2.0f * static_cast<float>(equal) / static_cast<float>(total);
    ASSERT_EQ(char_similarity_ratio(old_text, new_text), expected) << old_text << " / " << new_text;
  }
}

// Hunks of a script over single-letter lines, written as one string per hunk: the letters of
// old indices for context and deletions ("=a", "-b") and of new indices for insertions ("+c").
std::vector<std::string> hunk_shapes(const std::string& old_text, const std::string& new_text,
                                     size_t context) {
  // Every letter is one byte, so token indices from split_chars are also byte indices into the
  // texts. A Replace writes its old letters with "-" first, then its new letters with "+".
  Tokens old_tokens = split_chars(old_text), new_tokens = split_chars(new_text);
  std::vector<std::string> shapes;
  for (const std::vector<DiffOp>& hunk : group_hunks(diff_tokens(old_tokens, new_tokens), context)) {
    std::string shape;
    for (const DiffOp& op : hunk) {
      for (size_t t = 0; t < op.old_len; ++t) {
        shape += op.tag == DiffTag::Equal ? "=" : "-";
        shape += old_text[op.old_index + t];
      }
      if (op.tag == DiffTag::Equal) continue;
      for (size_t t = 0; t < op.new_len; ++t) shape += "+" + std::string(1, new_text[op.new_index + t]);
    }
    shapes.push_back(shape);
  }
  return shapes;
}

TEST(GroupHunks, ContextAndSplitting) {
  struct Case {
    const char* name;
    std::string old_text, new_text;
    size_t context;
    std::vector<std::string> expected;
  };
  // Up to n equal lines are kept on each side of a change; a run of at most 2n equal lines between
  // two changes joins them into one hunk, and a longer run splits them. With n = 3, the six equal
  // letters b to g stay together, while seven split into "=b=c=d" and "=f=g=h", dropping e.
  // Context 0 keeps only the changes, and SIZE_MAX keeps every line.
  const Case cases[] = {
      {"equal texts give no hunk", "abcdef", "abcdef", 3, {}},
      {"leading and trailing context cut to n", "abcdefghij", "abcdeXghij", 3,
       {"=c=d=e-f+X=g=h=i"}},
      {"changes 10 equal lines apart split", "aBcdefghijklMn", "aXcdefghijklYn", 3,
       {"=a-B+X=c=d=e", "=j=k=l-M+Y=n"}},
      {"changes 6 equal lines apart stay together", "aBcdefghIj", "aXcdefghYj", 3,
       {"=a-B+X=c=d=e=f=g=h-I+Y=j"}},
      {"2n equal lines stay together", "Abcdefgh", "Xbcdefgy", 3,
       {"-A+X=b=c=d=e=f=g-h+y"}},
      {"2n + 1 equal lines split", "Abcdefghi", "Xbcdefghy", 3,
       {"-A+X=b=c=d", "=f=g=h-i+y"}},
      {"no context", "aBcDe", "aXcYe", 0, {"-B+X", "-D+Y"}},
      {"pure insertion at the end", "abcdef", "abcdefg", 2, {"=e=f+g"}},
      {"unbounded context keeps everything", "aBcdefghijklMn", "aXcdefghijklYn", SIZE_MAX,
       {"=a-B+X=c=d=e=f=g=h=i=j=k=l-M+Y=n"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hunk_shapes(c.old_text, c.new_text, c.context), c.expected) << c.name;
  }
}

}  // namespace
