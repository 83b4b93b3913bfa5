// One running instance per runtime directory: a lock file held for the
// whole life of the process, and a show file that a second start writes and
// the running instance watches.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "api/request_thread.h"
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

// Opens (close-on-exec, never through a symbolic link) and locks the lock
// file without waiting; a lock that is taken stays open until the process
// ends. Only a competing holder hands over. A lock file that is not a
// regular file of this user is not used: someone else could hold it for
// good. That, a lock file this user may not open, and a lock that fails for
// any reason but a competing holder run unprotected with a log line; a lock
// file that cannot be made at all (no runtime directory) runs unprotected.
InstanceLock take_instance_lock();

// A second start's request: writes "1" into the show file, only when it is
// (or becomes) a regular file of this user, and never waits on what stands
// there. A file that is not used or may not be opened is logged; other
// failures are ignored.
void request_show();

// The thread that watches the show file. It must end before the UI event
// loop it posts to goes: stop() (or the destructor) wakes it and waits for
// it, so nothing is posted afterwards.
class ShowWatcher {
 public:
  struct Shared;  // what the thread and its owner share

  ~ShowWatcher();
  void stop();

 private:
  friend std::unique_ptr<ShowWatcher> start_show_watcher(UiPoster, std::function<void()>, std::chrono::milliseconds);
  ShowWatcher();
  std::shared_ptr<Shared> shared_;
  JoinableThread thread_;
};

// Removes a leftover show file, then watches for a new one on a thread with
// a 64 KiB stack; each one found (a regular file of this user) is removed
// and `on_request` posted. Null when the thread could not be started.
std::unique_ptr<ShowWatcher> start_show_watcher(UiPoster post, std::function<void()> on_request,
                                                std::chrono::milliseconds period = std::chrono::milliseconds(500));

}  // namespace ravu::desktop
