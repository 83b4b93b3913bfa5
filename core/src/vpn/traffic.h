// The engine's running traffic totals, read from its control API.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ravu::core {

struct Totals {
  std::int64_t upload_total = 0;
  std::int64_t download_total = 0;
};

// The HTTP client of one engine run; calls through it are serialised and
// each is limited to 4 s as a whole.
class ControlClient {
 public:
  ControlClient();
  ~ControlClient();
  ControlClient(const ControlClient&) = delete;
  ControlClient& operator=(const ControlClient&) = delete;

  // The body of a 200 answer to a GET of `url`; nothing on any failure.
  std::optional<std::string> get(const std::string& url, const std::string& bearer);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

std::shared_ptr<ControlClient> make_control_client();

// The "/connections" body as `Totals`, or nothing when it does not fit.
std::optional<Totals> parse_totals(std::string_view body);

}  // namespace ravu::core
