// The text diff engine: minimal edit scripts over tokens (Myers), tokenizers, similarity, hunks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/text.h"

enum class DiffTag { Equal, Delete, Insert, Replace };

// One run of an edit script: `old_len` tokens of the old sequence from `old_index` and
// `new_len` tokens of the new sequence from `new_index`. Equal runs have equal lengths,
// Delete has no new tokens, Insert no old tokens; Replace is a deletion directly followed by
// an insertion. Scripts alternate Equal and changed runs, so no two Equal runs touch.
struct DiffOp {
  DiffTag tag = DiffTag::Equal;
  size_t old_index = 0, old_len = 0;
  size_t new_index = 0, new_len = 0;
};

// Upper bound on the steps one diff may spend searching for a minimal script, one to two
// seconds of work. Real entity texts stay below it (a 20,000-line array of digits redrawn
// throughout needs about half of it; a 5,000-line function rewritten, a few milliseconds).
// Degenerate input can exceed it, such as hundreds of thousands of lines drawn from a handful of
// distinct ones: the stretches not yet searched are then reported as deleted and inserted
// whole, which is still a valid script but no longer a minimal one.
constexpr uint64_t kMaxDiffWork = uint64_t{1} << 29;

// A Unicode scalar value of UTF-8 text and its length in bytes. An invalid byte is a token of
// its own, with value 0x110000 + the byte, so it never equals a real scalar.
struct Scalar {
  uint32_t value = 0;
  size_t length = 1;
};
constexpr uint32_t kInvalidByteBase = 0x110000;
Scalar scalar_at(std::string_view text, size_t pos);

// Tokenizers; the tokens are views into `text` and concatenate back to it.
std::vector<std::string_view> split_chars(std::string_view text);
// Maximal runs of Unicode whitespace and maximal runs of anything else.
std::vector<std::string_view> split_words(std::string_view text);
// Cut after every "\r\n", "\n" or lone "\r"; each line keeps its terminator.
std::vector<std::string_view> split_lines(std::string_view text);

// A minimal edit script (fewest deleted plus inserted tokens) turning `old_ids` into `new_ids`.
// Where several minimal scripts exist the choice is fixed by the search (first the common
// prefix and suffix, then the middle snake of the linear-space search), and in every changed
// stretch the deletions come before the insertions.
std::vector<DiffOp> diff_ids(std::span<const uint32_t> old_ids, std::span<const uint32_t> new_ids,
                             uint64_t max_work = kMaxDiffWork);
// The same over tokens compared by content.
std::vector<DiffOp> diff_tokens(std::span<const std::string_view> old_tokens,
                                std::span<const std::string_view> new_tokens,
                                uint64_t max_work = kMaxDiffWork);

// The matcher scores every pair of unmatched names, so one pair may cost far less than a
// whole-entity diff: names of up to a thousand characters or so stay exact under this bound.
constexpr uint64_t kMaxRatioWork = uint64_t{1} << 23;

// 2 × (characters in equal runs of a minimal character script) ÷ (characters of both texts),
// in single precision. Two empty texts are identical, so their ratio is 1.
float char_similarity_ratio(std::string_view old_text, std::string_view new_text);

// Splits a script into hunks with `context` equal tokens around every change: a leading and a
// trailing equal run keep only the `context` tokens next to the change, and an equal run longer
// than 2 × `context` ends one hunk and starts the next.
std::vector<std::vector<DiffOp>> group_hunks(const std::vector<DiffOp>& ops, size_t context);

// Bound on the search for the changed lines of two whole files, per line of both: enough for
// every real pair of versions, while lines drawn from a handful of distinct ones cannot make
// the search cost more than the parse it is meant to save. Past it, changes are coarser but
// still exact.
constexpr uint64_t kLineStretchWorkPerLine = 64;

// The stretches of changed lines between two versions of a text, in bytes, as a line diff
// finds them.
std::vector<TextChange> changed_line_stretches(std::string_view old_text, std::string_view new_text);
