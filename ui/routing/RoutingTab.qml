import QtQuick

// One of the two rule tabs: icon and label centred, a yellow underline while active.
Item {
    id: root

    property bool active: false
    property string text
    property real font_size: 14
    property Component icon

    readonly property color label_color: active || touch.containsMouse ? "#B9C2CB" : "#7C8087"

    signal clicked()

    height: 39

    Row {
        y: 1
        height: 21
        spacing: 10
        x: (root.width - width) / 2

        Item {
            width: 17
            height: 21
            Loader {
                y: 2
                width: 17
                height: 17
                sourceComponent: root.icon
                onLoaded: {
                    item.width = 17
                    item.height = 17
                    item.color = Qt.binding(function () { return root.label_color })
                }
            }
        }

        Text {
            objectName: "label"
            width: Math.ceil(implicitWidth)
            height: 21
            text: root.text
            textFormat: Text.PlainText
            font.pixelSize: root.font_size
            font.weight: 600
            color: root.label_color
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    Item {
        objectName: "underline"
        y: 35
        width: root.width
        height: 3
        opacity: root.active ? 1 : 0
        Rectangle {
            width: parent.width
            height: 3
            color: "#FAED5D"
        }
    }

    MouseArea {
        id: touch
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
