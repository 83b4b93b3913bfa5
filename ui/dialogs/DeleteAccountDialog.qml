import QtQuick
import Ravu.Globals
import RavuConnect

// Asks before the account is deleted for good.
ConfirmDialog {
    objectName: "DeleteAccountDialog"

    title: Tr.tr(UiText.language, "delete_confirm_title")
    body_lines: Tr.tr_lines(UiText.language, "delete_confirm_warning")
    confirm_text: Tr.tr(UiText.language, "delete_account")
    cancel_text: Tr.tr(UiText.language, "cancel")

    onConfirmed: {
        UiState.delete_account_open = false
        UiState.delete_account()
    }
    onCancelled: UiState.delete_account_open = false

    TrashIcon {
        x: 23
        y: 23
        width: 20
        height: 20
        color: "#FA5D5D"
    }
}
