import QtQuick
import QtQuick.Layouts
import Ravu.Globals
import RavuConnect

// The first screen of a user without an account: the mark, the greeting and
// the two ways in; the gear opens the language dialog.
Item {
    id: root
    objectName: "WelcomeScreen"

    width: 412
    height: 844

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            objectName: "WelcomeTopBar"
            Layout.fillWidth: true
            Layout.preferredHeight: 60

            Item {
                objectName: "WelcomeGear"
                x: parent.width - 40
                y: 15
                width: 40
                height: 40

                GearIcon { x: 8; y: 8; width: 24; height: 24; color: "#B0B4BE" }

                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: UiState.language_open = true
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 228

            BrandMark { x: (parent.width - 96) / 2; y: 20; width: 96; height: 168; color: "#F5E462" }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 127

            ColumnLayout {
                width: parent.width
                y: (parent.height - 127) / 2
                spacing: 14

                TextPair {
                    objectName: "WelcomeTitle1"
                    Layout.fillWidth: true
                    height: 39
                    text: Tr.tr(UiText.language, "welcome_title_1")
                    exposed: true
                    font_size: 26
                    font_weight: 600
                    horizontal_alignment: Text.AlignHCenter
                }
                TextPair {
                    objectName: "WelcomeTitle2"
                    Layout.fillWidth: true
                    height: 39
                    text: Tr.tr(UiText.language, "welcome_title_2")
                    exposed: true
                    font_size: 26
                    font_weight: 600
                    horizontal_alignment: Text.AlignHCenter
                }
                TextPair {
                    objectName: "WelcomeSubtitle"
                    Layout.fillWidth: true
                    height: 21
                    text: Tr.tr(UiText.language, "welcome_subtitle")
                    exposed: true
                    font_size: 14
                    color: "#757575"
                    horizontal_alignment: Text.AlignHCenter
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 164

            OnboardingButton {
                objectName: "WelcomeNewUser"
                y: 0
                width: parent.width
                text: Tr.tr(UiText.language, "welcome_new_user")
                busy: UiState.auth_busy
                onClicked: root.newUser()
            }
            OnboardingButton {
                objectName: "WelcomeLogin"
                y: 68
                width: parent.width
                primary: false
                text: Tr.tr(UiText.language, "welcome_enter_id")
                onClicked: UiState.screen = "login"
            }
        }
    }

    // The screen's own click callback, whose handler only reaches the logic.
    signal newUser()
    onNewUser: UiState.new_user()
}
