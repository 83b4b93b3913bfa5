import QtQuick
import QtQuick.Window
import Ravu.Globals
import RavuConnect

// The program's one window: frameless and of fixed size, with its own title
// bar, the navigation column, the content column and the overlays. Every
// screen, page and dialog is a branch that exists only while its condition
// on UiState holds (a Loader each: inactive destroys, active builds afresh).
// The branches name their forms by file, so a form is read and compiled when
// its branch first opens rather than with the window.
Window {
    id: root

    // The sign-in panels' entry fields, which the logic reads; empty until a
    // panel is first shown.
    readonly property string account_number_input: loginPanel.item ? loginPanel.item.form.input_text : ""
    readonly property string invite_code_input: signupPanel.item ? signupPanel.item.form.input_text : ""

    signal close_clicked()
    signal minimize_clicked()

    width: 646
    height: 889
    minimumWidth: 646
    maximumWidth: 646
    minimumHeight: 889
    maximumHeight: 889
    title: "Ravu Connect"
    flags: Qt.Window | Qt.FramelessWindowHint
    color: "#1B1C21"

    onClose_clicked: UiState.close_window()
    onMinimize_clicked: UiState.minimize_window()

    // A close by the window manager goes the way of the close control; the
    // logic decides whether the window hides or the program ends.
    onClosing: (close) => {
        close.accepted = false
        UiState.close_window()
    }

    // Escape closes the first open dialog of this order; the update dialog
    // and the toast are not closed by it. The content item has the focus
    // from the first show, and a focused text field passes Escape on to it.
    contentItem.Keys.onPressed: (event) => {
        if (event.text !== "\u001b") {
            event.accepted = false
            return
        }
        if (UiState.delete_account_open)
            UiState.delete_account_open = false
        else if (UiState.rule_delete_open)
            UiState.rule_delete_open = false
        else if (UiState.save_number_open)
            UiState.save_number_open = false
        else if (UiState.support_open)
            UiState.support_open = false
        else if (UiState.logout_confirm_open)
            UiState.logout_confirm_open = false
        else if (UiState.language_open)
            UiState.language_open = false
        else {
            event.accepted = false
            return
        }
        event.accepted = true
    }

    Rectangle {
        id: titleBar
        objectName: "TitleBar"
        width: 646
        height: 45
        color: "#1F2025"

        // Drag area below the controls, so that a press on a control never
        // starts a drag.
        MouseArea {
            id: dragArea
            objectName: "DragArea"
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton

            property real press_x: 0
            property real press_y: 0

            onPressed: (mouse) => {
                press_x = mouse.x
                press_y = mouse.y
                UiState.window_drag_start()
            }
            onPositionChanged: (mouse) => {
                if (pressed)
                    UiState.window_drag_move(mouse.x, mouse.y, press_x, press_y)
            }
        }

        Item {
            objectName: "MinimizeControl"
            x: 523
            width: 46
            height: 45

            RoundedBox {
                x: 15
                y: 21.5
                width: 16
                height: 2
                viewbox_width: 24.04
                viewbox_height: 2
                stroke: minimizeArea.containsMouse ? "#FFFFFF" : "#B9C2CB"
                stroke_width: 2
                commands: "M0.000713808,1.00026 L24.0423,1.00031"
            }

            MouseArea {
                id: minimizeArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: root.minimize_clicked()
            }
        }

        Item {
            objectName: "CloseControl"
            x: 586
            width: 46
            height: 45

            RoundedBox {
                x: 17
                y: 16.5
                width: 12
                height: 12
                viewbox_x: 0.71
                viewbox_y: 0.71
                viewbox_width: 17
                viewbox_height: 17
                stroke: closeArea.containsMouse ? "#FFFFFF" : "#B9C2CB"
                stroke_width: 2
                commands: "M0.707031,17.707 L17.707,0.707094 M0.707031,0.707031 L17.707,17.707"
            }

            MouseArea {
                id: closeArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: root.close_clicked()
            }
        }
    }

    Item {
        id: body
        objectName: "WindowBody"
        y: 45
        width: 646
        height: 844

        NavBar {
            objectName: "NavBar"
            x: 32
            y: 22
        }

        Item {
            id: content
            objectName: "ContentColumn"
            x: 202
            width: 412
            height: 844

            Loader {
                active: UiState.screen === "welcome"
                width: 412
                height: 844
                source: "../onboarding/WelcomeScreen.qml"
            }

            SignInPanelSlot {
                id: signupPanel
                screen_name: "signup"
                panel_properties: ({ mode: "signup", title_key: "signup_title", subtitle_key: "signup_subtitle",
                                     submit_key: "signup_submit", placeholder_key: "invite_code_ph" })
                onBack: UiState.show_screen("signup-cancel")
                onSubmit: UiState.register_with_invite()
            }

            SignInPanelSlot {
                id: loginPanel
                screen_name: "login"
                panel_properties: ({ mode: "login", title_key: "login_title", subtitle_key: "login_subtitle",
                                     submit_key: "login_submit", placeholder_key: "account_id_ph" })
                onBack: UiState.screen = "welcome"
                onSubmit: UiState.login()
            }

            Loader {
                active: UiState.screen === "register-success"
                width: 412
                height: 844
                source: "../onboarding/RegistrationSuccessScreen.qml"
            }

            Loader {
                active: UiState.screen === "billing"
                width: 412
                height: 844
                source: "../onboarding/BillingCountryScreen.qml"
            }

            Loader {
                active: UiState.screen === "workspace" && UiState.page === "dashboard"
                width: 412
                height: 844
                source: "../dashboard/DashboardScreen.qml"
            }

            // The region list runs from the navigation column's right edge
            // to the window's right edge.
            Loader {
                active: UiState.screen === "workspace" && UiState.page === "regions"
                x: -32
                width: 476
                height: 844
                source: "../regions/RegionsScreen.qml"
            }

            Loader {
                active: UiState.screen === "workspace" && UiState.page === "settings"
                width: 412
                height: 844
                source: "../settings/SettingsScreen.qml"
            }

            Loader {
                active: UiState.screen === "workspace" && UiState.page === "routing"
                width: 412
                height: 844
                source: "../routing/RoutingScreen.qml"
            }
        }

        Loader {
            active: UiState.update_available && UiState.screen === "workspace" && UiState.page === "dashboard"
            source: "UpdateBanner.qml"
        }

        Loader {
            active: UiState.toast_visible
            source: "Toast.qml"
        }

        Loader {
            active: UiState.save_number_open
            width: 646
            height: 844
            source: "../dialogs/SaveNumberDialog.qml"
        }

        Loader {
            active: UiState.logout_confirm_open
            width: 646
            height: 844
            source: "../dialogs/LogoutConfirmDialog.qml"
        }

        Loader {
            active: UiState.rule_delete_open
            width: 646
            height: 844
            source: "../routing/RuleDeleteDialog.qml"
        }

        Loader {
            active: UiState.support_open
            width: 646
            height: 844
            source: "../dialogs/SupportPanel.qml"
        }

        Loader {
            active: UiState.delete_account_open
            width: 646
            height: 844
            source: "../dialogs/DeleteAccountDialog.qml"
        }

        // The sheet slides up once, when the dialog is made.
        Loader {
            id: languageDialog
            active: UiState.language_open
            width: 646
            height: 844
            source: "../dialogs/LanguageDialog.qml"
            onLoaded: slideIn.start()

            NumberAnimation {
                id: slideIn
                target: languageDialog.item
                property: "slide_offset"
                from: 248
                to: 0
                duration: 180
                easing.type: Easing.Bezier
                easing.bezierCurve: [0, 0, 0.58, 1, 1, 1]
            }
        }

        Loader {
            active: UiState.update_install_open
            width: 646
            height: 844
            source: "../dialogs/UpdateInstallDialog.qml"
        }
    }
}
