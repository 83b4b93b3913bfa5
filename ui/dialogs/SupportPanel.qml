import QtQuick
import QtQuick.Shapes
import Ravu.Globals
import RavuConnect

// The support panel: messenger, mail and account deletion over a dimmed
// backdrop. Every way out lowers `support_open` first; the delete row then
// raises the delete-account confirmation in the same step.
Item {
    id: root
    objectName: "SupportPanel"

    readonly property var title_lines: Tr.tr_lines(UiText.language, "support_title")
    readonly property real title_height: 23 * (title_lines ? title_lines.length : 0)
    readonly property real content_height: title_height + 352
    readonly property real card_height: content_height + 66

    width: 646
    height: 844

    function close() {
        UiState.support_open = false
    }

    Item {
        width: 646
        height: 844
        opacity: 0.7

        Rectangle {
            width: 646
            height: 844
            color: "#000000"
        }
        MouseArea {
            objectName: "backdropArea"
            width: 646
            height: 844
            hoverEnabled: true
            onClicked: root.close()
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
            x: 21
            y: 34
            width: 315
            height: root.content_height

            Rectangle {
                x: 124.5
                y: 11
                width: 66
                height: 66
                radius: 33
                color: "#27292D"

                SupportHeadsetIcon {
                    objectName: "headsetIcon"
                    x: 23.25
                    y: 21.65
                    width: 19.5
                    height: 22.7
                    color: "#FAED5D"
                }
            }

            TextLines {
                objectName: "title"
                y: 88
                width: 315
                lines: root.title_lines
                horizontal_alignment: Text.AlignHCenter
                color: "#C6C6C8"
                font_size: 16
                font_weight: 600
                line_height: 23
            }

            Item {
                y: 88 + root.title_height
                width: 315
                height: 198

                SupportPanelRow {
                    objectName: "messengerRow"
                    y: 22
                    text: BuildLinks.support_messenger_handle
                    onClicked: {
                        root.close()
                        UiState.open_link(BuildLinks.support_messenger_url)
                    }
                    MessengerGlyph {
                        x: 7
                        y: 18.5
                        width: 18
                        height: 15
                        color: "#FAED5D"
                    }
                }
                SupportPanelRow {
                    objectName: "mailRow"
                    y: 84
                    text: BuildLinks.support_mail
                    onClicked: {
                        root.close()
                        UiState.open_link("mailto:" + BuildLinks.support_mail)
                    }
                    Item {
                        x: 6.25
                        y: 18.5
                        width: 19.5
                        height: 15
                        RoundedBox {
                            anchors.fill: parent
                            viewbox_width: 17.5
                            viewbox_height: 13.06
                            fill: "#FAED5D"
                            stroke: "#FAED5D"
                            stroke_width: 1.5
                            line_cap: ShapePath.RoundCap
                            commands: "M12.75 12.3056H4.75C2.35 12.3056 0.75 11.2859 0.75 8.90686V4.14869C0.75 1.76961 2.35 0.75 4.75 0.75H12.75C15.15 0.75 16.75 1.76961 16.75 4.14869V8.90686C16.75 11.2859 15.15 12.3056 12.75 12.3056Z"
                        }
                        RoundedBox {
                            anchors.fill: parent
                            viewbox_width: 17.5
                            viewbox_height: 13.06
                            stroke: "#191919"
                            stroke_width: 1.5
                            line_cap: ShapePath.RoundCap
                            commands: "M14.1613 3.65L9.72375 6.56279C9.14875 6.94248 8.3425 6.94248 7.7675 6.56279L3.33 3.65"
                        }
                    }
                }
                SupportPanelRow {
                    objectName: "deleteRow"
                    y: 146
                    text: Tr.tr(UiText.language, "delete_account")
                    tint: "#FA5D5D"
                    onClicked: {
                        root.close()
                        UiState.delete_account_open = true
                    }
                    TrashIcon {
                        x: 8
                        y: 17
                        width: 16
                        height: 18
                        color: "#FA5D5D"
                    }
                }
            }

            DialogSecondaryButton {
                objectName: "cancelButton"
                y: 286 + root.title_height + 22
                width: 315
                text: Tr.tr(UiText.language, "cancel")
                onClicked: root.close()
            }
        }
    }
}
