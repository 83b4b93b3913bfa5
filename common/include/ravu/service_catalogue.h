// The service catalogue document that both programs carry, and its records.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravu {

struct Service {
  std::string key;  // lower-case ASCII identifier
  std::string title;
  std::vector<std::string> aliases;
  std::vector<std::string> domains;
  std::vector<std::string> ip_cidrs;  // IPv4 ranges, address/prefix
  std::vector<std::string> rule_sets;  // geosite rule-set names
};

// The embedded document, byte for byte as in the repository.
std::string_view service_catalogue_document();

// Reads a catalogue document: "services" in document order; nullopt when
// the text is not a valid catalogue (no JSON, a service without "key", a
// member given twice).
std::optional<std::vector<Service>> parse_service_catalogue(std::string_view text);

// The embedded catalogue, parsed once per process on first use (empty when
// the document cannot be read). Safe to call from several threads.
const std::vector<Service>& service_catalogue();

// The catalogue entry a site text names by key or alias (trimmed, any case),
// or nullptr. A text with a dot is always a domain.
const Service* find_service(std::string_view site);

}  // namespace ravu
