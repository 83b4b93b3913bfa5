import QtQuick
import Ravu.Globals
import RavuConnect

// The 69-high body of a region row: backgrounds, selection dot, flag disc,
// name and city, ad-free badge, padlock, and a touch area across the whole
// list width above all of them.
Item {
    id: body

    property var item
    property bool selected: false
    property bool locked: false
    signal clicked()

    readonly property real content_width: width - (selected ? 31 : 0)
    readonly property real text_width: content_width - 53
                                       - (item.youtube_ad_free ? (locked ? 130 : 94) : 0)
    readonly property alias hovered: touch.containsMouse

    height: 69

    Loader {
        objectName: "ServerRowMarkA"
        active: body.selected
        sourceComponent: ServerRowMarkA { body_width: body.width }
    }

    Loader {
        objectName: "ServerRowMarkB"
        active: !body.selected && touch.containsMouse
        sourceComponent: ServerRowMarkB { body_width: body.width }
    }

    Loader {
        objectName: "ServerRowDot"
        active: body.selected
        sourceComponent: ServerRowDot { locked: body.locked }
    }

    Item {
        id: content
        objectName: "ServerRowContent"
        x: body.selected ? 31 : 0
        y: 0
        width: body.content_width
        height: 69

        Item {
            objectName: "ServerRowFlagHolder"
            x: 0
            y: 15
            width: 39
            height: 39
            opacity: body.locked ? 0.35 : 1
            // Dimmed as one picture: the disc must not show through the flag.
            layer.enabled: opacity < 1

            Rectangle {
                width: 39
                height: 39
                radius: 19.5
                color: "#33363D"
                border.width: 0

                Item {
                    width: 39
                    height: 39

                    Loader {
                        objectName: "ServerRowFlag"
                        active: body.item.has_flag
                        sourceComponent: ServerRowFlag { image: body.item.flag }
                    }

                    Loader {
                        objectName: "ServerRowFlagText"
                        active: !body.item.has_flag && !body.item.globe
                        sourceComponent: ServerRowFlagText { text: body.item.flag_text }
                    }
                }
            }
        }

        Loader {
            objectName: "ServerRowGlobe"
            active: body.item.globe && !body.item.has_flag
            sourceComponent: ServerRowGlobe { locked: body.locked }
        }

        Item {
            objectName: "ServerRowTexts"
            x: 53
            y: 0
            width: body.text_width
            height: 69
            opacity: body.locked ? 0.45 : 1

            TextPair {
                objectName: "ServerRowName"
                y: 17.65
                width: body.text_width
                height: 17.5
                text: body.item.name
                color: "#BFC6CE"
                font_size: 16.5
                font_weight: 400
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            TextPair {
                objectName: "ServerRowCity"
                y: 35.15
                width: body.text_width
                height: 16.2
                text: body.item.city
                color: "#6F6F78"
                font_size: 13.5
                font_weight: 400
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        Loader {
            objectName: "ServerRowAdFreeBadge"
            active: body.item.youtube_ad_free
            sourceComponent: ServerRowAdFreeBadge {
                content_width: body.content_width
                locked: body.locked
            }
        }
    }

    Loader {
        objectName: "ServerRowPadlock"
        active: body.locked
        sourceComponent: ServerRowPadlock { body_width: body.width }
    }

    MouseArea {
        id: touch
        objectName: "ServerRowTouch"
        x: -32
        y: 0
        width: body.width + 64
        height: 69
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton
        cursorShape: Qt.PointingHandCursor
        onClicked: body.clicked()
    }
}
