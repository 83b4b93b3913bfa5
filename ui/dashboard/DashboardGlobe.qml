import QtQuick
import Ravu.Globals
import RavuConnect

// A white globe over the disc: no region chosen, or the region's flag is a
// globe. Drawn in the row, so it dims itself like the flag holder.
Item {
    objectName: "DashboardGlobe"
    x: 9.5
    y: 9.5
    width: 20
    height: 20
    opacity: Math.abs(UiState.subscription_state) < 1e-6 ? 0.35 : 1

    GlobeIcon {
        anchors.fill: parent
        color: "#FFFFFF"
    }
}
