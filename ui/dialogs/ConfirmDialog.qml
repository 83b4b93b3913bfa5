import QtQuick
import RavuConnect

// The one confirmation layout: a dimmed backdrop over the content area, a
// centred card with an icon badge, a one-line title, an optional body and the
// confirm button above the cancel button. An instance gives its texts, its
// icon (as the default child, placed in the badge) and the handlers of
// `confirmed` and `cancelled`.
Item {
    id: root

    property string title
    property var body_lines: []
    property string confirm_text
    property string cancel_text
    // The icon goes into the badge; it places itself there by its own x and y.
    default property alias icon: badge.data

    readonly property bool has_body: body_lines !== undefined && body_lines !== null && body_lines.length > 0
    readonly property real body_height: has_body ? 12 + 18 * body_lines.length : 0
    readonly property real content_height: 88 + 23 + body_height + 120
    readonly property real card_height: content_height + 66

    signal confirmed()
    signal cancelled()

    width: 646
    height: 844

    Item {
        id: backdrop
        width: 646
        height: 844
        opacity: 0.7

        Rectangle {
            width: 646
            height: 844
            color: "#000000"
        }

        // Takes clicks, hover and wheel, so the page below reacts to none.
        MouseArea {
            objectName: "backdropArea"
            width: 646
            height: 844
            hoverEnabled: true
            onClicked: root.cancelled()
            onWheel: function (wheel) { wheel.accepted = true }
        }
    }

    PixelBox {
        id: card
        objectName: "card"
        x: 144
        y: (844 - root.card_height) / 2
        width: 358
        height: root.card_height
        radius: 22
        color: "#1B1C21"

        MouseArea {
            width: 358
            height: root.card_height
            hoverEnabled: true
            onWheel: function (wheel) { wheel.accepted = true }
        }

        Item {
            id: column
            x: 21
            y: 34
            width: 315
            height: root.content_height

            Item {
                width: 315
                height: 88

                Rectangle {
                    id: badge
                    objectName: "badge"
                    x: 124.5
                    y: 11
                    width: 66
                    height: 66
                    radius: 33
                    color: "#27292D"
                }
            }

            TextPair {
                objectName: "titleRow"
                y: 88
                width: 315
                height: 23
                text: root.title
                exposed: true
                horizontal_alignment: Text.AlignHCenter
                color: "#C6C6C8"
                font_size: 16
                font_weight: 600
            }

            ConfirmDialogBody {
                objectName: "body"
                y: 111
                body_lines: root.body_lines
            }

            Item {
                objectName: "buttonRow"
                y: 111 + root.body_height
                width: 315
                height: 120

                DialogPrimaryButton {
                    objectName: "confirmButton"
                    y: 22
                    width: 315
                    text: root.confirm_text
                    onClicked: root.confirmed()
                }

                DialogSecondaryButton {
                    objectName: "cancelButton"
                    y: 22 + 54
                    width: 315
                    text: root.cancel_text
                    onClicked: root.cancelled()
                }
            }
        }
    }
}
