import QtQuick
import RavuConnect

// Letter i in a ring.
RoundedBox {
    property color color: "transparent"

    viewbox_x: 2
    viewbox_y: 2
    viewbox_width: 20
    viewbox_height: 20
    fill: color
    commands: "M11,7h2v2h-2zM11,11h2v6h-2zM12,2C6.48,2 2,6.48 2,12s4.48,10 10,10 10,-4.48 10,-10S17.52,2 12,2zM12,20c-4.41,0 -8,-3.59 -8,-8s3.59,-8 8,-8 8,3.59 8,8 -3.59,8 -8,8z"
}
