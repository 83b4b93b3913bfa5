// Runs a program under test with piped stdin/stdout/stderr, optionally in
// its own network namespace (only "lo", brought up) and mount namespace.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace ravu::test {

// Brings "lo" up in the current network namespace. Returns the step that
// failed (errno tells why), or null.
const char* bring_loopback_up();
// Moves the calling process (before it starts any thread) into a network
// namespace of its own with only "lo", up. Returns the error, or "".
std::string enter_private_netns();

struct BindMount {
  std::string source;
  std::string target;
};

struct SpawnOptions {
  std::string program;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> set_env;
  std::vector<std::string> unset_env;
  std::string cwd;
  bool new_netns = true;
  // With binds, the child gets a private mount namespace with each source
  // bound over its target (e.g. a fixture over /etc/resolv.conf).
  std::vector<BindMount> binds;
  // Runs in the child after the namespaces are set up, before exec.
  std::function<void()> in_child;
};

class ChildProcess {
 public:
  explicit ChildProcess(const SpawnOptions& options);
  ~ChildProcess();  // kills and reaps when still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool write(const std::string& bytes);
  bool write_line(const std::string& line) { return write(line + "\n"); }
  void close_stdin();

  // Next stdout line without its "\n", or nothing after `timeout`.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits for the first stdout line for which `match` holds; earlier lines
  // are kept for later reads.
  std::optional<std::string> wait_line(const std::function<bool(const std::string&)>& match,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(10));
  std::string stderr_text();
  // Waits until stderr holds `needle`.
  bool wait_stderr(const std::string& needle,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Exit status (or 128+signal), or nothing when still running at timeout.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void kill_now(int signal = 9);

 private:
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
  std::optional<int> status_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> lines_;
  std::string partial_;
  std::string stderr_;
  bool stdout_closed_ = false;
  std::thread out_reader_;
  std::thread err_reader_;
};

}  // namespace ravu::test
