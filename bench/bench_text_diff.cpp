// Timings of the diff engine on large entities: inline diffs, change details, name ratios.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "analysis/change_detail.h"
#include "analysis/inline_diff.h"
#include "analysis/text_diff.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs the three steps an entity diff goes through and prints what each cost.
void measure_entity(const char* name, const std::string& old_text, const std::string& new_text) {
  Clock::time_point start = Clock::now();
  std::optional<std::vector<DiffLine>> plain = compute_inline_diff(old_text, new_text);
  double plain_time = seconds_since(start);

  start = Clock::now();
  std::vector<ChangeDetail> details = plain ? extract_change_details(*plain) : std::vector<ChangeDetail>{};
  double detail_time = seconds_since(start);

  start = Clock::now();
  std::optional<std::vector<DiffLine>> hunked = compute_inline_diff_hunked(old_text, new_text, 3);
  double hunked_time = seconds_since(start);

  std::printf("%-44s inline %7.3f s (%zu lines)  details %7.3f s (%zu)  hunked %7.3f s (%zu lines)\n",
              name, plain_time, plain ? plain->size() : 0, detail_time, details.size(), hunked_time,
              hunked ? hunked->size() : 0);
}

// A pretty-printed JSON object of `count` members; every `step`-th value differs by `salt`.
std::string json_object(int count, int step, int salt) {
  std::string text = "{\n";
  for (int i = 0; i < count; ++i) {
    int value = i * 7 % 1000;
    if (step > 0 && i % step == 0) value += salt;
    text += "  \"key_" + std::to_string(i) + "\": " + std::to_string(value);
    text += i + 1 < count ? ",\n" : "\n";
  }
  return text + "}";
}

// A function body of `count` lines calling `callee`. With `generic_odd_lines`, every other
// line is one of a few lines that recur throughout (closing braces, blank lines, breaks), the
// hardest shape for a line diff: many equal lines, none of them unique.
std::string function_body(int count, const std::string& callee, bool generic_odd_lines,
                          int phase = 0) {
  const char* generic[] = {"    }\n", "\n", "        break;\n", "    {\n"};
  std::string text = "fn process(input: &[i64]) -> i64 {\n";
  for (int i = 0; i < count; ++i) {
    if (generic_odd_lines && i % 2 == 1) {
      text += generic[(i / 2 + phase) % 4];
      continue;
    }
    text += "    let value_" + std::to_string(i) + " = " + callee + "_" + std::to_string(i % 37) +
            "(input[" + std::to_string(i) + "], " + std::to_string(i * 7 % 101) + ");\n";
  }
  return text + "}\n";
}

// The same statements in a shuffled order, each line still calling `callee`.
std::string shuffled_body(int count, const std::string& callee) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    lines.push_back("    let value_" + std::to_string(i) + " = " + callee + "_" + std::to_string(i % 37) +
                    "(input[" + std::to_string(i) + "], " + std::to_string(i * 7 % 101) + ");\n");
  }
  std::shuffle(lines.begin(), lines.end(), std::mt19937(11));
  std::string text;
  for (const std::string& line : lines) text += line;
  return text;
}

// A JSON array of `count` digits, one per line; a share `changed` of them redrawn by `rng`.
// Few distinct lines, so no line anchors the diff: the costliest realistic shape.
std::string digit_array(int count, double changed, std::mt19937& rng, const std::string& base) {
  std::string text = "[\n";
  for (int i = 0; i < count; ++i) {
    char digit = base.empty() ? static_cast<char>('0' + rng() % 10) : base[4 + 4 * static_cast<size_t>(i)];
    if (!base.empty() && std::uniform_real_distribution<double>(0, 1)(rng) < changed) {
      digit = static_cast<char>('0' + rng() % 10);
    }
    text += std::string("  ") + digit + "\n";
  }
  return text + "]";
}

std::string random_lines(std::mt19937& rng, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += rng() % 2 ? "a\n" : "b\n";
  return text;
}

void measure_name_ratios() {
  const char* names[] = {"load_config", "read_config", "parse_args", "parseArguments",
                         "UserRepository.find_by_id", "UserRepository.findById", "x", "handler"};
  Clock::time_point start = Clock::now();
  double sum = 0;
  int calls = 0;
  for (int round = 0; round < 20000; ++round) {
    for (const char* a : names) {
      for (const char* b : names) {
        sum += char_similarity_ratio(a, b);
        ++calls;
      }
    }
  }
  double elapsed = seconds_since(start);
  std::printf("%-44s %d calls in %.3f s (%.0f ns each, checksum %.1f)\n", "char_similarity_ratio on names",
              calls, elapsed, elapsed / calls * 1e9, sum);
}

}  // namespace

int main() {
  measure_entity("JSON 20,000 members, every 20th value", json_object(20000, 20, 1), json_object(20000, 20, 2));
  measure_entity("JSON 20,000 members, every 3rd value", json_object(20000, 3, 1), json_object(20000, 3, 2));
  measure_entity("function 5,000 lines, every line rewritten", function_body(5000, "compute", false),
                 function_body(5000, "calc", false));
  measure_entity("function 5,000 lines, statements rewritten", function_body(5000, "compute", true),
                 function_body(5000, "calc", true));
  measure_entity("function 5,000 lines, generic lines reordered", function_body(5000, "compute", true),
                 function_body(5000, "calc", true, 1));
  measure_entity("function 5,000 lines, rewritten and shuffled", function_body(5000, "compute", false),
                 shuffled_body(5000, "calc"));
  measure_entity("function 5,000 lines vs unrelated text", function_body(5000, "compute", false),
                 json_object(5000, 0, 0));
  std::mt19937 rng(7);
  std::string digits = digit_array(20000, 0, rng, "");
  measure_entity("JSON array of 20,000 digits, 5% redrawn", digits, digit_array(20000, 0.05, rng, digits));
  measure_entity("JSON array of 20,000 digits, 30% redrawn", digits, digit_array(20000, 0.3, rng, digits));
  measure_entity("degenerate: 50,000 random lines of a/b", random_lines(rng, 50000), random_lines(rng, 50000));
  measure_name_ratios();
  return 0;
}
