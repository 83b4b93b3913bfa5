// One running instance per runtime directory: a lock file held for the
// whole life of the process, and a show file that a second start writes and
// the running instance watches.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "app/ui_poster.h"

namespace ravu::desktop {

// The runtime files. Without XDG_RUNTIME_DIR they go to the shared temporary
// directory, where the user id in their names keeps other users' apart.
std::string lock_file_path();
std::string show_file_path();

enum class InstanceLock {
  Taken,        // this process is the running instance
  HeldElsewhere,  // another instance runs: ask it to show itself and exit
  Unprotected,  // no lock possible here; run without single-instance protection
};

// Opens (close-on-exec) and locks the lock file without waiting; a lock
// that is taken stays open until the process ends. Only a competing holder
// hands over; any other failure runs unprotected with a log line.
InstanceLock take_instance_lock();

// A second start's request: writes "1" into the show file (never through a
// symbolic link); failures are ignored.
void request_show();

// Removes a leftover show file, then watches for a new one on a detached
// thread with a 64 KiB stack; each one found is removed and `on_request`
// posted. False when the thread could not be started.
bool start_show_watcher(UiPoster post, std::function<void()> on_request,
                        std::chrono::milliseconds period = std::chrono::milliseconds(500));

}  // namespace ravu::desktop
