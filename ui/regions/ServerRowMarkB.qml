import QtQuick

// The background of a row under the pointer, across the whole list width.
Rectangle {
    property real body_width: 0
    x: -32
    y: 0
    width: body_width + 64
    height: 69
    color: "#212326"
    border.width: 0
}
