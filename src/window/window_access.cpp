#include "window/window_access.h"

#include <QVariant>

namespace ravu::desktop {

WindowAccess::WindowAccess(QQuickWindow *window) : window_(window) {}

bool WindowAccess::exists() const { return !window_.isNull(); }

QString WindowAccess::account_number_input() const { return root_text("account_number_input"); }

QString WindowAccess::invite_code_input() const { return root_text("invite_code_input"); }

// The root's aliases of the panels' entry fields; empty once the window is gone.
QString WindowAccess::root_text(const char *name) const {
  if (window_.isNull()) return {};
  return window_->property(name).toString();
}

}  // namespace ravu::desktop
