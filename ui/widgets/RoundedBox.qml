import QtQuick
import QtQuick.Shapes
import "geometry.js" as Geometry

// A vector path fitted into its box: the view box is scaled uniformly by the
// smaller ratio and centred ("contain"). The stroke width is in view-box
// units, so it scales with the drawing. The icons are built on it.
Item {
    id: root

    property string commands
    property color fill: "transparent"
    property color stroke: "transparent"
    property real stroke_width: 0
    property int line_cap: ShapePath.FlatCap
    property real viewbox_x: 0
    property real viewbox_y: 0
    property real viewbox_width: 0
    property real viewbox_height: 0

    readonly property real icon_scale: Geometry.smaller(Geometry.f32(width / viewbox_width),
                                                        Geometry.f32(height / viewbox_height))

    Shape {
        // Scaling the whole shape maps view-box units to the box and the
        // stroke with them; the offset puts the view box's centre on the box's.
        x: root.width / 2 - (root.viewbox_x + root.viewbox_width / 2) * root.icon_scale
        y: root.height / 2 - (root.viewbox_y + root.viewbox_height / 2) * root.icon_scale
        width: root.viewbox_x + root.viewbox_width
        height: root.viewbox_y + root.viewbox_height
        visible: isFinite(root.icon_scale) && root.icon_scale > 0 && root.commands !== ""
        antialiasing: true
        transform: Scale {
            xScale: root.icon_scale
            yScale: root.icon_scale
        }

        ShapePath {
            fillColor: root.fill
            fillRule: ShapePath.OddEvenFill
            strokeColor: root.stroke
            // A width of 0 would still draw a hairline; negative draws no stroke.
            strokeWidth: root.stroke_width > 0 ? root.stroke_width : -1
            capStyle: root.line_cap
            joinStyle: ShapePath.RoundJoin
            miterLimit: 4
            PathSvg { path: root.commands }
        }
    }
}
