import QtQuick
import RavuConnect

// One row of the language sheet; the check mark exists only on the current
// language's row.
Item {
    id: root

    property string caption
    property bool current: false

    signal activated()

    width: 419
    height: 52

    Rectangle {
        width: 419
        height: 52
        radius: 11
        color: touch.containsMouse ? "#2C2D33" : "transparent"
    }
    Text {
        x: 13
        width: Math.ceil(implicitWidth)
        height: 52
        text: root.caption
        textFormat: Text.PlainText
        verticalAlignment: Text.AlignVCenter
        color: "#BDC9DA"
        font.pixelSize: 15
        font.weight: 600
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Loader {
        objectName: "check"
        active: root.current
        x: root.width - 33
        y: 19
        sourceComponent: CheckIcon {
            width: 20
            height: 14
            color: "#FAED5D"
        }
    }
    MouseArea {
        id: touch
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.activated()
    }
}
