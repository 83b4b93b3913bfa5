import QtQuick
import RavuConnect

// The padlock of a locked row, at full strength.
PadlockIcon {
    property real body_width: 0
    x: body_width - 38
    y: 23.5
    width: 16
    height: 22
    color: "#555861"
}
