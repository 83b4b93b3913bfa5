import QtQuick
import Ravu.Globals

// What stands in for the region list while it is empty: loading, or why
// the list could not be loaded.
Item {
    height: 60

    Text {
        objectName: "RegionsStatusLine"
        x: 0
        y: 24
        width: parent.width
        height: Math.ceil(implicitHeight)
        text: UiState.servers_status_text
        textFormat: Text.PlainText
        color: "#8B8B9E"
        font.pixelSize: 14
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.NoWrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
