import QtQuick
import RavuConnect

// A globe with a round check badge in its lower right corner: the "selected"
// mode. In its 28 x 28 view box the globe fills the upper left and the badge
// (diameter 13.6, spanning 14.4 to 28) carries the check as a cut-out.
Item {
    id: root

    property color color: "transparent"

    readonly property real unit: Math.min(width, height) / 28

    GlobeIcon {
        x: 0
        y: 0
        width: 22 * root.unit
        height: 22 * root.unit
        color: root.color
    }

    RoundedBox {
        x: 14.4 * root.unit
        y: 14.4 * root.unit
        width: 13.6 * root.unit
        height: 13.6 * root.unit
        viewbox_width: 13.6
        viewbox_height: 13.6
        fill: root.color
        commands: "M13.6,6.8 C13.6,10.556 10.556,13.6 6.8,13.6 C3.044,13.6 0,10.556 0,6.8 C0,3.044 3.044,0 6.8,0 C10.556,0 13.6,3.044 13.6,6.8 Z M3.4,7 L5.8,9.4 L10.3,4.9 L9.2,3.8 L5.8,7.2 L4.5,5.9 Z"
    }
}
