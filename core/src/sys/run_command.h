// Running a short helper command without a shell and collecting its output.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace ravu::core {

struct CommandResult {
  bool started = false;
  std::string start_error;  // when !started
  bool exited = false;      // ended by exit() (not by a signal)
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs `path` with `args` (argv[0] is `path`), standard input empty, the
// environment and working directory inherited. A command still running at
// `limit` is killed. Always reaped.
CommandResult run_command(const std::string& path, const std::vector<std::string>& args,
                          std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace ravu::core
