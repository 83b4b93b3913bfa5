import QtQuick
import RavuConnect

// Two overlapping sheets.
RoundedBox {
    property color color: "transparent"

    viewbox_x: 0
    viewbox_y: 0
    viewbox_width: 12
    viewbox_height: 14
    fill: color
    commands: "M12,2.94737 L12,14 L3,14 L3,2.94737 L12,2.94737 Z M10.5,4.42105 L4.5,4.42105 L4.5,12.5263 L10.5,12.5263 L10.5,4.42105 Z M8.25,0 L8.25,1.47368 L1.5,1.47368 L1.5,8.75 L0,8.75 L0,0 L8.25,0 Z"
}
