// The one holder of the main window's toolkit window. The logic reaches the
// window through it (as its WindowPort) and never keeps the pointer itself.
#pragma once

#include <QPointer>
#include <QQuickWindow>
#include <QString>

#include "app/ports.h"

namespace ravu::desktop {

class WindowAccess final : public WindowPort {
 public:
  explicit WindowAccess(QQuickWindow *window);

  // The main window's toolkit window; null once it is gone.
  QQuickWindow *window() const { return window_.data(); }

  bool exists() const override;
  QString account_number_input() const override;
  QString invite_code_input() const override;

 private:
  QString root_text(const char *name) const;

  QPointer<QQuickWindow> window_;
};

}  // namespace ravu::desktop
