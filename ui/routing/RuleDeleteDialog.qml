import QtQuick
import Ravu.Globals
import RavuConnect

// Asks before removing a routing rule; "Yes" closes first, then removes the
// rule the flows remembered.
ConfirmDialog {
    objectName: "RuleDeleteDialog"

    title: Tr.tr(UiText.language, UiState.rule_delete_is_app ? "routing_delete_title_app" : "routing_delete_title_site")
    body_lines: []
    confirm_text: Tr.tr(UiText.language, "yes")
    cancel_text: Tr.tr(UiText.language, "cancel")

    onConfirmed: {
        UiState.rule_delete_open = false
        UiState.confirm_remove_rule()
    }
    onCancelled: UiState.rule_delete_open = false

    TrashIcon {
        objectName: "trashIcon"
        x: 23
        y: 23
        width: 20
        height: 20
        color: "#FA5D5D"
    }
}
