// An unbounded first-in first-out queue from senders to one receiver, where
// either side can tell that the other has gone. Sending never blocks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace ravu::core {

template <class T>
class Channel {
 public:
  // False once the receiver has gone; the value is then dropped.
  bool send(T value) {
    {
      std::lock_guard lk(mu_);
      if (receiver_gone_) return false;
      values_.push_back(std::move(value));
    }
    cv_.notify_one();
    return true;
  }
  void close_sender() {
    {
      std::lock_guard lk(mu_);
      sender_closed_ = true;
    }
    cv_.notify_all();
  }
  void drop_receiver() {
    std::lock_guard lk(mu_);
    receiver_gone_ = true;
    values_.clear();
  }
  // The next value; nothing at the deadline, or when the sender has closed
  // and every value sent before has been taken.
  std::optional<T> receive_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lk(mu_);
    if (!cv_.wait_until(lk, deadline, [this] { return !values_.empty() || sender_closed_; }))
      return std::nullopt;
    return take(lk);
  }
  // The next value, waiting as long as it takes; nothing once the sender
  // has closed and every value has been taken.
  std::optional<T> receive() {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [this] { return !values_.empty() || sender_closed_; });
    return take(lk);
  }

 private:
  std::optional<T> take(std::unique_lock<std::mutex>&) {
    if (values_.empty()) return std::nullopt;
    T value = std::move(values_.front());
    values_.pop_front();
    return value;
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<T> values_;
  bool sender_closed_ = false;
  bool receiver_gone_ = false;
};

// Report lines of the engine, from its stdout reader to the bring-up.
using LineChannel = Channel<std::string>;

}  // namespace ravu::core
