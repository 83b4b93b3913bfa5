// One callback slot of a UI global: holds the handler the logic installed.
#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace ravu::desktop {

template <class Signature>
class CallbackSlot;

template <class Result, class... Args>
class CallbackSlot<Result(Args...)> {
 public:
  using Handler = std::function<Result(Args...)>;

  // Replaces and releases the previous handler. A handler that is running keeps
  // itself alive through the copy taken in invoke(), so it may replace itself.
  void install(Handler handler) {
    if (handler)
      handler_ = std::make_shared<const Handler>(std::move(handler));
    else
      handler_.reset();
  }

  bool installed() const { return handler_ != nullptr; }

  // Without a handler nothing runs and the result is the type's default value.
  Result invoke(Args... args) const {
    std::shared_ptr<const Handler> running = handler_;
    if (!running) return Result();
    return (*running)(std::forward<Args>(args)...);
  }

 private:
  std::shared_ptr<const Handler> handler_;
};

}  // namespace ravu::desktop
