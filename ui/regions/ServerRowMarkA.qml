import QtQuick

// The selected row's background, across the whole list width.
Rectangle {
    property real body_width: 0
    x: -32
    y: 0
    width: body_width + 64
    height: 69
    color: "#1F2025"
    border.width: 0
}
