import QtQuick
import QtTest
import Ravu.Globals
import RavuConnect

FormTestCase {
    id: t
    name: "AuthForm"

    Rectangle { width: 412; height: 844; color: "#141517" }
    Component {
        id: panel
        AuthPanel {
            property int submits: 0
            property int backs: 0
            onSubmit: { ++submits; UiState.login() }
            onBack: ++backs
        }
    }

    function makePanel(mode) {
        var signup = mode === "signup"
        return make(panel, {
            mode: mode,
            title_key: signup ? "signup_title" : "login_title",
            subtitle_key: signup ? "signup_subtitle" : "login_subtitle",
            submit_key: signup ? "signup_submit" : "login_submit",
            placeholder_key: signup ? "invite_code_ph" : "account_id_ph",
        })
    }

    // One subtitle line gives T = 66, the Russian sign-up subtitle's two 87.
    function test_rows_follow_the_subtitle_data() {
        return [
            { tag: "login ru", mode: "login", language: 0, box: 337, button: 411 },
            { tag: "login en", mode: "login", language: 1, box: 337, button: 411 },
            { tag: "signup ru", mode: "signup", language: 0, box: 358, button: 432 },
            { tag: "signup en", mode: "signup", language: 1, box: 337, button: 411 },
        ]
    }
    function test_rows_follow_the_subtitle(data) {
        recorder.set_language(data.language)
        var p = makePanel(data.mode)
        compare(pos(find(p, "AuthInputBox"), p).y, data.box)
        compare(pos(find(p, "AuthSubmit"), p).y, data.button)
        compare(find(p, "AuthInputBox").width, 412)
        compare(pos(find(p, "AuthField"), p).x, 48)
        compare(find(p, "AuthField").width, 348)
        compare(pos(find(p, "AuthKeyIcon"), p).x, 16)
        compare(pos(find(p, "AuthKeyIcon"), p).y, data.box + 18)
        compare(pos(find(p, "CancelLink"), p).x, 6)
        compare(pos(find(p, "CancelLink"), p).y, 19)
        save(p, "onboarding_auth_" + data.tag.replace(" ", "_"))
    }

    function test_placeholder_only_while_empty() {
        recorder.set_language(1)
        var p = makePanel("login")
        var placeholder = find(p, "AuthPlaceholder")
        compare(placeholder.text, "Account number")
        p.form.input_text = " "
        compare(placeholder.text, "")
        p.form.input_text = ""
        compare(placeholder.text, "Account number")
    }

    // Cancel, title, the subtitle's lines, the field, the placeholder (empty
    // while the field holds text) and the button label; the spinner, the key
    // icon and the touch areas expose nothing.
    function test_screen_reader_data() {
        return [
            { tag: "login ru", mode: "login", language: 0, typed: "" },
            { tag: "signup ru", mode: "signup", language: 0, typed: "" },
            { tag: "signup en, typed, busy", mode: "signup", language: 1, typed: "CODE", busy: true },
        ]
    }
    function test_screen_reader(data) {
        recorder.set_language(data.language)
        recorder.set_busy(!!data.busy)
        var p = makePanel(data.mode)
        p.form.input_text = data.typed
        var signup = data.mode === "signup"
        compare(accessibleTree.nodes(p),
                readTexts([tr("cancel"), tr(signup ? "signup_title" : "login_title")]
                          .concat(trLines(signup ? "signup_subtitle" : "login_subtitle")))
                .concat([["EditableText", ""]])
                .concat(readTexts([data.typed === "" ? tr(signup ? "invite_code_ph" : "account_id_ph") : "",
                                   tr(signup ? "signup_submit" : "login_submit")])))
    }

    function test_clicks_on_padding_and_icon_focus_the_field_data() {
        return [{ tag: "left padding", x: 6 }, { tag: "key icon", x: 26 }, { tag: "right padding", x: 405 }]
    }
    function test_clicks_on_padding_and_icon_focus_the_field(data) {
        var p = makePanel("login")
        var field = find(p, "AuthField")
        verify(!field.activeFocus)
        mouseClick(find(p, "AuthInputBox"), data.x, 28)
        verify(field.activeFocus)
        keyClick("7")
        compare(p.form.input_text, "7")
    }

    function test_typing_keeps_every_character_and_enter_submits() {
        var p = makePanel("login")
        mouseClick(find(p, "AuthInputBox"), 200, 28)
        for (const c of "1234 5678-9012 3456x")
            keyClick(c)
        compare(p.form.input_text, "1234 5678-9012 3456x")
        keyClick(Qt.Key_Return)
        compare(p.submits, 1)
        compare(recorder.names(), ["login"])
    }

    function test_busy_look_data() { return [{ tag: "idle", busy: false }, { tag: "busy", busy: true }] }
    function test_busy_look(data) {
        var p = makePanel("login")
        recorder.set_busy(data.busy)
        var button = find(p, "AuthSubmit")
        var spinners = descendants(button).filter(o => o.objectName === "AuthPanelSpinner")
        compare(spinners.length, data.busy ? 1 : 0)
        if (data.busy) {
            compare(pos(spinners[0], button).x, 372)
            compare(pos(spinners[0], button).y, 18)
        }
        var touch = descendants(button).filter(o => o.cursorShape !== undefined && o.hoverEnabled)[0]
        compare(touch.cursorShape, data.busy ? Qt.ArrowCursor : Qt.PointingHandCursor)
        mouseClick(button, 100, 28)
        compare(p.submits, data.busy ? 0 : 1)
        // Enter still reaches the handler, which ignores a request while busy.
        mouseClick(find(p, "AuthInputBox"), 6, 28)
        keyClick(Qt.Key_Return)
        compare(p.submits, data.busy ? 1 : 2)
        // The fill still follows the pointer.
        mousePress(button, 100, 28)
        expectPixel(grabImage(t), 30, pos(button, t).y + 28, "#C9BF45", "pressed")
        mouseRelease(button, 100, 28)
        if (data.busy)
            save(p, "onboarding_auth_busy")
    }

    function test_cancel() {
        var p = makePanel("login")
        mouseClick(find(p, "CancelLink"), 5, 5)
        compare(p.backs, 1)
        compare(recorder.names(), [])
    }

    function test_hidden_panel_keeps_its_text() {
        var p = makePanel("login")
        mouseClick(find(p, "AuthInputBox"), 6, 28)
        for (const c of "1234")
            keyClick(c)
        p.visible = false
        UiState.screen = "welcome"
        recorder.set_language(1)
        p.visible = true
        compare(p.form.input_text, "1234")
    }

    function test_accessible_set_value_replaces_the_text() {
        var p = makePanel("signup")
        p.form.input_text = "old"
        verify(recorder.set_accessible_value(find(p, "AuthField"), "NEW-CODE"))
        compare(p.form.input_text, "NEW-CODE")
    }
}
