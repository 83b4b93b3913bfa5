import QtQuick
import Ravu.Globals

// The application rules of the closed panel.
RuleList {
    objectName: "AppRuleList"
    model: UiState.app_rules
    onRemove: function (key) { UiState.ask_remove_app(key) }
}
