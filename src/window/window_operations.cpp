// The window operations of the flows on the main window's toolkit window.
// Positions under X11 go to the X server directly: the toolkit would round
// them through its logical pixels.
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QQuickItem>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <mutex>

#include "window/window_access.h"
#include "window/work_area.h"

namespace ravu::desktop {

namespace {

xcb_connection_t *toolkit_connection() {
  auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

// The drag's pointer connection: opened on the first query and kept; a
// failed open is not retried.
struct PointerConnection {
  xcb_connection_t *connection = nullptr;
  xcb_window_t root = 0;
};

PointerConnection *pointer_connection() {
  static std::once_flag once;
  static PointerConnection link;
  std::call_once(once, [] {
    int number = 0;
    xcb_connection_t *c = xcb_connect(nullptr, &number);
    if (!c || xcb_connection_has_error(c)) {
      if (c) xcb_disconnect(c);
      return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; it.rem > 0 && i < number; ++i) xcb_screen_next(&it);
    if (it.rem <= 0) {
      xcb_disconnect(c);
      return;
    }
    link = {c, it.data->root};
  });
  return link.connection ? &link : nullptr;
}

// The toolkit's scale factor at start-up, which it cannot change later.
double startup_factor(const QQuickWindow &window) { return window.devicePixelRatio(); }

}  // namespace

std::optional<WorkArea> WindowAccess::query_work_area() { return ravu::desktop::query_work_area(); }

void WindowAccess::show() {
  if (window_) window_->show();
}

void WindowAccess::hide() {
  if (window_) window_->hide();
}

void WindowAccess::minimize() {
  if (window_) window_->showMinimized();
}

bool WindowAccess::raise_native() {
  if (!window_ || !window_->handle()) return false;
  window_->setWindowStates(window_->windowStates() & ~Qt::WindowMinimized);
  window_->setVisible(true);
  window_->raise();
  window_->requestActivate();
  return true;
}

std::optional<bool> WindowAccess::in_background() const {
  // Only the X11 layer reports the window manager's minimised state.
  if (!window_ || !window_->handle() || !on_x11()) return std::nullopt;
  return (window_->windowStates() & Qt::WindowMinimized) || !window_->isVisible();
}

bool WindowAccess::placeable() const { return window_ && window_->handle(); }

void WindowAccess::set_scale(float scale) {
  if (!window_) return;
  const double ratio = static_cast<double>(scale) / startup_factor(*window_);
  // At the start-up factor (the usual case) nothing changes.
  if (std::abs(ratio - content_scale_) < 1e-4) return;
  content_scale_ = ratio;
  if (QQuickItem *content = window_->contentItem()) {
    content->setTransformOrigin(QQuickItem::TopLeft);
    content->setScale(std::abs(ratio - 1.0) < 1e-4 ? 1.0 : ratio);
  }
}

double WindowAccess::scale_factor() const {
  return window_ ? window_->devicePixelRatio() * content_scale_ : 1.0;
}

void WindowAccess::resize(PixelSize size) {
  if (!window_) return;
  const double dpr = window_->devicePixelRatio();
  const QSize logical(static_cast<int>(std::lround(size.width / dpr)), static_cast<int>(std::lround(size.height / dpr)));
  if (logical == window_->size()) return;
  window_->setMinimumSize(logical);
  window_->setMaximumSize(logical);
  window_->resize(logical);
}

PixelSize WindowAccess::size() const {
  if (!window_) return {};
  const double dpr = window_->devicePixelRatio();
  return {static_cast<std::uint32_t>(std::lround(window_->width() * dpr)),
          static_cast<std::uint32_t>(std::lround(window_->height() * dpr))};
}

FrameExtents WindowAccess::frame_extents() const {
  xcb_connection_t *c = toolkit_connection();
  if (!c || !window_ || !window_->handle()) return {};
  static constexpr char kName[] = "_NET_FRAME_EXTENTS";
  xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof kName - 1, kName), nullptr);
  if (!atom) return {};
  const xcb_atom_t name = atom->atom;
  std::free(atom);
  if (name == XCB_ATOM_NONE) return {};
  xcb_get_property_reply_t *reply = xcb_get_property_reply(
      c, xcb_get_property(c, 0, static_cast<xcb_window_t>(window_->winId()), name, XCB_ATOM_CARDINAL, 0, 4), nullptr);
  if (!reply) return {};
  FrameExtents frame;
  if (const auto v = four_cardinals(*reply)) frame = {(*v)[0], (*v)[1], (*v)[2], (*v)[3]};
  std::free(reply);
  return frame;
}

void WindowAccess::move(PixelPoint at) {
  xcb_connection_t *c = toolkit_connection();
  if (!c || !window_ || !window_->handle()) return;
  const std::uint32_t values[] = {static_cast<std::uint32_t>(at.x), static_cast<std::uint32_t>(at.y)};
  // The toolkit's own connection, so that the move comes after its own requests.
  xcb_configure_window(c, static_cast<xcb_window_t>(window_->winId()), XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y,
                       values);
  xcb_flush(c);
}

void WindowAccess::shift_logical(double dx, double dy) {
  if (window_)
    window_->setPosition(window_->position() + QPoint(static_cast<int>(std::lround(dx)), static_cast<int>(std::lround(dy))));
}

void WindowAccess::set_icon(const IconBitmap &icon) {
  if (!window_ || icon.width == 0 || icon.height == 0) return;
  QImage image(icon.pixels.data(), static_cast<int>(icon.width), static_cast<int>(icon.height),
               static_cast<qsizetype>(icon.width) * 4, QImage::Format_RGBA8888);
  window_->setIcon(QIcon(QPixmap::fromImage(image.copy())));
  if (xcb_connection_t *c = toolkit_connection()) xcb_flush(c);
}

void WindowAccess::start_system_move() {
  if (window_) window_->startSystemMove();
}

std::optional<WindowPort::Pointer> WindowAccess::query_pointer() {
  PointerConnection *link = pointer_connection();
  if (!link) return std::nullopt;
  xcb_query_pointer_reply_t *reply =
      xcb_query_pointer_reply(link->connection, xcb_query_pointer(link->connection, link->root), nullptr);
  if (!reply) return std::nullopt;
  Pointer p{reply->root_x, reply->root_y, (reply->mask & XCB_BUTTON_MASK_1) != 0};
  std::free(reply);
  return p;
}

bool WindowAccess::on_x11() const { return QGuiApplication::platformName() == QLatin1String("xcb"); }

}  // namespace ravu::desktop
