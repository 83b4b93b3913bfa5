import QtQuick
import RavuConnect

// One of the two sign-in panels (login or sign-up): the form with its four
// text keys. The main window makes each the first time it is shown, keeps it
// from then on and connects the two actions; what was typed stays while the
// panel is hidden.
Item {
    id: panel
    objectName: "AuthPanel"

    property alias title_key: form.title_key
    property alias subtitle_key: form.subtitle_key
    property alias submit_key: form.submit_key
    property alias placeholder_key: form.placeholder_key
    // "signup" or "login".
    property string mode: "login"

    // The entry form; the logic reads the typed text through the main window.
    property alias form: form

    signal back()
    signal submit()

    width: 412
    height: 844

    AuthForm {
        id: form
        width: panel.width
        height: panel.height
        onCancel: panel.back()
        onSubmit: panel.submit()
    }
}
