import QtQuick
import Ravu.Globals

// The all-Russian-sites preset row with its own add button.
Item {
    id: root
    objectName: "RoutingPresetButton"
    height: 95

    Item {
        x: 20
        y: 22
        width: root.width - 40
        height: 40

        Text {
            width: Math.ceil(implicitWidth)
            height: 40
            text: Tr.tr(UiText.language, "routing_preset_all_ru")
            textFormat: Text.PlainText
            color: "#B9C2CB"
            font.pixelSize: 13
            font.weight: 500
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        RoutingButton {
            objectName: "presetAddButton"
            x: root.width - 40 - 97
            y: 4
            width: 97
            height: 32
            text: Tr.tr(UiText.language, "routing_add")
            font_size: 12
            font_weight: 600
            onClicked: UiState.add_service_rule()
        }
    }
}
