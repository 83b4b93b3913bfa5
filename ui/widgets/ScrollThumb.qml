import QtQuick
import "geometry.js" as Geometry

// The scroll thumb of a scrolling screen: placed in the screen's root box after
// its scroll area `area`, it exists only while the content is taller than the
// area, shows which part of the content is visible and scrolls it when dragged.
Loader {
    id: root

    required property Flickable area

    // W, V, C and s of the hosting screen; s is the area's contentY.
    readonly property real box_width: Geometry.f32(area.width)
    readonly property real visible_height: Geometry.f32(area.height)
    readonly property real content_height: Geometry.f32(area.contentHeight)

    readonly property real thumb_length: Geometry.larger(
        Geometry.f32(visible_height / content_height * visible_height), 24)
    readonly property real scroll_range: Geometry.f32(content_height - visible_height)
    readonly property real track_length: Geometry.f32(visible_height - thumb_length)
    readonly property real thumb_y: Geometry.f32(
        0 - track_length * (Geometry.f32(-area.contentY) / scroll_range))

    active: content_height > visible_height

    sourceComponent: Rectangle {
        x: root.box_width - 4
        y: root.thumb_y
        width: 4
        height: root.thumb_length
        // The design's 2.4 is more than half the width: the ends are full
        // half circles, which is what a radius of half the width draws.
        radius: 2
        color: "#4E5057"
        border.width: 0

        MouseArea {
            x: -4
            y: 0
            width: 12
            height: root.thumb_length
            enabled: true
            acceptedButtons: Qt.LeftButton

            property real press_y: 0

            onPressed: function (mouse) { press_y = mouse.y }
            onPositionChanged: function (mouse) {
                if (!(root.track_length > 0))
                    return
                var d = mouse.y - press_y
                var n = Geometry.f32(d / (root.track_length / root.scroll_range) + root.area.contentY)
                if (!(n > 0))
                    n = 0
                if (root.scroll_range < n)
                    n = root.scroll_range
                root.area.contentY = n
            }
        }
    }
}
