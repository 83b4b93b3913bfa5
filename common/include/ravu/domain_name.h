// Domain names in the form the proxy engine matches: lower case, ASCII.
#pragma once

#include <string>
#include <string_view>

namespace ravu {

// Internationalised labels become their punycode "xn--" form (UTS #46,
// non-transitional); an ASCII name is only lower-cased, so the function is
// idempotent. A name IDNA cannot convert is returned lower-cased.
std::string domain_to_ascii(std::string_view name);

// A site text as a rule domain: trimmed, outer dots removed, lower-cased,
// IDNA applied. Empty when nothing remains.
std::string normalize_site_domain(std::string_view text);

}  // namespace ravu
