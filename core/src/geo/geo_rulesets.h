// The geo rule-set files under "<data dir>/geo".
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace ravu::core {

class HttpsClient;

// Refreshes missing and stale rule-set files; true when a file was replaced.
// Refreshes of several threads run one after another.
bool geo_update(const std::vector<std::string>& services);

// 1 to 64 characters of a-z, 0-9, "_" and "-".
bool is_rule_set_name(std::string_view name);

// Younger than 7 days (or dated in the future) at `now`.
bool is_fresh_file(const std::string& path,
                   std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// GET `url`; stores a 200 body of 100 bytes to 32 MiB starting with "SRS"
// at `target` (mode 0644) and logs it. True when stored.
bool download_rule_set(HttpsClient& agent, const std::string& url, const std::string& target,
                       std::string_view file_name);

}  // namespace ravu::core
