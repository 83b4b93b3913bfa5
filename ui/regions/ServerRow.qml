import QtQuick
import Ravu.Globals

// One region of the list: its group heading when it opens a group, then the
// body, whose click selects the region (or opens the account page).
Item {
    id: row

    required property int index
    required property var item

    readonly property real header_height: item.header === "" ? 0 : (index === 0 ? 33 : 53)

    height: header_height + 69

    Loader {
        objectName: "ServerRowHeading"
        x: 32
        y: row.index === 0 ? 0 : 20
        width: row.width - 64
        height: 21
        active: row.item.header !== ""
        sourceComponent: ServerRowText { text: row.item.header }
    }

    ServerRowBody {
        objectName: "ServerRowBody"
        x: 32
        y: row.header_height
        width: row.width - 64
        height: 69
        item: row.item
        selected: UiState.selected_region_id === row.item.id
        locked: UiState.subscription_state === 0
        onClicked: UiState.select_region_by_id(row.item.id)
    }
}
