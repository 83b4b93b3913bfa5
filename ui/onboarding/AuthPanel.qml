import QtQuick

// The sign-in panel (login or sign-up); its form arrives with the onboarding
// screens. The main window keeps two of them for its whole life.
Item {
    id: panel
    objectName: "AuthPanel"

    property string title_key
    property string subtitle_key
    property string submit_key
    property string placeholder_key
    // "signup" or "login".
    property string mode: "login"

    // The entry form; the logic reads the typed text through the main window.
    property alias form: form

    signal back()
    signal submit()

    Item {
        id: form
        anchors.fill: parent
        property string input_text
    }
}
