import QtQuick
import Ravu.Globals

// What to type on the current tab, shown while the panel is closed.
Item {
    id: root
    objectName: "RoutingHint"
    height: Math.ceil(hint.implicitHeight)

    Text {
        id: hint
        width: root.width
        text: Tr.tr(UiText.language, UiState.routing_tab === "apps" ? "routing_hint_apps" : "routing_hint_sites")
        textFormat: Text.PlainText
        color: "#6F6F78"
        font.pixelSize: 13
        font.weight: 400
        horizontalAlignment: Text.AlignLeft
        verticalAlignment: Text.AlignTop
        wrapMode: Text.WordWrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
