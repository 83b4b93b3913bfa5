import QtQuick

// One tab of the navigation column: an icon and a label that light up while
// the tab's page is shown or the pointer is over it.
Item {
    id: tab

    property bool active: false
    property string label
    // The icon component; the tab gives it its box and colour.
    property Component icon

    readonly property color tab_color: active || touch.containsMouse ? "#FAED5D" : "#555861"

    signal clicked()

    height: 40

    // Icon cell of 20, a gap of 10, then the label at its natural width
    // (a long label runs past the row; the bar's clip cuts it).
    Item {
        id: row
        x: 20
        width: tab.width - 20
        height: 40

        Item {
            width: 20
            height: 40

            Loader {
                objectName: "NavTabIcon"
                x: 0
                y: 10
                width: 20
                height: 20
                sourceComponent: tab.icon
                onLoaded: item.color = Qt.binding(() => tab.tab_color)
            }
        }

        Text {
            objectName: "NavTabLabel"
            x: 30
            width: implicitWidth
            height: 40
            text: tab.label
            textFormat: Text.PlainText
            color: tab.tab_color
            font.pixelSize: 13
            font.weight: 400
            verticalAlignment: Text.AlignVCenter
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.NoWrap
            Accessible.role: Accessible.StaticText
            Accessible.name: tab.label
        }
    }

    MouseArea {
        id: touch
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: tab.clicked()
    }
}
