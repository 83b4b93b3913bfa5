// Compact JSON writing: keys in ascending byte order (nlohmann's default
// map is ordered by std::string comparison, which is byte-wise), no white
// space, non-ASCII written as UTF-8, invalid UTF-8 replaced so that a reply
// can always be written.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace ravu::json {

// The same text as nlohmann's compact dump with replacement; texts that
// need no escaping (icon data URLs, most names) are copied whole.
std::string dump_compact(const nlohmann::json& value);

}  // namespace ravu::json
