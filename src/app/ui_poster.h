// Handing closures from any thread to the UI event loop.
#pragma once

#include <functional>

namespace ravu::desktop {

// Runs the closure on a later turn of the UI event loop; callable from any
// thread, dropping what cannot be posted.
using UiPoster = std::function<void(std::function<void()>)>;

// Posts to the Qt application's event loop; dropped when there is none, and
// while the posts are closed.
UiPoster qt_ui_poster();

// Request, download and core reader threads may still be posting when the
// program ends. Made right after the application object, the gate's end
// closes the posts before that object goes: a post under way finishes
// first, and every later one is dropped, so no thread reaches an
// application that is being destroyed. Making one opens them again.
class UiPostGate {
 public:
  UiPostGate();
  ~UiPostGate();
  UiPostGate(const UiPostGate &) = delete;
  UiPostGate &operator=(const UiPostGate &) = delete;
};

}  // namespace ravu::desktop
