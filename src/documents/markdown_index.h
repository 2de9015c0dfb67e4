// Markdown documents as entities: front matter, nested heading sections and their blocks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "index/entity.h"

// Never fails: every text is a Markdown document.
std::vector<Entity> parse_markdown_file(std::string_view text, std::string_view path);

// At most 60 characters kept; a longer text becomes its first 57 characters and "...".
std::string truncate_name(std::string_view text);
