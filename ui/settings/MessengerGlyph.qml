import QtQuick
import RavuConnect

// Messenger glyph: a paper plane pointing up and to the right.
RoundedBox {
    property color color: "#A6ACB3"

    viewbox_x: 3
    viewbox_y: 4.44
    viewbox_width: 18.02
    viewbox_height: 15.12
    fill: color
    commands: "M9.78,18.65l0.28,-4.23 7.68,-6.92c0.34,-0.31 -0.07,-0.46 -0.52,-0.19L7.74,13.3 3.64,12c-0.88,-0.25 -0.89,-0.86 0.2,-1.3l15.97,-6.16c0.73,-0.33 1.43,0.18 1.15,1.3l-2.72,12.81c-0.19,0.91 -0.74,1.13 -1.5,0.71L12.6,16.3l-1.99,1.93c-0.23,0.23 -0.42,0.42 -0.83,0.42z"
}
