import QtQuick
import Ravu.Globals
import RavuConnect

// The navigation column: home always, regions and settings while signed in.
// The highlight follows UiState.page; a click asks the logic for the page.
Rectangle {
    id: bar

    width: 138
    height: 801
    color: "#1F2025"
    border.width: 2
    border.color: "#232429"
    radius: 15

    Component { id: houseIcon; HouseIcon {} }
    Component { id: globeIcon; GlobeTabIcon {} }
    Component { id: gearIcon; GearIcon {} }

    // Clipped to the panel's interior; the tabs' coordinates stay the panel's.
    Item {
        x: bar.border.width
        y: bar.border.width
        width: bar.width - 2 * bar.border.width
        height: bar.height - 2 * bar.border.width
        clip: true

        Column {
            id: tabs
            x: -bar.border.width
            // The stack of present tabs is centred in the panel.
            y: (bar.height - height) / 2 - bar.border.width
            width: bar.width
            spacing: 42

            NavTab {
                objectName: "NavHomeTab"
                width: bar.width
                icon: houseIcon
                label: Tr.tr(UiText.language, "nav_home")
                active: UiState.page === "dashboard"
                onClicked: UiState.show_page("dashboard")
            }

            // The two signed-in tabs are branches: made when logged_in turns
            // true, dropped when it turns false.
            Loader {
                active: UiState.logged_in
                visible: active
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
                active: UiState.logged_in
                visible: active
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
