// Compact JSON writing: keys in ascending byte order (nlohmann's default
// map is ordered by std::string comparison, which is byte-wise), no white
// space, non-ASCII written as UTF-8, invalid UTF-8 replaced so that a reply
// can always be written.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace ravu::json {

inline std::string dump_compact(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace ravu::json
