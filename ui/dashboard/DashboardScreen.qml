import QtQuick
import QtQuick.Layouts
import Ravu.Globals
import RavuConnect

// The home page of the workspace: the brand mark that tells whether the
// tunnel is up, the chosen region and the connect button. Every value is a
// binding on the UI globals.
Item {
    id: page
    objectName: "DashboardScreen"

    readonly property string flag_text: UiState.selected_region.flag_text
    readonly property bool show_globe: !UiState.region_selected || UiState.selected_region.globe
    readonly property bool show_flag: UiState.region_selected && UiState.selected_region.has_flag
    readonly property bool locked: UiState.subscription_state === 0

    width: 412
    height: 844
    Layout.minimumHeight: 607
    Layout.preferredHeight: 607
    Layout.fillHeight: true
    Layout.minimumWidth: 0
    Layout.preferredWidth: 0
    Layout.fillWidth: true

    // The four blocks, 607 high together, centred in the page.
    Column {
        id: blocks
        width: page.width
        y: (page.height - height) / 2
        spacing: 0

        Item {
            id: brandBlock
            objectName: "brandBlock"
            width: page.width
            height: 300

            BrandMark {
                id: brandMark
                objectName: "brandMark"
                x: (page.width - 160) / 2
                y: 20
                width: 160
                height: 280
                color: UiState.tunnel_up ? "#FAED5D" : "#555861"
                Behavior on color {
                    ColorAnimation {
                        duration: 180
                        easing.type: Easing.BezierSpline
                        easing.bezierCurve: [0, 0, 0.58, 1, 1, 1]
                    }
                }
            }

            MouseArea {
                objectName: "brandTouch"
                x: (page.width - 170) / 2
                y: 15
                width: 170
                height: 290
                cursorShape: Qt.PointingHandCursor
                onClicked: UiState.toggle_connection()
            }
        }

        Item {
            objectName: "upperGap"
            width: page.width
            height: 120
        }

        Rectangle {
            id: card
            objectName: "regionCard"
            width: page.width
            height: 147
            color: "#232429"
            radius: 15
            border.width: 0

            Item {
                id: regionRow
                objectName: "regionRow"
                x: 22
                y: 22
                width: page.width - 45
                height: 39

                // Dimmed as one layer, so that the disc does not show
                // through the flag.
                Item {
                    objectName: "flagHolder"
                    width: 39
                    height: 39
                    opacity: page.locked ? 0.35 : 1
                    layer.enabled: page.locked

                    Rectangle {
                        width: 39
                        height: 39
                        radius: 19.5
                        color: "#33363D"
                        border.width: 0

                        Item {
                            objectName: "flagClip"
                            width: 39
                            height: 39
                            clip: true

                            Loader {
                                active: page.show_flag
                                sourceComponent: DashboardFlag {}
                            }
                            Loader {
                                active: UiState.region_selected && !UiState.selected_region.globe
                                        && !UiState.selected_region.has_flag
                                sourceComponent: DashboardText {}
                            }
                        }
                    }
                }

                Loader {
                    active: page.show_globe
                    sourceComponent: DashboardGlobe {}
                }

                Item {
                    objectName: "textHolder"
                    x: 53
                    width: page.width - 98
                    height: 39
                    opacity: page.locked ? 0.45 : 1
                    layer.enabled: page.locked

                    Column {
                        objectName: "textColumn"
                        width: parent.width
                        y: (39 - height) / 2
                        spacing: 0

                        TextPair {
                            objectName: "regionTitle"
                            width: page.width - 98
                            height: 17.5
                            color: "#BFC6CE"
                            font_size: 16.5
                            text: UiState.region_selected ? UiState.selected_region.name
                                                          : Tr.tr(UiText.language, "select_region")
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }

                        Loader {
                            active: UiState.region_selected
                            // A Loader keeps its last item's height after
                            // unloading: the cell must vanish with the line.
                            height: item ? item.height : 0
                            sourceComponent: DashboardLabel {}
                        }
                    }
                }

                MouseArea {
                    objectName: "rowTouch"
                    width: page.width - 45
                    height: 39
                    cursorShape: Qt.PointingHandCursor
                    onClicked: UiState.show_page("regions")
                }
            }

            Loader {
                active: UiState.no_subscription && UiState.region_selected
                sourceComponent: DashboardPadlock {}
            }

            ConnectButton {
                objectName: "connectButton"
                x: 22
                y: 80
                width: page.width - 45
                connection_state: UiState.connection_state
                label: Tr.tr(UiText.language,
                             UiState.needs_subscription ? "buy_subscription"
                             : UiState.connection_state === "connecting" ? "connecting"
                             : UiState.connection_state === "connected" ? "disconnect"
                             : UiState.connection_state === "disconnecting" ? "disconnecting"
                             : "connect")
                onClicked: UiState.toggle_connection()
            }
        }

        Item {
            objectName: "lowerGap"
            width: page.width
            height: 40
        }
    }
}
