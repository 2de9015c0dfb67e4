// JSON read-back for the fuzz targets, kept out of the header so only one file parses.
#include "check.h"

#include <nlohmann/json.hpp>

namespace fuzz {

void require_json(const std::string& text, const char* what) {
  require(nlohmann::json::accept(text), what, text.substr(0, 200));
}

}  // namespace fuzz
