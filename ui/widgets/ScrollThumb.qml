import QtQuick
import "geometry.js" as Geometry

// The scroll thumb of a scrolling screen: placed in the screen's root box after
// its scroll area `area`, it exists only while the content is taller than the
// area, shows which part of the content is visible and scrolls it when dragged.
// Every scrolling page uses it; the defaults are the full-height track of the
// plain scrolling screens, the others set where their track runs and how wide
// the thumb and its grab area are.
Loader {
    id: root

    required property Flickable area

    // Where the track starts below the area's top and how long it is.
    property real track_start: 0
    property real track_extent: visible_height - track_start
    property real thumb_width: 4
    // The grab area starts 4 left of the thumb.
    property real grab_width: 12

    // W, V, C and s of the hosting screen; s is the area's contentY.
    readonly property real box_width: Geometry.f32(area.width)
    readonly property real visible_height: Geometry.f32(area.height)
    readonly property real content_height: Geometry.f32(area.contentHeight)

    readonly property real thumb_length: Geometry.larger(
        Geometry.f32(visible_height / content_height * track_extent), 24)
    readonly property real scroll_range: Geometry.f32(content_height - visible_height)
    readonly property real track_length: Geometry.f32(track_extent - thumb_length)
    readonly property real thumb_y: Geometry.f32(
        track_start - track_length * (Geometry.f32(-area.contentY) / scroll_range))

    active: content_height > visible_height

    sourceComponent: Rectangle {
        x: root.box_width - root.thumb_width
        y: root.thumb_y
        width: root.thumb_width
        height: root.thumb_length
        // On a thumb 4 wide, 2.4 is more than half the width: the ends are
        // drawn as full half circles.
        radius: 2.4
        color: "#4E5057"
        border.width: 0

        MouseArea {
            x: -4
            y: 0
            width: root.grab_width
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
