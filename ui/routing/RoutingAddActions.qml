import QtQuick
import Ravu.Globals

// The add and cancel buttons of the open panel.
Item {
    id: root
    objectName: "RoutingAddActions"
    height: 106

    Item {
        x: 20
        width: root.width - 40
        height: 106

        RoutingButton {
            objectName: "addButton"
            y: 0
            width: parent.width
            height: 39
            text: Tr.tr(UiText.language, "routing_add")
            button_enabled: UiState.can_add_rule
            onClicked: UiState.add_rule()
        }

        RoutingSecondaryButton {
            objectName: "cancelButton"
            y: 47
            width: parent.width
            text: Tr.tr(UiText.language, "cancel")
            onClicked: UiState.set_add_panel_open(false)
        }
    }
}
