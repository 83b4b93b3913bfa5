// Starting short-lived desktop commands without a shell, and reaping them.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace ravu::desktop {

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
  bool pipe_stdout = false;
  bool pipe_stderr = false;
  // Empty: the child runs in the program's working directory.
  std::string working_dir;
};

struct SpawnResult {
  ChildProcess child;
  std::string error;  // empty on success, else the start error's description
  bool ok() const { return error.empty(); }
};

// Starts argv[0] (looked up on PATH when it has no "/") with argv as its
// arguments and an unchanged environment. The child inherits no descriptor
// but its three standard streams.
SpawnResult spawn_process(const std::vector<std::string>& argv, const SpawnOptions& options = {});

// Closes every pipe end the program holds for the child.
void close_child_pipes(ChildProcess& child);

// Takes ownership of `child` and waits for it on a detached thread with a
// 32 KiB stack. When no thread can be started the pipes are closed and the
// child is left running.
void reap_child_in_background(ChildProcess child);
// The reaper thread's body: closes standard input (so a command that reads
// to the end of its input finishes), waits for the child, closes the rest.
void wait_child_thread(ChildProcess child);

// Asks the desktop to open a web address or a file with xdg-open. The
// target is one argument, never seen by a shell. A start failure is logged.
void open_url(const std::string& target);

}  // namespace ravu::desktop
