// Markers: the decorators, annotations and attributes written on an entity (and Ruby's
// class-level declarations), so that changing one shows in a diff.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"

// Markers found in text lines `start`..`end`, in line order; nothing when there are none.
std::optional<std::vector<std::string>> extract_markers(std::string_view text,
                                                        const LineIndex& index, uint32_t start,
                                                        uint32_t end, std::string_view language);
std::optional<std::vector<std::string>> extract_markers(std::string_view text, uint32_t start,
                                                        uint32_t end, std::string_view language);
