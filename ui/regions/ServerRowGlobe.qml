import QtQuick
import RavuConnect

// A globe over the empty disc, for regions whose flag text is a globe sign.
Item {
    property bool locked: false
    x: 9.5
    y: 24.5
    width: 20
    height: 20
    opacity: locked ? 0.35 : 1

    GlobeIcon {
        x: 0
        y: 0
        width: 20
        height: 20
        color: "#FFFFFF"
    }
}
