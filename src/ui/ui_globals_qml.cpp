#include "ui/ui_globals_qml.h"

#include <QQmlEngine>
#include <QUrl>

#include "ui/ui_state.h"
#include "ui/ui_text.h"

namespace ravu::desktop {

void register_ui_globals(UiState *state, UiText *text) {
  static constexpr const char *uri = "Ravu.Globals";
  qmlRegisterSingletonInstance(uri, 1, 0, "UiState", state);
  qmlRegisterSingletonInstance(uri, 1, 0, "UiText", text);
  // Tr reaches UiText through a module of its own: importing the module that
  // holds Tr itself would be a cycle.
  qmlRegisterSingletonInstance("Ravu.Globals.Text", 1, 0, "UiText", text);
  qmlRegisterSingletonType(QUrl(QStringLiteral("qrc:/ravu/globals/Tr.qml")), uri, 1, 0, "Tr");
}

}  // namespace ravu::desktop
