// UTF-8 and Unicode helpers shared by both programs (ICU underneath).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ravu::unicode {

bool is_valid_utf8(std::string_view bytes);
// Each maximal invalid sequence becomes U+FFFD, as a lossy decoder does.
std::string to_valid_utf8(std::string_view bytes);
// Strips Unicode White_Space characters from both ends (input must be UTF-8).
std::string_view trim(std::string_view text);
// Words between runs of Unicode White_Space characters (input must be UTF-8).
std::vector<std::string_view> split_whitespace(std::string_view text);
// Full Unicode lower-casing (root locale: final sigma, expanding mappings).
std::string to_lower(std::string_view text);
// "A".."Z" to "a".."z", every other byte unchanged.
std::string ascii_lower(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);
bool ascii_icontains(std::string_view haystack, std::string_view needle);

}  // namespace ravu::unicode
