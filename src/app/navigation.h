// Screens, pages, the language and the text look-up of the forms.
#pragma once

#include <QString>

namespace ravu::desktop {

class AppState;

// "signup-cancel" becomes "billing" or "welcome" by the backend settings.
void navigate_screen(AppState &app, const QString &name);
// Leaving the routing page closes its add-rule panel first.
void navigate_page(AppState &app, const QString &name);
void set_language(AppState &app, int index);
// "sites" when the UI cannot be reached.
QString current_routing_tab(const AppState &app);
// The language LC_ALL, LC_MESSAGES or LANG ask for: 0 Russian, 1 English.
int detect_language();

}  // namespace ravu::desktop
