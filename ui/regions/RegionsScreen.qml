import QtQuick
import Ravu.Globals
import RavuConnect

// The regions page: a title, one row per region (or the status line while
// there are none) and the scroll thumb while the list is taller than the page.
// The main window places it (x -32, width 476); its root sits at 0 inside.
Item {
    id: page
    objectName: "RegionsScreen"

    readonly property real content_height: column.height
    readonly property bool content_overflows: content_height > height
    readonly property alias list: list

    width: 476
    height: 844

    Flickable {
        id: list
        objectName: "RegionsList"
        x: 0
        y: 0
        width: page.width
        height: page.height
        contentWidth: width
        contentHeight: page.content_height
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: column
            width: page.width
            spacing: 0

            Item {
                objectName: "RegionsHeader"
                width: page.width
                height: 81

                TextPair {
                    objectName: "RegionsTitle"
                    x: 32
                    y: 21
                    width: page.width - 64
                    height: 40
                    text: Tr.tr(UiText.language, "server_list")
                    color: "#B9C2CB"
                    font_size: 19
                    font_weight: 500
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            Loader {
                objectName: "RegionsStatusBranch"
                width: page.width
                // A Loader keeps its last item's height after unloading:
                // the cell must vanish with the branch.
                height: item ? item.height : 0
                visible: active
                active: UiState.region_rows.count === 0
                sourceComponent: RegionsStatusText { width: page.width }
            }

            Repeater {
                id: rows
                objectName: "RegionsRows"
                model: UiState.region_rows
                delegate: ServerRow { width: page.width }
            }

            Item {
                width: page.width
                height: 24
            }
        }
    }

    ScrollThumb {
        objectName: "RegionsFrame"
        area: list
    }
}
