import QtQuick
import QtQuick.Layouts
import Ravu.Globals
import RavuConnect

// The chosen region's city under its name; cut at the right edge when long.
TextPair {
    objectName: "DashboardLabel"
    width: 314
    height: 16.2
    Layout.preferredHeight: 16.2
    text: UiState.selected_region.city
    color: "#6F6F78"
    font_size: 13.5
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
