// Invariant checks shared by the fuzz targets: a broken invariant aborts like a crash.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "index/entity.h"

namespace fuzz {

[[noreturn]] inline void fail(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "invariant broken: %s %s\n", what, detail.c_str());
  std::abort();
}

inline void require(bool holds, const char* what, const std::string& detail = {}) {
  if (!holds) fail(what, detail);
}

// JSON the system writes must read back.
void require_json(const std::string& text, const char* what);

// Every entity lies inside the file: 1 <= line_start <= line_end <= the file's line count
// (an empty file still has line 1).
inline void require_lines_inside(const std::vector<Entity>& entities, std::string_view text) {
  size_t lines = build_line_index(text).text_line_count;
  if (lines == 0) lines = 1;
  for (const Entity& entity : entities) {
    std::string where = entity.kind + " " + entity.name + " " +
                        std::to_string(entity.line_start) + "-" + std::to_string(entity.line_end) +
                        " of " + std::to_string(lines);
    require(entity.line_start >= 1, "line_start >= 1", where);
    require(entity.line_start <= entity.line_end, "line_start <= line_end", where);
    require(entity.line_end <= lines, "line_end inside the file", where);
  }
}

}  // namespace fuzz
