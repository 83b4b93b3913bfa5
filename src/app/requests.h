// Backend requests: each runs on its own short-lived thread and hands one
// result back to the completion stored under its request number.
#pragma once

#include <QString>

#include <any>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

#include "app/app_state.h"
#include "app/pending_api.h"

namespace ravu::desktop {

namespace detail {
// Starts the request thread; `failure`, when set, is what the request
// completes with if no thread can be made.
void launch_request(AppState &app, std::uint64_t n, std::function<std::any(BackendPort &)> body,
                    std::function<std::any()> failure);
}  // namespace detail

// The error a request completes with when its thread cannot be started, so
// that a flow waiting for it (busy, "connecting") is not left hanging.
ApiError request_thread_error();

// `body(api)` runs on the request thread with its own copies of its inputs
// and never sees the state; `completion(state, result)` runs later on the UI
// thread, unless the state is gone by then.
template <class Body, class Completion>
void start_request(AppState &app, Body body, Completion completion) {
  using Result = std::decay_t<std::invoke_result_t<Body &, BackendPort &>>;
  const std::uint64_t n = app.next_request_id++;
  app.pending_completions[n] = [completion = std::move(completion)](AppState &state, std::any boxed) mutable {
    if (Result *result = std::any_cast<Result>(&boxed)) completion(state, std::move(*result));
  };
  std::function<std::any()> failure;
  if constexpr (std::is_constructible_v<Result, ApiError>)
    failure = [] { return std::any(Result(request_thread_error())); };
  detail::launch_request(
      app, n, [body = std::move(body)](BackendPort &api) mutable { return std::any(body(api)); }, std::move(failure));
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
