import QtQuick
import QtQuick.Shapes
import RavuConnect

// Right chevron of the menu rows; its line cap is the one setting users change.
RoundedBox {
    property color color: "transparent"
    line_cap: ShapePath.RoundCap

    viewbox_x: 1
    viewbox_y: 2
    viewbox_width: 6
    viewbox_height: 10
    stroke: color
    stroke_width: 2
    commands: "M1,2 L7,7 L1,12"
}
