// Signatures: an entity's declaration head in one line, and the line where its body starts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"

struct Signature {
  std::optional<std::string> text;  // e.g. "pub fn add(a: i32, b: i32) -> i32"
  // First line of the body; a line after the entity's last one means it has no body.
  uint32_t body_start = 0;
};

// Brace languages cut at the first "{", Python at the last top-level ":" of a line; every
// other language has no signature (body start `end` + 1).
Signature extract_signature(std::string_view text, const LineIndex& index, uint32_t start,
                            uint32_t end, std::string_view language);
Signature extract_signature(std::string_view text, uint32_t start, uint32_t end,
                            std::string_view language);
