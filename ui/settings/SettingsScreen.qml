import QtQuick
import Ravu.Globals
import RavuConnect

// The settings page: title and log-out, the account number, the
// subscription and routing cards, the website row and three pills. It shows
// UiState and UiText, invokes UiState callbacks and raises three dialog
// flags; it never lowers one. The bands sit at fixed tops over the 844-high
// page (the filler takes what the others leave).
Item {
    id: root
    objectName: "SettingsScreen"

    width: 412
    height: 844

    readonly property real page_width: width
    // The bottom block ends 40 above the page's bottom.
    readonly property real bottom_top: height - 147

    signal copy_number_clicked()
    signal subscription_clicked()
    signal routing_clicked()
    signal website_clicked()
    signal language_clicked()
    signal channel_clicked()
    signal support_clicked()

    onCopy_number_clicked: UiState.copy_account_number()
    onSubscription_clicked: UiState.open_link("subscription")
    onRouting_clicked: UiState.open_routing_page()
    onWebsite_clicked: UiState.open_link("subscription")
    onLanguage_clicked: UiState.language_open = true
    onChannel_clicked: UiState.open_link(BuildLinks.channel_url)
    onSupport_clicked: UiState.support_open = true

    // 1. Header band.
    Item {
        objectName: "headerBand"
        width: root.page_width
        height: 81

        TextPair {
            objectName: "title"
            y: 21
            width: implicitWidth
            height: 40
            text: Tr.tr(UiText.language, "settings_title")
            color: "#B9C2CB"
            font_size: 19
            font_weight: 500
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Item {
            id: logoutGroup
            objectName: "logoutGroup"
            readonly property color tint: logoutArea.containsMouse ? "#D75050" : "#FA5D5D"
            x: root.page_width - width
            y: 21
            width: 18 + 4 + logoutText.width
            height: 40

            LogoutGlyph {
                y: 10.5
                color: logoutGroup.tint
            }
            FittedLabel {
                id: logoutText
                objectName: "logoutText"
                x: 22
                y: (40 - height) / 2
                text: Tr.tr(UiText.language, "logout")
                color: logoutGroup.tint
                font.pixelSize: 14
                font.weight: 600
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        MouseArea {
            id: logoutArea
            objectName: "logoutArea"
            x: root.page_width - 90
            y: 21
            width: 90
            height: 40
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: UiState.logout_confirm_open = true
        }
    }

    // 2. Account-number block.
    Item {
        objectName: "accountBand"
        y: 81
        width: root.page_width
        height: 80.5

        TextPair {
            width: root.page_width
            height: 19.5
            text: Tr.tr(UiText.language, "your_number_label")
            color: "#A6ACB3"
            font_size: 13
            font_weight: 500
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        PixelBox {
            objectName: "numberBox"
            y: 29.5
            width: root.page_width
            height: 51
            radius: 14
            border_width: 2
            border_color: "#33363D"
            color: numberArea.containsMouse ? "#27292D" : "#232429"

            Text {
                objectName: "numberText"
                x: 16
                width: Math.ceil(implicitWidth)
                height: 51
                text: UiState.account_number_text
                textFormat: Text.PlainText
                verticalAlignment: Text.AlignVCenter
                color: "#FAED5D"
                font.pixelSize: 15
                font.weight: 500
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            CopyIcon {
                x: root.page_width - 28
                y: 18.5
                width: 12
                height: 14
                color: "#FAED5D"
            }
            MouseArea {
                id: numberArea
                objectName: "numberArea"
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: root.copy_number_clicked()
            }
        }
    }

    // 4. Subscription block.
    Item {
        objectName: "subscriptionBand"
        y: 175.5
        width: root.page_width
        height: 139.5

        TextPair {
            width: root.page_width
            height: 19.5
            text: Tr.tr(UiText.language, "subscription")
            color: "#A6ACB3"
            font_size: 13
            font_weight: 500
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        PixelBox {
            objectName: "subscriptionCard"
            y: 29.5
            width: root.page_width
            height: 110
            radius: 11
            border_width: 2
            border_color: subscriptionArea.containsMouse ? "#D9CD4D" : "#FAED5D"
            color: subscriptionArea.containsMouse ? "#27292D" : "#232429"

            Item {
                x: 15
                y: 31
                width: 48
                height: 48
                RoundedBox {
                    width: 48
                    height: 48
                    viewbox_width: 48
                    viewbox_height: 48
                    fill: "#3D4046"
                    commands: "M8,0 H40 Q48,0 48,8 V40 Q48,48 40,48 H8 Q0,48 0,40 V8 Q0,0 8,0 Z"
                }
                RoundedBox {
                    width: 48
                    height: 48
                    viewbox_width: 48
                    viewbox_height: 48
                    stroke: "#B9C2CB"
                    stroke_width: 1.5
                    commands: "M15,22.25 H34 M16.7273,17 H32.2727 C33.2267,17 34,17.7835 34,18.75 V29.25 C34,30.2165 33.2267,31 32.2727,31 H16.7273 C15.7733,31 15,30.2165 15,29.25 V18.75 C15,17.7835 15.7733,17 16.7273,17 Z"
                }
            }

            // Title and detail line, centred together in the card's height.
            Item {
                x: 79
                width: root.page_width - 116.8
                height: 110

                TextPair {
                    y: 31
                    width: parent.width
                    height: 28.5
                    text: Tr.tr(UiText.language, "subscription")
                    color: "#B9C2CB"
                    font_size: 19
                    font_weight: 500
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                // The date follows the status directly: any space between
                // them is the status text's own.
                Row {
                    objectName: "detailLine"
                    y: 59.5
                    height: 19.5
                    Text {
                        objectName: "statusText"
                        height: 19.5
                        width: Math.ceil(implicitWidth)
                        text: UiState.subscription_text
                        textFormat: Text.PlainText
                        verticalAlignment: Text.AlignVCenter
                        color: "#8B8B9E"
                        font.pixelSize: 13
                        font.weight: 500
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Text {
                        objectName: "dateText"
                        height: 19.5
                        width: Math.ceil(implicitWidth)
                        text: UiState.subscription_date_text
                        textFormat: Text.PlainText
                        verticalAlignment: Text.AlignVCenter
                        color: "#FAED5D"
                        font.pixelSize: 13
                        font.weight: 500
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }

            ChevronRightIcon {
                x: root.page_width - 21.8
                y: 49.05
                width: 6.8
                height: 11.9
                color: "#FAED5D"
            }
            MouseArea {
                id: subscriptionArea
                objectName: "subscriptionArea"
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: root.subscription_clicked()
            }
        }
    }

    // 6. Routing card.
    PixelBox {
        objectName: "routingCard"
        y: 329
        width: root.page_width
        height: 91
        radius: 13
        border_width: 2
        border_color: "#33363D"
        color: routingArea.containsMouse ? "#27292D" : "#232429"

        Item {
            x: 15
            width: root.page_width - 48.8
            height: 91

            TextPair {
                y: 25
                width: parent.width
                height: 20
                text: Tr.tr(UiText.language, "routing_where_work")
                color: "#BDC9DA"
                font_size: 15
                font_weight: 600
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            TextPair {
                objectName: "modeText"
                y: 48
                width: parent.width
                height: 18
                text: UiState.routing_mode_label
                color: "#8B8B9E"
                font_size: 12
                font_weight: 600
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        ChevronRightIcon {
            x: root.page_width - 21.8
            y: 39.55
            width: 6.8
            height: 11.9
            color: "#FAED5D"
        }
        MouseArea {
            id: routingArea
            objectName: "routingArea"
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: root.routing_clicked()
        }
    }

    // 8. Bottom block: website row and pills.
    Item {
        id: websiteRow
        objectName: "websiteRow"
        y: root.bottom_top
        width: root.page_width
        height: 58

        PixelOutline {
            objectName: "websiteOutline"
            width: websiteRow.width
            height: websiteRow.height
            radius: 8
            hovered: websiteArea.containsMouse
        }
        GlobeIcon {
            x: 15
            y: 17.5
            width: 23
            height: 23
            color: "#A6ACB3"
        }
        FittedLabel {
            x: 47
            y: (58 - height) / 2
            text: Tr.tr(UiText.language, "website")
            color: "#A6ACB3"
            font.pixelSize: 14
            font.weight: 500
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        ChevronRightIcon {
            x: root.page_width - 21.8
            y: 23.05
            width: 6.8
            height: 11.9
            color: "#FAED5D"
        }
        MouseArea {
            id: websiteArea
            objectName: "websiteArea"
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: root.website_clicked()
        }
    }

    Item {
        objectName: "pillRow"
        y: root.bottom_top + 68
        width: root.page_width
        height: 39

        Repeater {
            model: 3
            delegate: Item {
                id: pill
                required property int index
                objectName: ["languagePill", "channelPill", "supportPill"][index]
                x: [0, 89, root.page_width - 77][index]
                width: index === 1 ? root.page_width - 178 : 77
                height: 39

                PixelOutline {
                    width: pill.width
                    height: pill.height
                    radius: 7.5
                    hovered: pillArea.containsMouse
                }
                GearGlyph {
                    visible: pill.index === 0
                    x: 28
                    y: 9
                    width: 21
                    height: 21
                }
                MessengerGlyph {
                    objectName: "channelGlyph"
                    visible: pill.index === 1
                    x: (pill.width - 21) / 2
                    y: 11.5
                    width: 21
                    height: 16
                }
                HeadsetGlyph {
                    visible: pill.index === 2
                    x: 30
                    y: 9.5
                    width: 17
                    height: 20
                }
                MouseArea {
                    id: pillArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: [root.language_clicked, root.channel_clicked, root.support_clicked][pill.index]()
                }
            }
        }
    }
}
