// Deployment settings of the core, as typed constants; the values come from
// cmake/Settings.cmake.
#pragma once

#include <array>
#include <string_view>

namespace ravu::core::settings {

// Public DNS-over-HTTPS JSON resolvers, asked in this order.
inline constexpr std::string_view doh_primary_host = RAVU_DOH_PRIMARY_HOST;
inline constexpr std::string_view doh_secondary_host = RAVU_DOH_SECONDARY_HOST;

// Rule-set mirror bases, tried in order; a file's URL is base + file name.
inline constexpr std::array<std::string_view, 2> geosite_mirrors = {RAVU_GEOSITE_MIRROR_1,
                                                                    RAVU_GEOSITE_MIRROR_2};
inline constexpr std::array<std::string_view, 2> geoip_mirrors = {RAVU_GEOIP_MIRROR_1,
                                                                  RAVU_GEOIP_MIRROR_2};

// Reached through the tunnel by the tunnel check: an IPv4 address, port 443.
inline constexpr std::string_view tunnel_probe_host = RAVU_TUNNEL_PROBE_HOST;
inline constexpr unsigned short tunnel_probe_port = 443;

}  // namespace ravu::core::settings
