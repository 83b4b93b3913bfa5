// Backend requests: each runs on its own short-lived thread and hands one
// result back to the completion stored under its request number.
#pragma once

#include <QString>

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "api/api_error.h"
#include "api/request_thread.h"
#include "app/app_state.h"

namespace ravu::desktop {

// The error a request completes with when its thread cannot be started, so
// that a flow waiting for it (busy, "connecting") is not left hanging.
ApiError request_thread_error();

namespace detail {
// Hands a request thread's result to the UI-thread step; nothing once the
// state is gone.
void deliver_request_result(const std::weak_ptr<AppState> &weak, std::uint64_t n, std::any result);
// Logs the failure and completes request `n` later with `failure` when there
// is one, else drops its completion.
void request_thread_failed(AppState &app, std::uint64_t n, std::optional<std::any> failure);
}  // namespace detail

// `body(api)` runs on a request thread of its own with its own copies of its
// inputs and never sees the state; `completion(state, result)` runs later on
// the UI thread, unless the state is gone by then.
template <class Body, class Completion>
void start_request(AppState &app, Body body, Completion completion) {
  using Result = std::decay_t<std::invoke_result_t<Body &, BackendPort &>>;
  const std::uint64_t n = app.next_request_id++;
  app.pending_completions[n] = [completion = std::move(completion)](AppState &state, std::any boxed) mutable {
    if (Result *result = std::any_cast<Result>(&boxed)) completion(state, std::move(*result));
  };
  std::weak_ptr<AppState> weak = app.weak_from_this();
  // The backend client's request thread: 512 KiB of stack, inputs released
  // before the result is posted.
  const bool started = ravu::desktop::start_request<Result>(
      app.poster, [body = std::move(body), api = app.api]() mutable -> Result { return body(*api); },
      [weak, n](Result result) { detail::deliver_request_result(weak, n, std::any(std::move(result))); });
  if (started) return;
  std::optional<std::any> failure;
  if constexpr (std::is_constructible_v<Result, ApiError>) failure = std::any(Result(request_thread_error()));
  detail::request_thread_failed(app, n, std::move(failure));
}

// The account a request is made for: its number and the log-in it belongs to.
struct AccountStamp {
  std::string code;
  std::uint64_t logouts = 0;
};
AccountStamp account_stamp(const AppState &app);
// A reply for another account, or asked for before a log-out, writes nothing.
bool is_current_account(const AppState &app, const AccountStamp &stamp);

// `completion` runs only while the account it was asked for is still logged in.
template <class Completion>
auto for_current_account(const AppState &app, Completion completion) {
  return [stamp = account_stamp(app), completion = std::move(completion)](AppState &state, auto result) mutable {
    if (is_current_account(state, stamp)) completion(state, std::move(result));
  };
}

// Hands a result to the completion stored under `n`; an unknown number or a
// result of another type is dropped.
void complete_request(AppState &app, std::uint64_t n, std::any result);

// A completion for requests whose answer does not matter.
inline constexpr auto ignore_result = [](AppState &, auto &&) {};

// A toast for a backend error; `fallback_key` stands in for an HTTP error
// without a message.
void show_api_error(AppState &app, const ApiError &error, const char *fallback_key);

}  // namespace ravu::desktop
