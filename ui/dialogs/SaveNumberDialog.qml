import QtQuick
import QtQuick.Layouts
import Ravu.Globals
import RavuConnect

// After a registration: "did you save your number?". "Yes" closes the dialog
// and enters the workspace; "no" and the backdrop only close it.
Item {
    id: root
    objectName: "SaveNumberDialog"

    width: 646
    height: 844

    signal dismissed()
    onDismissed: UiState.save_number_open = false

    readonly property var warning_lines: Tr.tr_lines(UiText.language, "save_number_warning")
    readonly property real warning_height: Math.max(18, 19 * (warning_lines ? warning_lines.length : 0))
    readonly property real content_height: 286 + warning_height
    readonly property real card_height: content_height + 66

    Item {
        width: 646
        height: 844
        opacity: 0.7
        Rectangle { anchors.fill: parent; color: "#000000" }
        MouseArea { objectName: "SaveNumberBackdrop"; anchors.fill: parent; onClicked: root.dismissed() }
    }

    Rectangle {
        objectName: "SaveNumberCard"
        x: (646 - 358) / 2
        y: (844 - root.card_height) / 2
        width: 358
        height: root.card_height
        radius: 22
        color: "#1B1C21"
        border.width: 0

        MouseArea { anchors.fill: parent }  // keeps card clicks from the backdrop

        ColumnLayout {
            x: 21
            y: 34
            width: 315
            height: root.content_height
            spacing: 0

            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: 88
                Rectangle {
                    x: 124.5
                    y: 11
                    width: 66
                    height: 66
                    radius: 33
                    color: "#27292D"
                    // A cloud outline, two contours filled even-odd.
                    RoundedBox {
                        x: 17.4
                        y: 22.8
                        width: 31.2
                        height: 20.4
                        viewbox_width: 26
                        viewbox_height: 17
                        fill: "#FAED5D"
                        commands: "M3.9,17 C1.7,17 0,15.3 0,13.1 C0,11 1.6,9.3 3.7,9.2 C4.1,4.1 8.3,0 13.2,0 C16.9,0 20,2.4 21,5.8 C23.8,6.3 25.9,8.8 25.9,12 C25.9,14.8 24,17 21.8,17 Z M3.9,15.7 L21.8,15.7 C23.3,15.7 24.6,14.1 24.6,12 C24.6,9.5 22.9,7.3 20,7 C19.3,3.9 16.5,1.3 13.2,1.3 C9,1.3 5.3,4.8 5,9.9 L3.8,10.5 C2.4,10.6 1.3,11.7 1.3,13.1 C1.3,14.5 2.5,15.7 3.9,15.7 Z"
                    }
                }
            }

            TextPair {
                Layout.fillWidth: true
                height: 23
                text: Tr.tr(UiText.language, "save_number_title")
                exposed: true
                color: "#C6C6C8"
                font_size: 16
                font_weight: 600
                horizontal_alignment: Text.AlignHCenter
            }

            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: 35
                TextPair {
                    y: 14
                    width: parent.width
                    height: 21
                    text: Tr.tr(UiText.language, "save_number_important")
                    exposed: true
                    color: "#FA5D5D"
                    font_size: 14
                    font_weight: 600
                    horizontal_alignment: Text.AlignHCenter
                }
            }

            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: root.warning_height + 12
                Item {
                    x: 19.5
                    y: 12
                    width: 276
                    height: root.warning_height
                    InfoIcon {
                        y: (root.warning_height + 12 - 18) / 2
                        width: 18
                        height: 18
                        color: "#FAED5D"
                    }
                    TextLines {
                        x: 33
                        width: 243
                        lines: root.warning_lines
                        color: "#BFC6CE"
                        font_size: 13
                        font_weight: 500
                        line_height: 19
                    }
                }
            }

            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: 128
                ColumnLayout {
                    y: 30
                    width: 315
                    height: 128
                    spacing: 10
                    DialogPrimaryButton {
                        objectName: "SaveNumberYes"
                        Layout.fillWidth: true
                        text: Tr.tr(UiText.language, "yes")
                        onClicked: {
                            UiState.save_number_open = false
                            UiState.enter_workspace_b()
                        }
                    }
                    DialogSecondaryButton {
                        objectName: "SaveNumberNo"
                        Layout.fillWidth: true
                        text: Tr.tr(UiText.language, "no")
                        onClicked: UiState.save_number_open = false
                    }
                    Item { Layout.fillHeight: true }
                }
            }
        }
    }
}
