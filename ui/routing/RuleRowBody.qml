import QtQuick
import RavuConnect

// One rule: its label and the cross that asks to remove it.
Rectangle {
    id: root

    property string text

    signal remove_clicked()

    height: 46
    radius: 12
    border.width: 0
    color: "#2C2D33"

    Text {
        objectName: "label"
        x: 25
        width: root.width - 76
        height: 46
        text: root.text
        textFormat: Text.PlainText
        color: "#B9C2CB"
        font.pixelSize: 12
        font.weight: 500
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.NoWrap
        elide: Text.ElideRight
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Item {
        x: root.width - 39
        width: 30
        height: 46

        CrossIcon {
            x: 10.5
            y: 18.5
            width: 9
            height: 9
            color: "#A6ACB3"
        }

        MouseArea {
            objectName: "removeArea"
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: root.remove_clicked()
        }
    }
}
