import QtQuick
import Ravu.Globals
import RavuConnect

// The navigation column: home always, regions and settings while signed in.
// The highlight follows UiState.page; a click asks the logic for the page.
Item {
    id: bar

    readonly property real border_width: 2

    width: 138
    height: 801

    PixelBox {
        objectName: "NavPanel"
        width: bar.width
        height: bar.height
        color: "#1F2025"
        border_width: bar.border_width
        border_color: "#232429"
        radius: 15
    }

    Component { id: houseIcon; HouseIcon {} }
    Component { id: globeIcon; GlobeTabIcon {} }
    Component { id: gearIcon; GearIcon {} }

    // Clipped to the panel's interior; the tabs' coordinates stay the panel's.
    Item {
        x: bar.border_width
        y: bar.border_width
        width: bar.width - 2 * bar.border_width
        height: bar.height - 2 * bar.border_width
        clip: true

        // The present tabs (one or three) stack 42 px apart, centred in the
        // panel; the stack follows the tab branches as they come and go.
        Item {
            id: tabs
            objectName: "NavTabs"
            x: -bar.border_width
            y: -bar.border_width
            width: bar.width
            height: bar.height

            readonly property int tab_count: 1 + (regionsTab.item ? 1 : 0) + (settingsTab.item ? 1 : 0)
            readonly property real stack_top: (bar.height - (40 * tab_count + 42 * (tab_count - 1))) / 2

            NavTab {
                objectName: "NavHomeTab"
                y: tabs.stack_top
                width: bar.width
                icon: houseIcon
                label: Tr.tr(UiText.language, "nav_home")
                active: UiState.page === "dashboard"
                onClicked: UiState.show_page("dashboard")
            }

            // The two signed-in tabs are branches: made when logged_in turns
            // true, dropped when it turns false.
            Loader {
                id: regionsTab
                active: UiState.logged_in
                y: tabs.stack_top + 82
                width: bar.width
                height: 40
                sourceComponent: NavTab {
                    objectName: "NavRegionsTab"
                    icon: globeIcon
                    label: Tr.tr(UiText.language, "nav_regions")
                    active: UiState.page === "regions"
                    onClicked: UiState.show_page("regions")
                }
            }

            Loader {
                id: settingsTab
                active: UiState.logged_in
                y: tabs.stack_top + 164
                width: bar.width
                height: 40
                sourceComponent: NavTab {
                    objectName: "NavSettingsTab"
                    icon: gearIcon
                    label: Tr.tr(UiText.language, "nav_settings")
                    active: UiState.page === "settings" || UiState.page === "routing"
                    onClicked: UiState.show_page("settings")
                }
            }
        }
    }
}
