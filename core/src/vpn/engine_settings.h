// Built-in values of the engine configuration, all in one place. The two
// deployment values come from cmake/Settings.cmake.
#pragma once

#include <array>
#include <string_view>

#include "ravu/build_settings.h"

namespace ravu::core::engine_settings {

// The service's own website and backend (comma-separated); resolved locally
// and kept out of the tunnel.
inline constexpr std::string_view kServiceSuffixes = build::kServiceDomainSuffixes;

// The public DNS-over-HTTPS resolver that the engine's "dns-remote" asks
// through the tunnel, by address so that no lookup is needed to reach it.
inline constexpr std::string_view kRemoteDnsAddress = build::kEngineRemoteDns;

inline constexpr std::array<std::string_view, 1> kLocalDomains = {"localhost"};
inline constexpr std::array<std::string_view, 8> kLocalSuffixes = {
    ".local", ".localhost", ".localdomain", ".internal", ".lan", ".home.arpa", ".intranet", ".test"};

// Public DNS-over-HTTPS services. Browsers that use them bypass the fake-IP
// resolver and so every site rule; refusing them makes browsers fall back to
// the system resolver.
inline constexpr std::array<std::string_view, 20> kPublicDohHosts = {
    "dns.google",
    "dns.google.com",
    "cloudflare-dns.com",
    "one.one.one.one",
    "dns.quad9.net",
    "dns11.quad9.net",
    "doh.opendns.com",
    "dns.adguard-dns.com",
    "dns.adguard.com",
    "dns.nextdns.io",
    "doh.cleanbrowsing.org",
    "dns.controld.com",
    "freedns.controld.com",
    "doh.mullvad.net",
    "doh.dns.sb",
    "dns.alidns.com",
    "doh.pub",
    "dns.twnic.tw",
    "dns0.eu",
    "common.dot.dns.yandex.net",
};

// The site preset "preset:all_ru": large Russian services, and the country's
// top-level domains (".рф" in the ASCII form that the engine matches).
inline constexpr std::array<std::string_view, 4> kPresetDomains = {
    "yandex.ru", "vk.com", "mail.ru", "gosuslugi.ru"};
inline constexpr std::array<std::string_view, 3> kPresetTlds = {".ru", ".su", ".xn--p1ai"};

}  // namespace ravu::core::engine_settings
