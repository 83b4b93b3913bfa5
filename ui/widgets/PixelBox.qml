import QtQuick
import QtQuick.Window

// A rounded box, filled and bordered, whose edges and border land on whole
// device pixels at any scale. The software renderer paints a rectangle as
// separate fills and corner images laid out in whole logical pixels; at a
// fractional scale each piece rounds on its own, which leaves seams in a
// translucent fill and borders of unequal width. Here the rectangle is drawn
// unscaled, in device pixels, from the device pixel nearest to the box's
// origin, so every piece is whole.
Item {
    id: root

    property color color: "transparent"
    property color border_color: "transparent"
    // Logical pixels; drawn as a whole number of device pixels, at least one.
    property real border_width: 0
    property real radius: 0

    // Device pixels per unit of this item and the device position of its
    // origin. Bindings cannot follow the moves of every ancestor, so they are
    // read again before each frame is drawn.
    property real device_scale: 1
    property point device_origin: Qt.point(0, 0)

    readonly property int device_border: border_width > 0 ? Math.max(Math.round(border_width * device_scale), 1) : 0

    function refresh() {
        if (!Window.window)
            return
        const ratio = Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1
        const origin = mapToItem(null, 0, 0)
        const unit = mapToItem(null, 1, 0)
        // Item transforms are single precision: 1.25 may read 1.2499999.
        const scale = Math.round(Math.hypot(unit.x - origin.x, unit.y - origin.y) * ratio * 1e5) / 1e5
        if (scale > 0 && scale !== device_scale)
            device_scale = scale
        const at = Qt.point(origin.x * ratio, origin.y * ratio)
        if (at.x !== device_origin.x || at.y !== device_origin.y)
            device_origin = at
    }

    Component.onCompleted: refresh()
    onWidthChanged: refresh()
    onHeightChanged: refresh()

    Connections {
        target: root.Window.window
        function onAfterAnimating() { root.refresh() }
    }

    Rectangle {
        objectName: "pixelFace"
        readonly property real face_left: Math.round(root.device_origin.x)
        readonly property real face_top: Math.round(root.device_origin.y)

        transformOrigin: Item.TopLeft
        scale: 1 / root.device_scale
        x: (face_left - root.device_origin.x) / root.device_scale
        y: (face_top - root.device_origin.y) / root.device_scale
        width: Math.max(Math.round(root.device_origin.x + root.width * root.device_scale) - face_left, 1)
        height: Math.max(Math.round(root.device_origin.y + root.height * root.device_scale) - face_top, 1)
        radius: root.radius * root.device_scale
        color: root.color
        border.width: root.device_border
        border.color: root.border_color
    }
}
