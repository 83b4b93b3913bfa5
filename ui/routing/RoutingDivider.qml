import QtQuick

// The line between the entry row and the open panel.
Item {
    objectName: "RoutingDivider"
    height: 2

    Rectangle {
        x: 20
        width: parent.width - 40
        height: 2
        color: "#4E5057"
    }
}
