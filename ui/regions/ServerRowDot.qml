import QtQuick

// The selection dot, in the strip the selected row frees on its left.
Item {
    property bool locked: false
    x: 4
    y: 30
    width: 9
    height: 9
    opacity: locked ? 0.35 : 1

    Rectangle {
        width: 9
        height: 9
        radius: 4.5
        color: "#FAED5D"
        border.width: 0
    }
}
