import QtQuick
import RavuConnect

// Left chevron of the back controls.
RoundedBox {
    property color color: "#FAED5D"

    viewbox_x: 8
    viewbox_y: 6
    viewbox_width: 7.41
    viewbox_height: 12
    fill: color
    commands: "M15.41,16.59L10.83,12l4.58,-4.59L14,6l-6,6 6,6 1.41,-1.41z"
}
