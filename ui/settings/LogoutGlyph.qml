import QtQuick
import QtQuick.Shapes
import RavuConnect

// Log-out glyph of the settings header: a door frame open to the left and
// an arrow leaving it towards the left edge.
Item {
    id: root

    property color color: "#FA5D5D"

    width: 18
    height: 19

    RoundedBox {
        width: root.width
        height: root.height
        viewbox_width: 18
        viewbox_height: 19
        fill: root.color
        commands: "M17.2083,0 H10.851 A0.7917,0.7917 0 0 0 10.851,1.5833 H16.4118 V17.4167 H10.851 A0.7917,0.7917 0 0 0 10.851,19 H17.2083 A0.7917,0.7917 0 0 0 18,18.2083 V0.7917 A0.7917,0.7917 0 0 0 17.2083,0 Z"
    }
    RoundedBox {
        width: root.width
        height: root.height
        viewbox_width: 18
        viewbox_height: 19
        stroke: root.color
        stroke_width: 1.58
        line_cap: ShapePath.RoundCap
        commands: "M12.7,9.5 H0.79 M4.765,5.5417 L0.79,9.5 L4.765,13.45833"
    }
}
