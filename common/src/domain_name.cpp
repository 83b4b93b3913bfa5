#include "ravu/domain_name.h"

#include <algorithm>

#include <unicode/uidna.h>

#include "ravu/unicode.h"

namespace ravu {
namespace {

// Immutable after construction, so one instance serves every thread.
const UIDNA* uts46() {
  static const UIDNA* idna = [] {
    UErrorCode err = U_ZERO_ERROR;
    UIDNA* made = uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE |
                                      UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ,
                                  &err);
    return U_SUCCESS(err) ? made : nullptr;
  }();
  return idna;
}

std::string_view strip_dots(std::string_view text) {
  while (!text.empty() && text.front() == '.') text.remove_prefix(1);
  while (!text.empty() && text.back() == '.') text.remove_suffix(1);
  return text;
}

}  // namespace

std::string domain_to_ascii(std::string_view name) {
  bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; });
  if (ascii) return unicode::ascii_lower(name);
  // Suffix forms (".рф") keep their outer dots; IDNA sees only the labels.
  std::string_view labels = strip_dots(name);
  std::string_view head = name.substr(0, static_cast<size_t>(labels.data() - name.data()));
  std::string_view tail = name.substr(head.size() + labels.size());
  std::string lowered = unicode::to_lower(labels);
  const UIDNA* idna = uts46();
  if (!idna || lowered.empty() || lowered.size() > 4096) return unicode::to_lower(name);
  std::string out(lowered.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = uidna_nameToASCII_UTF8(idna, lowered.data(), static_cast<int32_t>(lowered.size()),
                                     out.data(), static_cast<int32_t>(out.size()), &info, &err);
  if (U_FAILURE(err) || info.errors != 0 || n < 0) return unicode::to_lower(name);
  out.resize(static_cast<size_t>(n));
  return std::string(head) + out + std::string(tail);
}

std::string normalize_site_domain(std::string_view text) {
  std::string_view stripped = strip_dots(unicode::trim(text));
  if (stripped.empty()) return {};
  std::string ascii = domain_to_ascii(stripped);
  // IDNA maps ideographic full stops to "."; they must not stay at the ends.
  return std::string(strip_dots(ascii));
}

}  // namespace ravu
