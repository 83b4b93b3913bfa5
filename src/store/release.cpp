#include "store/release.h"

#include <unistd.h>

#include "ravu/json_read.h"
#include "store/paths.h"
#include "store/record_json.h"
#include "store/state_files.h"

namespace ravu::desktop {
namespace {
constexpr std::string_view kUpdateFile = "update.json";
}

std::string release_json_text(const Release& release) {
  nlohmann::ordered_json j;
  j["version"] = release.version;
  j["url"] = release.url;
  return dump_pretty(j);
}

std::optional<Release> parse_release(std::string_view bytes) {
  auto read = json::read(bytes, [](json::Reader& r) {
    Release release;
    bool have_version = false, have_url = false;
    r.read_record(
        "struct Release", {"version", "url"},
        [&](size_t field) {
          if (field == 0) {
            release.version = r.read_string();
            have_version = true;
          } else {
            release.url = r.read_string();
            have_url = true;
          }
        },
        2);
    if (!have_version) r.fail("missing field `version`");
    if (!have_url) r.fail("missing field `url`");
    return release;
  });
  return read.value;
}

std::string save_pending_release(const Release& release) {
  return save_state_file(kUpdateFile, release_json_text(release));
}

std::optional<Release> load_pending_release() {
  auto bytes = read_state_file(kUpdateFile).bytes;
  if (!bytes) return std::nullopt;
  return parse_release(*bytes);
}

void remove_update_json() { ::unlink(state_file_path(kUpdateFile).c_str()); }

}  // namespace ravu::desktop
