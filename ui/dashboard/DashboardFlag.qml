import QtQuick
import Ravu.Globals
import RavuConnect

// The chosen region's flag picture, cut to the dashboard's disc.
RoundImage {
    objectName: "DashboardFlag"
    width: 39
    height: 39
    radius: 19.5
    fill_mode: RoundImage.Cover
    image: UiState.selected_region.flag
    Accessible.role: Accessible.Graphic
}
