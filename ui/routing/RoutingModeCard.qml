import QtQuick
import Ravu.Globals
import RavuConnect

// One of the two mode cards: icon, label and a yellow border while active.
PixelBox {
    id: root

    property bool active: false
    property string text
    // The icon component; it gets `color` set from the state.
    property Component icon

    signal clicked()

    height: 65
    radius: 11
    border_width: 2
    border_color: active ? "#FAED5D" : "#33363D"
    color: touch.containsMouse ? "#27292D" : "#232429"

    Loader {
        x: 12
        y: 21.5
        width: 22
        height: 22
        sourceComponent: root.icon
        onLoaded: {
            item.width = 22
            item.height = 22
            item.color = Qt.binding(function () { return root.active ? "#FAED5D" : "#A6ACB3" })
        }
    }

    Text {
        objectName: "label"
        x: 44
        width: root.width - 56
        height: 65
        text: root.text
        textFormat: Text.PlainText
        font.pixelSize: 14
        font.weight: 600
        color: "#B9C2CB"
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.NoWrap
        elide: Text.ElideRight
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    MouseArea {
        id: touch
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
