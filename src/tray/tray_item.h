// The tray item: a StatusNotifierItem with a dbusmenu menu, published by the
// program itself on the session bus.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/ports.h"
#include "icons/png_icon.h"

namespace ravu::desktop {

// The fixed texts of one language (1 English, anything else Russian).
struct TrayTexts {
  QString status_connected, status_disconnected;
  QString state_connected, state_disconnected;
  QString connect, disconnect, open, quit, title;
};
TrayTexts tray_texts(int language);

// What the menu and the item's activation do. Each is called on the thread
// that serves the bus and must only post its work to the UI event loop.
struct TrayActions {
  std::function<void()> activate;  // left click and "Open"
  std::function<void()> toggle;    // Connect / Disconnect
  std::function<void()> quit;
};

// Whether a StatusNotifierWatcher owns its name on the session bus: the two
// names asked in turn, each question limited to 2 s. No bus means no.
bool tray_watcher_present();

class TrayService;

class StatusNotifierTray final : public TrayPort {
 public:
  ~StatusNotifierTray() override;
  // Claims "org.kde.StatusNotifierItem-<pid>-1", exports the item at
  // /StatusNotifierItem and its menu at /MenuBar, and registers with the
  // watcher. On failure the error's description.
  static std::variant<std::shared_ptr<StatusNotifierTray>, std::string> create(int language,
                                                                                std::vector<TrayPixmap> icons,
                                                                                TrayActions actions);
  void update(int language, bool connected) override;
  QString service_name() const;

 private:
  explicit StatusNotifierTray(std::unique_ptr<TrayService> service);
  std::unique_ptr<TrayService> service_;
};

}  // namespace ravu::desktop
