import QtQuick
import QtQuick.Shapes
import Ravu.Globals
import RavuConnect

// Asks before logging out and reminds the user to save the account number.
ConfirmDialog {
    objectName: "LogoutConfirmDialog"

    title: Tr.tr(UiText.language, "exit_confirm_title")
    body_lines: Tr.tr_lines(UiText.language, "exit_confirm_warning")
    confirm_text: Tr.tr(UiText.language, "yes")
    cancel_text: Tr.tr(UiText.language, "cancel")

    onConfirmed: {
        UiState.logout_confirm_open = false
        UiState.logout()
    }
    onCancelled: UiState.logout_confirm_open = false

    // The exit icon: a door frame open to the right and an arrow leaving it,
    // its 18 x 19 view box stretched over the box on each axis.
    Item {
        objectName: "exitIcon"
        x: 21
        y: 20
        width: 24
        height: 26

        Item {
            width: 18
            height: 19
            transform: Scale { xScale: 24 / 18; yScale: 26 / 19 }

            RoundedBox {
                width: 18
                height: 19
                viewbox_width: 18
                viewbox_height: 19
                fill: "#FA5D5D"
                commands: "M0.7917,0 H7.149 A0.7917,0.7917 0 0 1 7.149,1.5833 H1.5882 V17.4167 H7.149 A0.7917,0.7917 0 0 1 7.149,19 H0.7917 A0.7917,0.7917 0 0 1 0,18.2083 V0.7917 A0.7917,0.7917 0 0 1 0.7917,0 Z"
            }
            RoundedBox {
                width: 18
                height: 19
                viewbox_width: 18
                viewbox_height: 19
                stroke: "#FA5D5D"
                stroke_width: 1.5833
                line_cap: ShapePath.RoundCap
                commands: "M6.0856,9.5 H17.2083 M13.23484,5.5417 L17.2083,9.5 L13.23484,13.45833"
            }
        }
    }
}
