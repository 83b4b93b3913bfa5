// The one holder of the main window's toolkit window. The logic reaches the
// window through it (as its WindowPort) and never keeps the pointer itself.
#pragma once

#include <QPointer>
#include <QQuickWindow>
#include <QString>

#include "app/ports.h"

#include <optional>

namespace ravu::desktop {

class WindowAccess final : public WindowPort {
 public:
  explicit WindowAccess(QQuickWindow *window);

  // The main window's toolkit window; null once it is gone.
  QQuickWindow *window() const { return window_.data(); }

  bool exists() const override;
  QString account_number_input() const override;
  QString invite_code_input() const override;

  // The window operations of the flows (window_operations.cpp).
  std::optional<WorkArea> query_work_area() override;
  void show() override;
  void hide() override;
  void minimize() override;
  bool raise_native() override;
  std::optional<bool> in_background() const override;
  bool placeable() const override;
  void set_scale(float scale) override;
  double scale_factor() const override;
  void resize(PixelSize size) override;
  PixelSize size() const override;
  FrameExtents frame_extents() const override;
  void move(PixelPoint outer_top_left) override;
  void move_logical(double x, double y) override;
  void set_icon(const IconBitmap &icon) override;
  void start_system_move() override;
  std::optional<Pointer> query_pointer() override;
  bool on_x11() const override;

 private:
  QString root_text(const char *name) const;

  QPointer<QQuickWindow> window_;
  double content_scale_ = 1.0;  // the UI scale relative to the start-up factor
};

}  // namespace ravu::desktop
