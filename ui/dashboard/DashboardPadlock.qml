import QtQuick
import RavuConnect

// The region cannot be used without a subscription; never dimmed.
PadlockIcon {
    objectName: "DashboardPadlock"
    x: 412 - 44
    y: 30.5
    width: 16
    height: 22
    color: "#555861"
}
