// The UI poster over Qt: closures run on the thread of the application
// object, in its event loop.
#pragma once

#include "api/request_thread.h"

namespace ravu::api {

// Drops the closure when no QCoreApplication exists.
UiPoster qt_ui_poster();

}  // namespace ravu::api
