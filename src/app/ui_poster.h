// Handing closures from any thread to the UI event loop.
#pragma once

#include <functional>

namespace ravu::desktop {

// Runs the closure on a later turn of the UI event loop; callable from any
// thread, dropping what cannot be posted.
using UiPoster = std::function<void(std::function<void()>)>;

// Posts to the Qt application's event loop; dropped when there is none.
UiPoster qt_ui_poster();

}  // namespace ravu::desktop
