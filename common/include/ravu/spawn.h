// Starting child programs without a shell, with optional pipes.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace ravu {

// A started child and the program's ends of its pipes (-1 where the child
// shares the program's own stream). Every descriptor is close-on-exec.
struct ChildProcess {
  pid_t pid = -1;
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
};

struct SpawnOptions {
  bool pipe_stdin = false;
  // Standard input from /dev/null (when not piped), so a command that reads
  // it ends at once.
  bool null_stdin = false;
  bool pipe_stdout = false;
  bool pipe_stderr = false;
  // Standard output and error (where not piped) to /dev/null.
  bool null_output = false;
  // Empty: the child runs in the program's working directory.
  std::string working_dir;
};

struct SpawnResult {
  ChildProcess child;
  std::string error;  // empty on success, else the start error's description
  int error_code = 0;  // the errno value behind `error`, when there is one
  bool ok() const { return error.empty(); }
};

// Starts argv[0] (looked up on PATH when it has no "/") with argv as its
// arguments, an unchanged environment and default signal handling. The
// child inherits no descriptor but its three standard streams, so nothing
// another library opened without close-on-exec leaks into it.
SpawnResult spawn_process(const std::vector<std::string>& argv, const SpawnOptions& options = {});

// Closes every pipe end the program holds for the child.
void close_child_pipes(ChildProcess& child);

}  // namespace ravu
