// update.json: a newer release that is known but not installed yet.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ravu::desktop {

struct Release {
  std::string version;
  std::string url;
  bool operator==(const Release&) const = default;
};

// Pretty object with `version` then `url`.
std::string release_json_text(const Release& release);
std::optional<Release> parse_release(std::string_view bytes);
// Writes update.json; returns the error text (a failure is also logged).
std::string save_pending_release(const Release& release);
// The release in update.json; nothing when missing or rejected (the file
// stays).
std::optional<Release> load_pending_release();
// Deletes update.json; a failure is ignored.
void remove_update_json();

}  // namespace ravu::desktop
