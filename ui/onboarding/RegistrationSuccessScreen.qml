import QtQuick
import QtQuick.Shapes
import Ravu.Globals
import RavuConnect

// The new account's number, a copy control and a reminder; "Next" asks
// whether the number was saved (the save-number dialog).
Item {
    id: root
    objectName: "RegistrationSuccessScreen"

    width: 412
    height: 844

    readonly property var reminder: Tr.tr_lines(UiText.language, "remember_number")
    readonly property int n: reminder ? reminder.length : 0
    readonly property real card_content: 200 + 18.2 * n
    readonly property real content_height: 549 + 18.2 * n

    Flickable {
        id: area
        objectName: "RegistrationSuccessArea"
        width: 412
        height: 844
        contentWidth: 412
        contentHeight: root.content_height
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height
        clip: true

        // 36 above the rows and 20 below them.
        // Plain positioners: layouts would round the fractional heights.
        Column {
            y: 36
            width: 412
            height: root.content_height - 56
            spacing: 24

            Item {
                width: parent.width
                height: 92

                Item {
                    objectName: "RegistrationBadge"
                    x: (parent.width - 76) / 2
                    y: 16
                    width: 76
                    height: 76
                    RoundedBox {
                        width: 76; height: 76
                        viewbox_x: 3; viewbox_y: 3; viewbox_width: 34; viewbox_height: 34
                        stroke: "#FAED5D"; stroke_width: 2.5; line_cap: ShapePath.RoundCap
                        commands: "M20,3L20,3A17,17 0,0 1,37 20L37,20A17,17 0,0 1,20 37L20,37A17,17 0,0 1,3 20L3,20A17,17 0,0 1,20 3z"
                    }
                    RoundedBox {
                        width: 76; height: 76
                        viewbox_x: 3; viewbox_y: 3; viewbox_width: 34; viewbox_height: 34
                        stroke: "#FAED5D"; stroke_width: 2.5; line_cap: ShapePath.RoundCap
                        commands: "M12.5,20.5 L17.5,25.5 L27.5,14.5"
                    }
                }
            }

            TextPair {
                width: parent.width
                height: 33
                text: Tr.tr(UiText.language, "reg_success_title")
                exposed: true
                font_size: 22
                font_weight: 500
                horizontal_alignment: Text.AlignHCenter
            }

            Rectangle {
                objectName: "RegistrationNumberCard"
                width: parent.width
                height: root.card_content + 40
                radius: 20
                color: "transparent"
                border.width: 2
                border.color: "#33363D"

                Column {
                    x: 20
                    y: 20
                    width: parent.width - 40
                    spacing: 12

                    TextPair {
                        width: parent.width
                        height: 21
                        text: Tr.tr(UiText.language, "your_number")
                        exposed: true
                        font_size: 14
                        color: "#757575"
                    }
                    TextPair {
                        objectName: "RegistrationNumber"
                        width: parent.width
                        height: 39
                        text: UiState.registered_number
                        exposed: true
                        font_size: 26
                        font_weight: 600
                        color: "#FAED5D"
                    }
                    Item {
                        width: parent.width
                        height: 30

                        Row {
                            y: 8
                            height: 22
                            spacing: 8
                            CopyIcon { y: 2; width: 18; height: 18; color: "#FAED5D" }
                            FittedLabel {
                                height: 22
                                verticalAlignment: Text.AlignVCenter
                                text: Tr.tr(UiText.language, "copy")
                                font.pixelSize: 15
                                font.weight: 600
                                color: "#FAED5D"
                            }
                        }
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: UiState.copy_account_number()
                        }
                    }
                    Item {
                        width: parent.width
                        height: 18.2 * root.n + 74

                        Rectangle {
                            y: 12
                            width: parent.width
                            height: 18.2 * root.n + 62
                            color: "#232429"
                            border.width: 2
                            border.color: "#33363D"
                            radius: 16

                            Column {
                                x: 16
                                y: 16
                                width: 412 - 72
                                spacing: 12

                                Row {
                                    height: 18.2 * root.n
                                    spacing: 10
                                    Item {
                                        width: 18
                                        height: parent.height
                                        InfoIcon { y: 2; width: 18; height: 18; color: "#FAED5D" }
                                    }
                                    TextLines {
                                        width: 412 - 100
                                        lines: root.reminder
                                        font_size: 13
                                        line_height: 18.2
                                    }
                                }
                                TextPair {
                                    width: parent.width
                                    height: 18
                                    text: Tr.tr(UiText.language, "find_in_settings")
                                    exposed: true
                                    font_size: 12
                                    color: "#757575"
                                    horizontal_alignment: Text.AlignHCenter
                                }
                            }
                        }
                    }
                }

                // Above the column: every click on the card copies, once.
                MouseArea {
                    objectName: "RegistrationCardTouch"
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: UiState.copy_account_number()
                }
            }

            OnboardingButton {
                objectName: "RegistrationNext"
                width: 412
                text: Tr.tr(UiText.language, "got_it")
                onClicked: UiState.save_number_open = true
            }
        }
    }

    ScrollThumb { objectName: "RegistrationSuccessFrame"; area: area }
}
