import QtQuick
import Ravu.Globals
import RavuConnect

// Asks whether to install the newer version the banner announces. Only its
// own controls close it: it takes no Escape and does not follow the banner.
ConfirmDialog {
    objectName: "UpdateInstallDialog"

    title: Tr.tr(UiText.language, "update_install")
    body_lines: Tr.tr_lines(UiText.language, "update_install_note")
    confirm_text: Tr.tr(UiText.language, "yes")
    cancel_text: Tr.tr(UiText.language, "no")

    onConfirmed: {
        UiState.update_install_open = false
        UiState.install_update()
    }
    onCancelled: UiState.update_install_open = false

    ArrowUpIcon {
        x: 22
        y: 21
        width: 22
        height: 24
        color: "#FAED5D"
    }
}
