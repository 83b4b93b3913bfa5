import QtQuick
import QtQuick.Shapes
import RavuConnect

// Upward arrow of the update notices.
RoundedBox {
    property color color: "transparent"

    viewbox_x: 6
    viewbox_y: 5.5
    viewbox_width: 10
    viewbox_height: 11
    stroke: color
    stroke_width: 1.5
    line_cap: ShapePath.RoundCap
    commands: "M11 16.5V6.07895M6 10.1316L11 5.5L16 10.1316"
}
