import QtQuick
import QtQuick.Shapes
import RavuConnect

// Cross of two diagonal strokes.
RoundedBox {
    property color color: "transparent"

    viewbox_x: 0.71
    viewbox_y: 0.71
    viewbox_width: 10
    viewbox_height: 10
    stroke: color
    stroke_width: 2
    line_cap: ShapePath.RoundCap
    commands: "M0.707031 10.707L10.707 0.707068M0.707031 0.707031L10.707 10.707"
}
