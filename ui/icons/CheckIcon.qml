import QtQuick
import RavuConnect

// Tick mark.
RoundedBox {
    property color color: "transparent"

    viewbox_x: 3.41
    viewbox_y: 5.59
    viewbox_width: 17.59
    viewbox_height: 13.41
    fill: color
    commands: "M9,16.17L4.83,12l-1.42,1.41L9,19 21,7l-1.41,-1.41z"
}
