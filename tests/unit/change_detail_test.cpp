// Change details: line pairing, the word-diff window, classification and truncation.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/change_detail.h"

namespace {

// Tests the change-detail analysis through its public calls: details_of turns lists of removed and
// added lines into a diff and keeps only each detail's text and kind, and value and renamed build
// the expected text as the old side, the kArrow separator, then the new side. Line pairing is
// checked twice: against hand-picked cases, and against naive_pairs, a direct reading of the
// pairing rule, on random input. A timing bound covers a large input. Truncation and the
// identifier character classes each get a case table of their own.
const std::string kArrow = " \xE2\x86\x92 ";

// Only text and kind are compared; the defaulted == lets EXPECT_EQ compare whole vectors of these.
struct Expected {
  std::string text;
  ChangeDetailKind kind;
  bool operator==(const Expected&) const = default;
};

// gtest prints values with this when an EXPECT_EQ fails; kind is shown as its integer value.
std::ostream& operator<<(std::ostream& out, const Expected& e) {
  return out << "{" << e.text << ", " << static_cast<int>(e.kind) << "}";
}

// Every removed line goes before the single context line and every added line after it, so each
// case is one run of removals followed by one run of additions.
std::vector<Expected> details_of(const std::vector<std::string>& removed,
                                 const std::vector<std::string>& added) {
  std::vector<DiffLine> lines;
  for (const std::string& text : removed) lines.push_back({DiffLineKind::Removed, text});
  lines.push_back({DiffLineKind::Context, "unchanged"});
  for (const std::string& text : added) lines.push_back({DiffLineKind::Added, text});
  std::vector<Expected> out;
  // Any other fields of ChangeDetail are dropped here, so the cases below say nothing about them.
  for (const ChangeDetail& detail : extract_change_details(lines)) out.push_back({detail.text, detail.kind});
  return out;
}

Expected value(const std::string& old_side, const std::string& new_side) {
  return {old_side + kArrow + new_side, ChangeDetailKind::ValueChanged};
}
Expected renamed(const std::string& old_side, const std::string& new_side) {
  return {old_side + kArrow + new_side, ChangeDetailKind::IdentifierRenamed};
}

// Table-driven: each case's name is streamed into the failure message, so a failing row names
// itself.
TEST(ExtractChangeDetails, Cases) {
  struct Case {
    const char* name;
    std::vector<std::string> removed, added;
    std::vector<Expected> expected;
  };
  // Each side is 106 characters, over the 80-character cut, so the expected details are the first
  // 80 characters plus "...".
  const std::string long_old = "x = \"" + std::string(100, 'a') + "\"";
  const std::string long_new = "x = \"" + std::string(100, 'b') + "\"";
  const Case cases[] = {
      {"changed constant: the window reaches back to the name",
       {"    timeout = 30"}, {"    timeout = 60"}, {value("timeout = 30", "timeout = 60")}},
      {"renamed call is a value change: the window holds '='",
       {"result = compute(x)"}, {"result = calculate(x)"},
       {value("result = compute(x)", "result = calculate(x)")}},
      {"one-word rename paired by positions", {"count"}, {"counter"}, {renamed("count", "counter")}},
      {"dots are identifier characters", {"cfg.port"}, {"cfg.host"}, {renamed("cfg.port", "cfg.host")}},
      {"one-word lines with nothing at equal positions do not pair", {"total"}, {"sum"}, {}},
      {"changed comments say nothing", {"// retry three times"}, {"// retry five times"}, {}},
      {"comment marks without text", {"#"}, {"*"}, {}},
      {"a comment on one side only still counts", {"# x = 1"}, {"x = 1"}, {value("# x = 1", "x = 1")}},
      {"leading and trailing whitespace only", {"  x = 1"}, {"x = 1\t"}, {}},
      {"no similar added line", {"alpha beta gamma delta"}, {"one two three four"}, {}},
      {"long sides are cut to 80 characters",
       {long_old}, {long_new},
       {value(long_old.substr(0, 80) + "...", long_new.substr(0, 80) + "...")}},
      {"far-apart changes give one detail each, 5 tokens of context around",
       {"a b c d e f g h i j k l"}, {"A b c d e f g h i j k L"},
       {value("a b c", "A b c"), value("j k l", "j k L")}},
      {"numbers are values even though digits are identifier characters",
       {"1.5"}, {"2.5"}, {value("1.5", "2.5")}},
      {"exponents and special words are numbers", {"1e5"}, {"1e6"}, {value("1e5", "1e6")}},
      {"nan in any case", {"nan"}, {"naN"}, {value("nan", "naN")}},
      {"an incomplete exponent is not a number", {"1e"}, {"1f"}, {renamed("1e", "1f")}},
      {"hexadecimal is not a number", {"0x10"}, {"0x11"}, {renamed("0x10", "0x11")}},
      {"quoted sides", {"'a'"}, {"'b'"}, {value("'a'", "'b'")}},
      {"letters of other scripts", {"caf\xC3\xA9"}, {"cafe"}, {renamed("caf\xC3\xA9", "cafe")}},
      {"pairs in removed-line order",
       {"port = 1", "host = a"}, {"host = b", "port = 2"},
       {value("port = 1", "port = 2"), value("host = a", "host = b")}},
  };
  // The loop keeps going after a failure, so one run reports every failing case.
  for (const Case& c : cases) {
    EXPECT_EQ(details_of(c.removed, c.added), c.expected) << c.name;
  }
}

// Worked scores under the rule that naive_pairs spells out: "a a a b" against "a c d e" shares 3
// of 4 words, 0.75; "a b" against "a b c d e" shares 2 of 5, 0.4, too low; "count" against
// "counter" matches 5 of 7 positions.
TEST(PairSimilarLines, Cases) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* name;
    std::vector<std::string> removed, added;
    Pairs expected;
  };
  const Case cases[] = {
      {"first removed line takes the shared best; the next falls back",
       {"x = 1", "x = 2"}, {"x = 1", "y = 2"}, {{"x = 1", "x = 1"}, {"x = 2", "y = 2"}}},
      {"a later line needs a strictly higher score",
       {"a b c d"}, {"a b x y", "a b z w", "a b c w"}, {{"a b c d", "a b c w"}}},
      {"equal scores: the first free line wins", {"a b c d"}, {"a b x y", "a b z w"},
       {{"a b c d", "a b x y"}}},
      {"score exactly 0.5 pairs", {"a b"}, {"a c"}, {{"a b", "a c"}}},
      {"below 0.5 does not", {"a b c"}, {"a x y"}, {}},
      {"repeated words each count", {"a a a b"}, {"a c d e"}, {{"a a a b", "a c d e"}}},
      {"larger word count divides", {"a b"}, {"a b c d e"}, {}},
      {"two blank lines pair", {""}, {"   "}, {{"", "   "}}},
      {"a blank line pairs with no words", {""}, {"x"}, {}},
      {"no words pair with a blank line", {"x"}, {""}, {}},
      {"one word: 5 of 7 positions", {"count"}, {"counter"}, {{"count", "counter"}}},
      {"one word: divided by the byte length", {"\xC3\xA9\xC3\xA9"}, {"\xC3\xA9" "a"}, {}},
      {"a paired line is no longer free", {"a b", "a b"}, {"a b"}, {{"a b", "a b"}}},
  };
  // Pairs are compared in order, so the case table also checks that pairs come out in removed-line
  // order.
  for (const Case& c : cases) {
    EXPECT_EQ(pair_similar_lines(c.removed, c.added), c.expected) << c.name;
  }
}

// The pairing rule read literally: score every free added line, keep the first best.
std::vector<std::pair<std::string, std::string>> naive_pairs(const std::vector<std::string>& removed,
                                                             const std::vector<std::string>& added) {
  // Stream extraction splits on runs of whitespace, so leading, trailing and doubled spaces never
  // make empty words.
  auto words = [](const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string word; in >> word;) out.push_back(word);
    return out;
  };
  // An added line used by one removed line is taken and is never scored again for later ones.
  std::vector<bool> taken(added.size(), false);
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const std::string& r : removed) {
    std::vector<std::string> rw = words(r);
    double best_score = 0;
    int best = -1;
    for (size_t a = 0; a < added.size(); ++a) {
      if (taken[a]) continue;
      std::vector<std::string> aw = words(added[a]);
      double score;
      // Two blank lines score 1; a blank line against one with words scores 0.
      if (rw.empty() || aw.empty()) {
        score = rw.empty() && aw.empty() ? 1.0 : 0.0;
      } else {
        size_t shared = 0;
        // Each removed word found anywhere among the added words counts once per occurrence, so
        // repeated removed words all add to the score.
        for (const std::string& w : rw) shared += std::find(aw.begin(), aw.end(), w) != aw.end();
        // Dividing by the larger word count keeps a short line from scoring high against a long
        // one.
        score = static_cast<double>(shared) / static_cast<double>(std::max(rw.size(), aw.size()));
        // The positional fallback applies only when two single words share nothing. It compares
        // bytes at equal positions over the longer byte length.
        if (score == 0 && rw.size() == 1 && aw.size() == 1) {
          size_t equal = 0;
          for (size_t i = 0; i < std::min(rw[0].size(), aw[0].size()); ++i) equal += rw[0][i] == aw[0][i];
          score = static_cast<double>(equal) / static_cast<double>(std::max(rw[0].size(), aw[0].size()));
        }
      }
      // The 0.5 threshold is inclusive. Strict > keeps the first free line among equal scores.
      if (score >= 0.5 && (best < 0 || score > best_score)) best = static_cast<int>(a), best_score = score;
    }
    if (best >= 0) {
      taken[static_cast<size_t>(best)] = true;
      pairs.emplace_back(r, added[static_cast<size_t>(best)]);
    }
  }
  return pairs;
}

// Any difference from naive_pairs on random lists fails the test and names the round.
TEST(PairSimilarLines, SkippingHopelessLinesKeepsTheResult) {
  // A fixed seed makes every round reproducible, so a reported round number can be rerun.
  std::mt19937 rng(2024);
  const char* vocabulary[] = {"a", "b", "c", "ab", "ba", "=", "x"};
  auto random_line = [&] {
    std::string line;
    // Zero to five words; about one separator in three is a double space, which exercises
    // whitespace splitting.
    for (size_t i = rng() % 6; i > 0; --i) line += std::string(vocabulary[rng() % 7]) + (rng() % 3 ? " " : "  ");
    return line;
  };
  for (int round = 0; round < 400; ++round) {
    // Zero to seven lines per side, so empty lists on either side occur too.
    std::vector<std::string> removed(rng() % 8), added(rng() % 8);
    for (std::string& line : removed) line = random_line();
    for (std::string& line : added) line = random_line();
    ASSERT_EQ(pair_similar_lines(removed, added), naive_pairs(removed, added)) << "round " << round;
  }
  // Longer lists with repeated lines, lone words of near lengths (paired by equal positions)
  // and blank lines: the indexed search takes exactly the naive pairs.
  const char* lone_words[] = {"abc", "abd", "xbc", "ab", "abcd", "abcdef", "},", "],", "}", ""};
  auto mixed_line = [&] {
    // One line in three is a lone word, sometimes with a trailing space. The empty entry gives
    // blank lines.
    if (rng() % 3 == 0) return std::string(lone_words[rng() % 10]) + (rng() % 2 ? "" : " ");
    return random_line();
  };
  for (int round = 0; round < 300; ++round) {
    // Up to 39 lines per side makes repeated lines and contested best partners common.
    std::vector<std::string> removed(rng() % 40), added(rng() % 40);
    for (std::string& line : removed) line = mixed_line();
    for (std::string& line : added) line = mixed_line();
    ASSERT_EQ(pair_similar_lines(removed, added), naive_pairs(removed, added)) << "round " << round;
  }
}

// Tens of thousands of changed lines, most of them repeated: each removed line finds its
// partner without scoring every free line.
TEST(PairSimilarLines, ManyRepeatedLinesPairInLinearTime) {
  // Every fourth line is the same on both sides. The rest come from 97 removed and 89 added
  // variants, so most lines repeat many times.
  std::vector<std::string> removed, added;
  for (int i = 0; i < 40000; ++i) {
    removed.push_back(i % 4 == 0 ? "}," : "\"version\": \"1." + std::to_string(i % 97) + ".0\",");
    added.push_back(i % 4 == 0 ? "}," : "\"version\": \"2." + std::to_string(i % 89) + ".0\",");
  }
  auto start = std::chrono::steady_clock::now();
  std::vector<std::pair<std::string, std::string>> pairs = pair_similar_lines(removed, added);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Every removed line must find a partner, none left unpaired.
  EXPECT_EQ(pairs.size(), removed.size());
  // The bound is loose on purpose: scoring every free line for each of 40000 removed lines would
  // take far longer than this.
  EXPECT_LT(seconds, 2.0);
}

// The limit counts characters, not bytes: 81 three-byte characters are cut to 80, which is 240
// bytes plus "...", 243 in all.
TEST(TruncateStr, CountsCharacters) {
  std::string eighty(80, 'x');
  // A string of exactly the limit is returned as is; one character more is cut and marked.
  EXPECT_EQ(truncate_str(eighty, 80), eighty);
  EXPECT_EQ(truncate_str(eighty + "y", 80), eighty + "...");
  std::string wide;
  for (int i = 0; i < 81; ++i) wide += "\xE2\x86\x92";
  std::string cut = truncate_str(wide, 80);
  EXPECT_EQ(cut.size(), 80u * 3 + 3);
  EXPECT_EQ(cut.substr(cut.size() - 3), "...");
  EXPECT_EQ(truncate_str("", 80), "");
}

// Every non-empty character must be a letter, a digit, '_' or '.'; a single character of any other
// kind, or an invalid byte, makes the whole text false.
TEST(IsIdentifier, Characters) {
  struct Case {
    const char* name;
    std::string text;
    bool expected;
  };
  const Case cases[] = {
      {"ascii name", "load_config", true},
      {"dotted path", "cfg.port", true},
      {"digits only", "123", true},
      {"empty", "", false},
      {"space", "a b", false},
      {"punctuation", "f(x)", false},
      {"hyphen", "a-b", false},
      {"accented latin", "caf\xC3\xA9", true},
      {"greek", "\xCE\xB1\xCE\xB2", true},
      {"cjk", "\xE5\x90\x8D\xE5\x89\x8D", true},
      {"arabic-indic digits", "\xD9\xA1\xD9\xA2", true},
      {"no-break space", "a\xC2\xA0" "b", false},
      {"arrow symbol", "a\xE2\x86\x92" "b", false},
      {"ellipsis punctuation", "a\xE2\x80\xA6", false},
      {"cjk full stop", "\xE5\x90\x8D\xE3\x80\x82", false},
      {"emoji", "\xF0\x9F\x98\x80", false},
      {"invalid byte", "a\xFF", false},
      // Letters and digits are Unicode's alphabetic and numeric characters, marks and
      // symbols of every script excluded.
      {"devanagari vowel sign is alphabetic", "\xE0\xA4\xA8\xE0\xA5\x87", true},
      {"devanagari virama is a mark", "\xE0\xA4\xA8\xE0\xA5\x8D", false},
      {"thai tone mark", "\xE0\xB8\x81\xE0\xB9\x88", false},
      {"combining acute accent", "e\xCC\x81", false},
      {"tibetan punctuation", "\xE0\xBC\x84", false},
      {"letterlike symbol", "\xE2\x84\x80", false},
      {"double-struck capital letter", "\xE2\x84\x82", true},
      {"superscript digit", "x\xC2\xB2", true},
      {"circled digit", "\xE2\x91\xA0", true},
      {"circled letter", "\xE2\x92\xB6", true},
      {"modifier letter among punctuation", "\xE2\xB8\xAF", true},
      {"unassigned code point", "\xCD\xB8", false},
      {"deseret letter", "\xF0\x90\x90\x80", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_identifier(c.text), c.expected) << c.name;
  }
}

}  // namespace
