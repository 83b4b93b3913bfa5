import QtQuick

// The yellow action button of the routing page. `button_enabled` gates the
// click and the look; the item itself stays enabled so hover and press are
// still tracked without changing the disabled colours.
Rectangle {
    id: root

    property string text
    property bool button_enabled: true
    property real font_size: 14
    property int font_weight: 500

    signal clicked()

    implicitWidth: Math.max(0, Math.ceil(label.implicitWidth))
    implicitHeight: Math.max(0, Math.ceil(label.implicitHeight))
    height: 39
    radius: 9
    border.width: 0
    color: !button_enabled ? "#A8A04C"
         : touch.pressed ? "#C9BF45"
         : touch.containsMouse ? "#D9CD4D"
         : "#FAED5D"

    Text {
        id: label
        objectName: "label"
        readonly property real label_width: Math.max(0, Math.ceil(implicitWidth))
        readonly property real label_height: Math.max(0, Math.ceil(implicitHeight))
        x: (root.width - label_width) / 2
        y: (root.height - label_height) / 2
        width: label_width
        height: label_height
        text: root.text
        textFormat: Text.PlainText
        font.pixelSize: root.font_size
        font.weight: root.font_weight
        color: root.button_enabled ? "#141517" : "#43401E"
        Accessible.role: Accessible.StaticText
        Accessible.name: root.text
    }

    MouseArea {
        id: touch
        objectName: "touch"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: root.button_enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: if (root.button_enabled) root.clicked()
    }
}
