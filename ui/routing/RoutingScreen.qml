import QtQuick
import Ravu.Globals
import RavuConnect
import "../widgets/geometry.js" as Geometry

// The routing page: the mode, the rule tabs, the add card with its panel,
// and the hint and rule list of the current tab, in one scrolling column.
// Holds no logic: it binds to the globals and invokes their callbacks.
Item {
    id: root
    objectName: "RoutingScreen"

    // Set once by the main window; every row and branch is this wide.
    property real content_width: width
    readonly property real content_height: column.implicitHeight
    readonly property bool content_overflows: content_height > height

    // The accessible set-value action: the same path as typing.
    function set_entry_text(text) {
        UiState.routing_search = text
        UiState.set_routing_search(UiState.routing_search)
    }

    width: 412
    height: 844

    readonly property bool panel_open: UiState.add_panel_open
    readonly property string tab: UiState.routing_tab

    Item {
        id: holder
        x: -2
        width: root.content_width + 4
        height: root.height

        Flickable {
            id: area
            objectName: "scrollArea"
            width: holder.width
            height: root.height
            contentWidth: width
            contentHeight: root.content_height
            boundsBehavior: Flickable.StopAtBounds
            flickableDirection: Flickable.VerticalFlick

            Column {
                id: column
                x: 2
                width: root.content_width
                topPadding: 29.6
                bottomPadding: 24
                spacing: 12

                Item {
                    objectName: "header"
                    width: root.content_width
                    height: 40

                    TextPair {
                        width: root.content_width
                        height: 40
                        text: Tr.tr(UiText.language, "routing_rules")
                        font_size: 19
                        font_weight: 600
                        color: "#B9C2CB"
                        horizontal_alignment: Text.AlignHCenter
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }

                    Row {
                        y: 9.5
                        height: 21
                        spacing: 4
                        readonly property color tint: backArea.containsMouse ? "#D9CD4D" : "#FAED5D"

                        Item {
                            width: 16
                            height: 21
                            ChevronLeftIcon {
                                y: 2.5
                                width: 16
                                height: 16
                                color: parent.parent.tint
                            }
                        }
                        Text {
                            id: backLabel
                            objectName: "backLabel"
                            readonly property real size_scale: Geometry.font_scale(13.8)
                            width: Math.ceil(implicitWidth)
                            height: 21 / size_scale
                            transform: Scale { xScale: backLabel.size_scale; yScale: backLabel.size_scale }
                            text: Tr.tr(UiText.language, "back")
                            textFormat: Text.PlainText
                            font.pixelSize: Geometry.font_pixels(13.8)
                            font.weight: 600
                            color: parent.tint
                            verticalAlignment: Text.AlignVCenter
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }

                    MouseArea {
                        id: backArea
                        objectName: "backArea"
                        width: 80
                        height: 40
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: UiState.open_settings_page()
                    }
                }

                TextPair {
                    objectName: "subtitle"
                    width: root.content_width
                    height: 22.5
                    text: Tr.tr(UiText.language, "routing_where_work")
                    font_size: 15
                    font_weight: 500
                    color: "#B9C2CB"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }

                Row {
                    objectName: "modeRow"
                    width: root.content_width
                    height: 65
                    spacing: 10

                    RoutingModeCard {
                        objectName: "everywhereCard"
                        width: (root.content_width - 10) / 2
                        active: UiState.routing_mode === "everywhere"
                        text: Tr.tr(UiText.language, "routing_mode_everywhere")
                        icon: Component { GlobeIcon {} }
                        onClicked: UiState.set_routing_mode("everywhere")
                    }
                    RoutingModeCard {
                        objectName: "selectedCard"
                        width: (root.content_width - 10) / 2
                        active: UiState.routing_mode === "selected"
                        text: Tr.tr(UiText.language, "routing_mode_selected_short")
                        icon: Component { GlobeCheckIcon {} }
                        onClicked: UiState.set_routing_mode("selected")
                    }
                }

                Row {
                    objectName: "sentenceRow"
                    width: root.content_width
                    height: 22.5
                    spacing: 0

                    Repeater {
                        model: [
                            { key: "routing_ctx_pre", tail: " ", accent: false },
                            { key: UiState.routing_mode === "everywhere" ? "routing_not_will" : "routing_will", tail: " ", accent: true },
                            { key: "routing_ctx_post", tail: "", accent: false }
                        ]
                        delegate: Text {
                            id: part
                            required property var modelData
                            objectName: "sentence" + modelData.key
                            // advanceWidth keeps the trailing space.
                            width: Math.ceil(metrics.advanceWidth)
                            height: 22.5
                            text: Tr.tr(UiText.language, modelData.key) + modelData.tail
                            textFormat: Text.PlainText
                            font.pixelSize: 15
                            font.weight: 500
                            color: modelData.accent ? "#FAED5D" : "#B9C2CB"
                            verticalAlignment: Text.AlignVCenter
                            wrapMode: Text.NoWrap
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text

                            TextMetrics {
                                id: metrics
                                font: part.font
                                text: part.text
                            }
                        }
                    }
                }

                Item {
                    objectName: "tabsSection"
                    width: root.content_width
                    height: 45

                    Row {
                        y: 6
                        width: root.content_width
                        height: 39

                        RoutingTab {
                            objectName: "appsTab"
                            width: root.content_width / 2
                            active: UiState.routing_tab === "apps"
                            text: Tr.tr(UiText.language, "routing_tab_apps")
                            font_size: 14
                            icon: Component { AppsGridIcon {} }
                            onClicked: UiState.switch_routing_tab("apps")
                        }
                        RoutingTab {
                            objectName: "sitesTab"
                            width: root.content_width / 2
                            active: UiState.routing_tab === "sites"
                            text: Tr.tr(UiText.language, "routing_tab_sites")
                            font_size: 13
                            icon: Component { GlobeIcon {} }
                            onClicked: UiState.switch_routing_tab("sites")
                        }
                    }
                }

                Rectangle {
                    id: card
                    objectName: "addCard"
                    width: root.content_width
                    height: cardColumn.implicitHeight
                    radius: 12
                    border.width: 0
                    color: "#2C2D33"
                    // The panel's parts keep 20 clear of the corners, so a
                    // rectangular clip cuts nothing the rounded one would keep.
                    clip: true

                    Column {
                        id: cardColumn
                        width: root.content_width
                        spacing: 0

                        Item {
                            objectName: "entryRow"
                            width: root.content_width
                            height: 46

                            SearchIcon {
                                x: 25
                                y: 16.5
                                color: "#B9C2CB"
                            }

                            Item {
                                x: 48
                                width: root.content_width - 68
                                height: 46

                                TextInput {
                                    id: entry
                                    objectName: "entryField"
                                    width: parent.width
                                    height: 46
                                    text: UiState.routing_search
                                    font.pixelSize: 13
                                    color: "#D9DCE3"
                                    selectedTextColor: "#D9DCE3"
                                    selectionColor: Qt.rgba(250 / 255, 237 / 255, 93 / 255, 0.35)
                                    verticalAlignment: TextInput.AlignVCenter
                                    clip: true
                                    readOnly: false
                                    enabled: UiState.add_panel_open
                                    onTextEdited: {
                                        UiState.routing_search = text
                                        UiState.set_routing_search(UiState.routing_search)
                                    }
                                    onAccepted: UiState.add_rule()
                                    Accessible.role: Accessible.EditableText
                                    Accessible.name: UiState.routing_search
                                    Accessible.description: enabled ? "true" : "false"
                                    Accessible.editable: true
                                }

                                Text {
                                    objectName: "placeholder"
                                    width: Math.ceil(implicitWidth)
                                    height: 46
                                    text: UiState.routing_search !== "" ? ""
                                        : Tr.tr(UiText.language, UiState.routing_tab === "apps" ? "routing_input_app_ph" : "routing_input_site_ph")
                                    textFormat: Text.PlainText
                                    font.pixelSize: 13
                                    color: "#757575"
                                    verticalAlignment: Text.AlignVCenter
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                }
                            }

                            MouseArea {
                                objectName: "entryArea"
                                width: root.content_width
                                height: 46
                                cursorShape: Qt.IBeamCursor
                                onClicked: {
                                    if (!UiState.add_panel_open)
                                        UiState.set_add_panel_open(true)
                                    entry.forceActiveFocus()
                                }
                            }
                        }

                        Loader {
                            width: root.content_width
                            active: root.panel_open
                            visible: active
                            sourceComponent: RoutingDivider {}
                        }
                        Loader {
                            width: root.content_width
                            active: root.panel_open && root.tab === "apps"
                            visible: active
                            sourceComponent: AppPicker {}
                        }
                        Loader {
                            width: root.content_width
                            active: root.panel_open && root.tab === "sites" && UiState.preset_available
                            visible: active
                            sourceComponent: RoutingPresetButton {}
                        }
                        Loader {
                            width: root.content_width
                            active: root.panel_open && root.tab === "sites" && !UiState.preset_available
                            visible: active
                            sourceComponent: RoutingBlank {}
                        }
                        Loader {
                            width: root.content_width
                            active: root.panel_open
                            visible: active
                            sourceComponent: RoutingAddActions {}
                        }
                    }
                }

                Loader {
                    width: root.content_width
                    active: !root.panel_open
                    visible: active
                    sourceComponent: RoutingHint {}
                }
                Loader {
                    width: root.content_width
                    active: !root.panel_open && root.tab === "apps"
                    visible: active
                    sourceComponent: AppRuleList { content_width: root.content_width }
                }
                Loader {
                    width: root.content_width
                    active: !root.panel_open && root.tab === "sites"
                    visible: active
                    sourceComponent: SiteRuleList { content_width: root.content_width }
                }
            }
        }

        ScrollThumb {
            objectName: "RoutingFrame"
            area: area
            track_start: 193
            track_extent: root.height - 193
            thumb_width: 4
            grab_width: 12
        }
    }
}
