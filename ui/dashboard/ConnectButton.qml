import QtQuick

// The dashboard's main action: a rounded frame whose colours follow the
// connection state, and a centred caption. It knows nothing of the logic.
Item {
    id: button

    property string connection_state: "disconnected"
    property string label: ""
    readonly property bool is_on: connection_state === "connected" || connection_state === "disconnecting"
    readonly property bool hovered: touch.containsMouse

    signal clicked()

    height: 51

    Rectangle {
        id: frame
        objectName: "frame"
        anchors.fill: parent
        radius: 16
        color: button.connection_state === "connecting" ? "#B8AC3C"
             : button.is_on ? "transparent"
             : button.hovered ? "#D9CD4D" : "#FAED5D"
        border.width: button.is_on ? 2 : 0
        border.color: button.connection_state === "disconnecting" || button.hovered ? "#D9CD4D" : "#FAED5D"
    }

    Text {
        id: caption
        objectName: "caption"
        // The natural size of the text, centred by position.
        x: (button.width - width) / 2
        y: (51 - height) / 2
        text: button.label
        textFormat: Text.PlainText
        wrapMode: Text.NoWrap
        elide: Text.ElideNone
        font.pixelSize: 14
        font.weight: 500
        color: button.connection_state === "connecting" ? "#232429"
             : button.connection_state === "disconnecting" ? "#D9CD4D"
             : button.is_on ? "#FAED5D" : "#141517"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    MouseArea {
        id: touch
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
