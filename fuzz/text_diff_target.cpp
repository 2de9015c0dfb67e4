// Fuzz target: the text diff engine and the inline diff on two texts cut from one input (at
// its first NUL byte, or in the middle), with the edit-script invariants.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/change_detail.h"
#include "analysis/inline_diff.h"
#include "analysis/text_diff.h"
#include "check.h"

namespace {

// A script covers both sequences in order, and Equal runs hold equal tokens.
void require_valid_script(const std::vector<DiffOp>& ops, const std::vector<std::string_view>& old_tokens,
                          const std::vector<std::string_view>& new_tokens) {
  // Each op must begin exactly where the previous op ended on both sides.
  size_t old_at = 0, new_at = 0;
  for (const DiffOp& op : ops) {
    fuzz::require(op.old_index == old_at && op.new_index == new_at, "script runs are contiguous");
    if (op.tag == DiffTag::Equal) {
      fuzz::require(op.old_len == op.new_len, "equal run has equal lengths");
      // Tokens are compared by content, so an Equal run over repeated tokens passes as long as
      // each pair matches.
      for (size_t i = 0; i < op.old_len; ++i) {
        fuzz::require(old_tokens[op.old_index + i] == new_tokens[op.new_index + i],
                      "equal run holds equal tokens");
      }
    }
    if (op.tag == DiffTag::Delete) fuzz::require(op.new_len == 0, "delete inserts nothing");
    if (op.tag == DiffTag::Insert) fuzz::require(op.old_len == 0, "insert deletes nothing");
    // Every tag advances both positions by its lengths, so Replace runs count on both sides.
    old_at += op.old_len;
    new_at += op.new_len;
  }
  // The ops together must consume every token of each side, with nothing left over.
  fuzz::require(old_at == old_tokens.size() && new_at == new_tokens.size(), "script covers both sides");
}

std::string join(const std::vector<std::string_view>& tokens) {
  std::string text;
  for (std::string_view token : tokens) text += token;
  return text;
}

// Checks that the splitter loses no bytes, then diffs the token lists, validates the script and
// groups it into hunks with 3 context tokens.
void diff_with(std::vector<std::string_view> (*split)(std::string_view), std::string_view old_text,
               std::string_view new_text) {
  std::vector<std::string_view> old_tokens = split(old_text), new_tokens = split(new_text);
  fuzz::require(join(old_tokens) == old_text, "tokens concatenate back to the text");
  std::vector<DiffOp> ops = diff_tokens(old_tokens, new_tokens);
  require_valid_script(ops, old_tokens, new_tokens);
  for (const auto& hunk : group_hunks(ops, 3)) fuzz::require(!hunk.empty(), "hunks are not empty");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // The NUL byte itself goes to neither side. Without one, a 7-byte input gives old the first 3
  // bytes and new the last 4.
  size_t cut = input.find('\0');
  std::string_view old_text = cut == std::string_view::npos ? input.substr(0, size / 2) : input.substr(0, cut);
  std::string_view new_text = cut == std::string_view::npos ? input.substr(size / 2) : input.substr(cut + 1);

  diff_with(split_lines, old_text, new_text);
  diff_with(split_words, old_text, new_text);
  // Character scripts are quadratic in the worst case; the matcher only asks for short names.
  if (size <= 4096) diff_with(split_chars, old_text, new_text);
  // Only the first 2048 bytes of each side are compared, keeping the ratio cheap on large inputs.
  float ratio = char_similarity_ratio(old_text.substr(0, 2048), new_text.substr(0, 2048));
  fuzz::require(ratio >= 0.0f && ratio <= 1.0f, "similarity lies in [0, 1]");

  // Identical texts must produce an empty optional, not an empty list.
  fuzz::require(!compute_inline_diff(old_text, old_text), "identical texts give no inline diff");
  auto lines = compute_inline_diff(old_text, new_text);
  if (lines) {
    // The second run is compared only by line count.
    auto again = compute_inline_diff(old_text, new_text);
    fuzz::require(again && again->size() == lines->size(), "same inline diff on a second run");
    // Only run for crashes; the details are discarded.
    extract_change_details(*lines);
  }
  // The hunked variant is run for crashes only; its result is not checked.
  compute_inline_diff_hunked(old_text, new_text, 3);
  return 0;
}
