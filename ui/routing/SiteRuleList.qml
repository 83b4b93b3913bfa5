import QtQuick
import Ravu.Globals

// The site rules of the closed panel, the preset last when it is on.
RuleList {
    objectName: "SiteRuleList"
    model: UiState.site_rules
    onRemove: function (key) { UiState.ask_remove_site(key) }
}
