import QtQuick

// The dark cancel button of the add-rule panel with a yellow label.
Rectangle {
    id: root

    property string text

    signal clicked()

    implicitWidth: Math.max(0, Math.ceil(label.implicitWidth))
    implicitHeight: Math.max(0, Math.ceil(label.implicitHeight))
    height: 39
    radius: 9
    border.width: 0
    color: touch.pressed ? "#3A3A2E" : touch.containsMouse ? "#525241" : "#454438"

    Text {
        id: label
        readonly property real label_width: Math.max(0, Math.ceil(implicitWidth))
        readonly property real label_height: Math.max(0, Math.ceil(implicitHeight))
        x: (root.width - label_width) / 2
        y: (39 - label_height) / 2
        width: label_width
        height: label_height
        text: root.text
        textFormat: Text.PlainText
        font.pixelSize: 14
        font.weight: 500
        color: "#FAED5D"
        Accessible.role: Accessible.StaticText
        Accessible.name: root.text
    }

    MouseArea {
        id: touch
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
