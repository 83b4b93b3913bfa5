import QtQuick
import RavuConnect

// Magnifier: the lens and the handle, each a stroked path in the same box.
Item {
    property color color: "#B9C2CB"

    width: 13
    height: 13

    RoundedBox {
        width: 13
        height: 13
        viewbox_x: 0.75
        viewbox_y: 0.75
        viewbox_width: 10.5
        viewbox_height: 10.5
        stroke: parent.color
        stroke_width: 1
        commands: "M 8.390625 4.5703125 C 8.390625 2.4609375 6.6796875 0.75 4.5703125 0.75 C 2.4609375 0.75 0.75 2.4609375 0.75 4.5703125 C 0.75 6.6796875 2.4609375 8.390625 4.5703125 8.390625 C 6.6796875 8.390625 8.390625 6.6796875 8.390625 4.5703125 Z"
    }
    RoundedBox {
        width: 13
        height: 13
        viewbox_x: 0.75
        viewbox_y: 0.75
        viewbox_width: 10.5
        viewbox_height: 10.5
        stroke: parent.color
        stroke_width: 1
        commands: "M 11.25 11.25 L 7.1953125 7.1953125"
    }
}
