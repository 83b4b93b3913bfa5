// An unbounded queue of text lines between one sending thread and one
// receiver, where either side can tell that the other has gone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace ravu::core {

class LineChannel {
 public:
  // False once the receiver has gone; the line is then dropped.
  bool send(std::string line) {
    {
      std::lock_guard lk(mu_);
      if (receiver_gone_) return false;
      lines_.push_back(std::move(line));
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
    lines_.clear();
  }
  // The next line; nothing at the deadline, or when the sender has closed
  // and every line sent before has been taken.
  std::optional<std::string> receive_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lk(mu_);
    if (!cv_.wait_until(lk, deadline, [this] { return !lines_.empty() || sender_closed_; }))
      return std::nullopt;
    if (lines_.empty()) return std::nullopt;
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    return line;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> lines_;
  bool sender_closed_ = false;
  bool receiver_gone_ = false;
};

}  // namespace ravu::core
