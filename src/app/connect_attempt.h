// One connect attempt: the heartbeat and the region's share link fetched
// together, the link retried through short network failures, then the
// core's "connect". Attempt numbers make every outdated step harmless.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "api/api_error.h"

namespace ravu::desktop {

class AppState;

// The result of one attempt, handed to its outcome handler exactly once.
struct ConnectOutcome {
  std::string error_key;  // a UI text key to show, empty for none
  std::string message;    // a text to show unchanged, empty for none
  bool ok = false;
  bool superseded = false;  // a newer attempt or command took over: show nothing
};

using OutcomeHandler = std::function<void(AppState &, const ConnectOutcome &)>;

// Shared by the heartbeat half and the link half of one attempt; whichever
// arrives second continues.
struct ConnectJoin {
  bool link_done = false;
  bool heartbeat_done = false;
  bool device_limit = false;
  std::string link;
  std::optional<ApiError> link_error;
  OutcomeHandler on_result;  // taken by whoever finishes the attempt
};

// The link retries are given up 10 s after the attempt began.
inline constexpr std::int64_t kLinkDeadlineMs = 10000;

// Starts an attempt to bring the tunnel up to `region_id`; `reload` asks the
// core for a live reload of a running tunnel.
void start_connect(AppState &app, std::int64_t region_id, bool reload, OutcomeHandler on_result);

// Runs once both halves have arrived: the outcome, or the core's "connect".
void continue_connect(AppState &app, const std::shared_ptr<ConnectJoin> &join, std::uint64_t attempt,
                      std::int64_t region_id, bool reload);

// Completion of the core's "connect" of attempt `attempt`.
void on_connect_reply(AppState &app, std::uint64_t attempt, const nlohmann::json &result, const std::string &error,
                      const OutcomeHandler &on_result);

// The outcome handlers of the user's connect, of a region switch and of a reconnect.
void show_connect_outcome(AppState &app, const ConnectOutcome &outcome);
void drop_outcome(AppState &app, const ConnectOutcome &outcome);

// The 60 s traffic and heartbeat tick, and the forced disconnect when the
// backend refuses the device.
void on_traffic_timer(AppState &app);
void on_traffic_reply(AppState &app, const std::string &code, const std::string &device_id,
                      const nlohmann::json &result, const std::string &error);
void force_disconnect(AppState &app);
// Starts the 10 s deadline after which a disconnect the core never answers
// counts as done; `attempt` is the attempt number the disconnect left.
void start_disconnect_deadline(AppState &app, std::uint64_t attempt);
// "disconnected" at once, as the core's state event would show it.
void apply_disconnected(AppState &app);

}  // namespace ravu::desktop
