import QtQuick
import QtQuick.Layouts
import Ravu.Globals
import RavuConnect

// The payment-country choice of a new account: Russia or any other country.
// The cards write the choice; Continue hands it to the logic once made.
Item {
    id: root
    objectName: "BillingCountryScreen"

    width: 412
    height: 844

    readonly property bool chosen: UiState.billing_choice !== ""
    readonly property bool russia: UiState.billing_choice === "ru"
    readonly property real warning_height: Math.max(warning.height, 16)
    readonly property real content_height: 547 + warning_height

    Flickable {
        id: area
        objectName: "BillingCountryArea"
        width: 412
        height: 844
        contentWidth: 412
        contentHeight: root.content_height
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height
        clip: true

        // 22 above the rows and 24 below them.
        ColumnLayout {
            y: 22
            width: 412
            height: root.content_height - 46
            spacing: 0

            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: 40

                RowLayout {
                    objectName: "BillingBack"
                    y: 8
                    width: parent.width
                    height: 24
                    spacing: 4
                    ChevronLeftIcon {
                        Layout.preferredWidth: 24
                        Layout.preferredHeight: 24
                        color: backTouch.containsMouse ? "#D9CD4D" : "#FAED5D"
                    }
                    TextPair {
                        height: 24
                        text: Tr.tr(UiText.language, "back")
                        exposed: true
                        font_size: 16
                        color: backTouch.containsMouse ? "#D9CD4D" : "#FAED5D"
                    }
                    Item { Layout.fillWidth: true }
                }
                MouseArea {
                    id: backTouch
                    objectName: "BillingBackTouch"
                    width: 90
                    height: 24
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: UiState.screen = "welcome"
                }
            }

            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: 98
                Rectangle {
                    x: (parent.width - 82) / 2
                    y: 16
                    width: 82
                    height: 82
                    radius: 41
                    color: "#232429"
                    GlobeTabIcon { x: 22; y: 22; width: 38; height: 38; color: "#FAED5D" }
                }
            }

            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: 38
                TextPair {
                    y: 14
                    width: parent.width
                    height: 24
                    text: Tr.tr(UiText.language, "billing_title")
                    exposed: true
                    font_size: 16
                    color: "#B9C2CB"
                    horizontal_alignment: Text.AlignHCenter
                }
            }

            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: 57
                TextLines {
                    y: 12
                    width: parent.width
                    lines: Tr.tr_lines(UiText.language, "billing_subtitle")
                    font_size: 15
                    line_height: 22.5
                    color: "#B0B4BE"
                    horizontal_alignment: Text.AlignHCenter
                }
            }

            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: 80
                ChoiceCard {
                    objectName: "BillingOtherCard"
                    y: 20
                    width: parent.width
                    text: Tr.tr(UiText.language, "other_countries")
                    selected: !root.russia
                    onClicked: UiState.billing_choice = "other"
                    GlobeTabIcon { y: 17; width: 26; height: 26; color: "#D9DCE3" }
                }
            }

            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: 72
                ChoiceCard {
                    objectName: "BillingRussiaCard"
                    y: 12
                    width: parent.width
                    text: Tr.tr(UiText.language, "russia")
                    selected: root.russia
                    onClicked: UiState.billing_choice = "ru"
                    // The round flag: white, blue and red thirds.
                    Rectangle {
                        y: 17
                        width: 26
                        height: 26
                        radius: 13
                        color: "transparent"
                        Repeater {
                            model: ["#FFFFFF", "#0039A6", "#D52B1E"]
                            RoundedBox {
                                required property int index
                                required property string modelData
                                width: 26
                                height: 26
                                viewbox_width: 26
                                viewbox_height: 26
                                fill: modelData
                                commands: root.flagBand(index)
                            }
                        }
                    }
                }
            }

            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: root.warning_height + 44
                Rectangle {
                    y: 12
                    width: parent.width
                    height: root.warning_height + 32
                    color: "#232429"
                    border.width: 2
                    border.color: "#33363D"
                    radius: 16
                    Row {
                        x: 16
                        y: 16
                        spacing: 10
                        InfoIcon { y: 2; width: 16; height: 16; color: "#FAED5D" }
                        TextLines {
                            id: warning
                            objectName: "BillingWarning"
                            width: 412 - 58
                            lines: Tr.tr_lines(UiText.language, "billing_warning")
                            font_size: 14
                            line_height: 18
                        }
                    }
                }
            }

            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: 72
                OnboardingButton {
                    objectName: "BillingContinue"
                    y: 16
                    width: parent.width
                    opacity: root.chosen ? 1 : 0.5
                    text: Tr.tr(UiText.language, "continue")
                    clickable: root.chosen
                    shaded: root.chosen
                    busy: UiState.auth_busy
                    onClicked: UiState.confirm_billing_country()
                }
            }
        }
    }

    ScrollThumb { objectName: "BillingCountryFrame"; area: area }

    // One third of the round flag, top to bottom: the band clipped to the
    // circle of radius 13 (the software renderer cannot clip round).
    function flagBand(i) {
        const r = 13
        const top = i * 26 / 3, bottom = (i + 1) * 26 / 3
        const half = y => Math.sqrt(Math.max(0, r * r - (y - r) * (y - r)))
        const a = half(top), b = half(bottom)
        const arc = " A13,13 0 0 1 "
        return "M" + (r - a) + "," + top + " L" + (r + a) + "," + top + arc + (r + b) + "," + bottom
             + " L" + (r - b) + "," + bottom + arc + (r - a) + "," + top + " Z"
    }
}
