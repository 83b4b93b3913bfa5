# Values that belong to the deployment, not to the code. Every host name,
# address and public endpoint the programs use is set here and nowhere else.
# Placeholder defaults live under the reserved ".invalid" domain, which can
# never resolve by accident.

# Backend of the service: the website host is tried first, the API host is
# the alternate. Each has a built-in IPv4 address, used until both hosts have
# failed once; the placeholders are documentation addresses (RFC 5737).
set(RAVU_WEBSITE_HOST "ravu-connect.invalid" CACHE STRING "Website host (primary backend and update manifest) - PLACEHOLDER")
set(RAVU_API_HOST "api.ravu-connect.invalid" CACHE STRING "API host (alternate backend) - PLACEHOLDER")
set(RAVU_WEBSITE_ADDRESS "192.0.2.10" CACHE STRING "Built-in IPv4 address of the website host - PLACEHOLDER")
set(RAVU_API_ADDRESS "192.0.2.11" CACHE STRING "Built-in IPv4 address of the API host - PLACEHOLDER")

foreach(var RAVU_WEBSITE_ADDRESS RAVU_API_ADDRESS)
  if(NOT ${var} MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
    message(FATAL_ERROR "${var} must be an IPv4 address, not '${${var}}'")
  endif()
endforeach()
foreach(var RAVU_WEBSITE_HOST RAVU_API_HOST)
  if(NOT ${var} MATCHES "^[A-Za-z0-9.-]+$")
    message(FATAL_ERROR "${var} must be a plain host name, not '${${var}}'")
  endif()
endforeach()

# Domain suffixes of the service's own website and backend: the engine sends
# them around the tunnel and resolves them with the local resolver.
set(RAVU_SERVICE_DOMAIN_SUFFIXES "${RAVU_WEBSITE_HOST};${RAVU_API_HOST}" CACHE STRING
    "Domain suffixes of the service's website and backend (list)")
# IPv4 address of the public DNS-over-HTTPS resolver the engine asks through
# the tunnel.
set(RAVU_ENGINE_REMOTE_DNS "1.1.1.1" CACHE STRING
    "Public DNS-over-HTTPS resolver (IPv4) behind the engine's remote DNS server")

# The tunnel check connects to this IPv4 address on TCP port 443 through the
# tunnel and counts any byte of answer to a plain HEAD request as a working
# tunnel (a TLS server answers such a request with an alert, which counts).
set(RAVU_TUNNEL_PROBE_ADDRESS "1.1.1.1" CACHE STRING "IPv4 address probed through the tunnel (port 443)")

# Core: the two public DNS-over-HTTPS JSON resolvers (queried as
# https://<host>/resolve?name=... and https://<host>/dns-query?name=...).
set(RAVU_DOH_PRIMARY_HOST "dns.google" CACHE STRING "First DNS-over-HTTPS JSON resolver host")
set(RAVU_DOH_SECONDARY_HOST "cloudflare-dns.com" CACHE STRING "Second DNS-over-HTTPS JSON resolver host")
# Core: mirrors of the "rule-set" branch of the public sing-box geosite and
# geoip repositories: the raw-file host first, the CDN front second.
set(RAVU_GEOSITE_MIRROR_1 "https://raw.githubusercontent.com/SagerNet/sing-geosite/rule-set/"
  CACHE STRING "First geosite rule-set mirror base")
set(RAVU_GEOSITE_MIRROR_2 "https://cdn.jsdelivr.net/gh/SagerNet/sing-geosite@rule-set/"
  CACHE STRING "Second geosite rule-set mirror base")
set(RAVU_GEOIP_MIRROR_1 "https://raw.githubusercontent.com/SagerNet/sing-geoip/rule-set/"
  CACHE STRING "First geoip rule-set mirror base")
set(RAVU_GEOIP_MIRROR_2 "https://cdn.jsdelivr.net/gh/SagerNet/sing-geoip@rule-set/"
  CACHE STRING "Second geoip rule-set mirror base")

# Desktop program: the service's channel in a messenger (the settings page's
# middle pill) and the support contacts of the support panel.
set(RAVU_CHANNEL_URL "https://messenger.invalid/ravu_connect_channel" CACHE STRING
    "Web address of the service's channel in a messenger - PLACEHOLDER")
set(RAVU_SUPPORT_MESSENGER_HANDLE "@ravu_support_placeholder" CACHE STRING
    "Support account's name in the messenger, with the at sign - PLACEHOLDER")
set(RAVU_SUPPORT_MESSENGER_URL "https://messenger.invalid/ravu_support_placeholder" CACHE STRING
    "Web address that opens the support account in the messenger - PLACEHOLDER")
set(RAVU_SUPPORT_MAIL "support@ravu-connect.invalid" CACHE STRING "Support mail address - PLACEHOLDER")
# Largest self-update package the program downloads (bytes).
set(RAVU_UPDATE_MAX_BYTES "536870912" CACHE STRING "Largest self-update package in bytes")
if(NOT RAVU_UPDATE_MAX_BYTES MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "RAVU_UPDATE_MAX_BYTES must be a positive number of bytes, not '${RAVU_UPDATE_MAX_BYTES}'")
endif()
# The texts go into C++ string literals: no quote, no backslash.
foreach(var RAVU_CHANNEL_URL RAVU_SUPPORT_MESSENGER_HANDLE RAVU_SUPPORT_MESSENGER_URL RAVU_SUPPORT_MAIL)
  string(FIND "${${var}}" "\"" quote_at)
  string(FIND "${${var}}" "\\" backslash_at)
  if(NOT quote_at EQUAL -1 OR NOT backslash_at EQUAL -1 OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "${var} must be a text without quotes or backslashes, not '${${var}}'")
  endif()
endforeach()
foreach(var RAVU_CHANNEL_URL RAVU_SUPPORT_MESSENGER_URL)
  if(NOT ${var} MATCHES "^https://")
    message(FATAL_ERROR "${var} must be an https address, not '${${var}}'")
  endif()
endforeach()

# One generated header carries the settings into the code.
string(REPLACE ";" "," RAVU_SERVICE_DOMAIN_SUFFIXES_TEXT "${RAVU_SERVICE_DOMAIN_SUFFIXES}")
set(RAVU_SETTINGS_INCLUDE_DIR ${CMAKE_BINARY_DIR}/generated)
file(CONFIGURE OUTPUT ${RAVU_SETTINGS_INCLUDE_DIR}/ravu/build_settings.h CONTENT [[
// Generated from cmake/Settings.cmake; do not edit.
#pragma once

namespace ravu::build {

inline constexpr const char* kWebsiteHost = "@RAVU_WEBSITE_HOST@";
inline constexpr const char* kApiHost = "@RAVU_API_HOST@";
inline constexpr const char* kWebsiteAddress = "@RAVU_WEBSITE_ADDRESS@";
inline constexpr const char* kApiAddress = "@RAVU_API_ADDRESS@";

// Core: public DNS-over-HTTPS JSON resolvers, asked in this order.
inline constexpr const char* kDohPrimaryHost = "@RAVU_DOH_PRIMARY_HOST@";
inline constexpr const char* kDohSecondaryHost = "@RAVU_DOH_SECONDARY_HOST@";
// Core: rule-set mirror bases, tried in order (a file's URL is base + name).
inline constexpr const char* kGeositeMirrors[2] = {"@RAVU_GEOSITE_MIRROR_1@", "@RAVU_GEOSITE_MIRROR_2@"};
inline constexpr const char* kGeoipMirrors[2] = {"@RAVU_GEOIP_MIRROR_1@", "@RAVU_GEOIP_MIRROR_2@"};
// Core: the tunnel check's endpoint, an IPv4 address on TCP port 443.
inline constexpr const char* kTunnelProbeAddress = "@RAVU_TUNNEL_PROBE_ADDRESS@";
// Core: hosts of the service whose names the engine resolves directly,
// comma-separated, and the remote resolver behind the engine's DNS.
inline constexpr const char* kServiceDomainSuffixes = "@RAVU_SERVICE_DOMAIN_SUFFIXES_TEXT@";
inline constexpr const char* kEngineRemoteDns = "@RAVU_ENGINE_REMOTE_DNS@";

// Desktop program: the messenger channel, the support contacts and the
// largest self-update package.
inline constexpr const char* kChannelUrl = "@RAVU_CHANNEL_URL@";
inline constexpr const char* kSupportMessengerHandle = "@RAVU_SUPPORT_MESSENGER_HANDLE@";
inline constexpr const char* kSupportMessengerUrl = "@RAVU_SUPPORT_MESSENGER_URL@";
inline constexpr const char* kSupportMail = "@RAVU_SUPPORT_MAIL@";
inline constexpr unsigned long long kUpdateMaxBytes = @RAVU_UPDATE_MAX_BYTES@ULL;

}  // namespace ravu::build
]] @ONLY)
add_library(ravu_build_settings INTERFACE)
target_include_directories(ravu_build_settings INTERFACE ${RAVU_SETTINGS_INCLUDE_DIR})
