import QtQuick
import Ravu.Globals

// A rounded outline with a hairline border laid on the device-pixel grid:
// it starts on the device pixel nearest to its container's origin, covers
// whole device pixels and has a border of whole device pixels near 1.5
// logical pixels. `scene_x` and `scene_y` are the container's position in
// the window.
Rectangle {
    id: root

    property real scene_x: 0
    property real scene_y: 0
    property real box_width: 0
    property real box_height: 0
    property bool hovered: false

    readonly property real s: UiState.ui_scale > 0 ? UiState.ui_scale : 1

    // Halves away from zero.
    function roundAway(v) {
        return v < 0 ? -Math.round(-v) : Math.round(v)
    }

    x: (roundAway(scene_x * s) - scene_x * s) / s
    y: (roundAway(scene_y * s) - scene_y * s) / s
    width: Math.max(roundAway(box_width * s), 1) / s
    height: Math.max(roundAway(box_height * s), 1) / s
    color: hovered ? "#27292D" : "#232429"
    border.color: "#33363D"
    border.width: Math.max(roundAway(1.5 * s), 1) / s
}
