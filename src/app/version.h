// Version texts of releases against the program's own version.
#pragma once

#include <cstdint>
#include <string_view>

namespace ravu::desktop {

// The version this program was built as.
inline constexpr std::string_view kBuiltInVersion = "2.59";

// A run of ASCII digits, then any number of further runs, each after one
// ".", "-" or "_"; every run fits 64 bits.
bool well_formed_version(std::string_view text);
// Piece `n` of the text split at ".", "-" and "_": the number its leading
// digits spell, 0 when missing, without leading digits, or too large.
std::uint64_t version_component(std::string_view text, int n);
// Whether a well-formed text is newer than the built-in version, comparing
// the first four components; a malformed text is never newer.
bool compare_version(std::string_view text);

}  // namespace ravu::desktop
