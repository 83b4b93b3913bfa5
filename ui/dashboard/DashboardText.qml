import QtQuick
import Ravu.Globals

// The chosen region's flag text while it has no flag picture.
Text {
    objectName: "DashboardText"
    width: 39
    height: 39
    text: UiState.selected_region.flag_text
    textFormat: Text.PlainText
    color: "#FFFFFF"
    font.pixelSize: 18
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Accessible.role: Accessible.StaticText
    Accessible.name: UiState.selected_region.flag_text
}
