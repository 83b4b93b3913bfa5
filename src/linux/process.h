// Starting short-lived desktop commands without a shell, and reaping them.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

#include "ravu/spawn.h"

namespace ravu::desktop {

using ravu::ChildProcess;
using ravu::close_child_pipes;
using ravu::spawn_process;
using ravu::SpawnOptions;
using ravu::SpawnResult;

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
