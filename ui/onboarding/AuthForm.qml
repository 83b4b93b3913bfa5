import QtQuick
import QtQuick.Layouts
import Ravu.Globals
import RavuConnect

// The one-field form of the login and sign-up panels: cancel link, title,
// subtitle, the entry field with its key icon and placeholder, and the submit
// button with a spinner while a request runs. The field keeps exactly what
// was typed; the logic reads and checks it on submit.
Item {
    id: root
    objectName: "AuthForm"

    property string title_key
    property string subtitle_key
    property string placeholder_key
    property string submit_key
    property alias input_text: field.text

    signal cancel()
    signal submit()

    width: 412
    height: 844

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 60
            CancelLink { x: 6; y: 19; onClicked: root.cancel() }
        }

        Item { Layout.preferredHeight: 20 }

        ColumnLayout {
            objectName: "AuthTitleBlock"
            Layout.fillWidth: true
            spacing: 12

            TextPair {
                Layout.fillWidth: true
                height: 33
                text: Tr.tr(UiText.language, root.title_key)
                exposed: true
                font_size: 22
                font_weight: 600
                horizontal_alignment: Text.AlignHCenter
            }
            TextLines {
                objectName: "AuthSubtitle"
                Layout.fillWidth: true
                lines: Tr.tr_lines(UiText.language, root.subtitle_key)
                font_size: 14
                line_height: 21
                color: "#757575"
                horizontal_alignment: Text.AlignHCenter
            }
        }

        Item { Layout.preferredHeight: 191 }

        Rectangle {
            objectName: "AuthInputBox"
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            color: "#232429"
            border.width: 2
            border.color: "#33363D"
            radius: 13

            // Padding and icon give the field the focus.
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.IBeamCursor
                onPressed: field.forceActiveFocus()
            }

            Item {
                x: 16
                width: 20
                height: 56
                KeyIcon { objectName: "AuthKeyIcon"; y: 18 }
            }

            Item {
                x: 48
                width: parent.width - 64
                height: 56

                TextInput {
                    id: field
                    objectName: "AuthField"
                    width: parent.width
                    height: 56
                    font.pixelSize: 15
                    color: "#D9DCE3"
                    selectedTextColor: "#D9DCE3"
                    selectionColor: "#59FAED5D"
                    verticalAlignment: TextInput.AlignVCenter
                    horizontalAlignment: TextInput.AlignLeft
                    cursorDelegate: Rectangle {
                        width: 1
                        color: "#D9DCE3"
                        visible: field.cursorVisible
                    }
                    selectByMouse: true
                    clip: true
                    onAccepted: root.submit()
                    Accessible.role: Accessible.EditableText
                    Accessible.editable: true
                }

                StaticText {
                    objectName: "AuthPlaceholder"
                    y: (56 - height) / 2
                    width: parent.width
                    height: Math.ceil(implicitHeight)
                    textFormat: Text.PlainText
                    text: field.text === "" ? Tr.tr(UiText.language, root.placeholder_key) : ""
                    font.pixelSize: 15
                    color: "#757575"
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }

        Item { Layout.preferredHeight: 18 }

        OnboardingButton {
            objectName: "AuthSubmit"
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            text: Tr.tr(UiText.language, root.submit_key)
            busy: UiState.auth_busy
            clickable: !UiState.auth_busy
            onClicked: root.submit()
        }

        Item { Layout.fillHeight: true }
    }
}
