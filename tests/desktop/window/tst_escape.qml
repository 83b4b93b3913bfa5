import QtQuick
import QtTest
import Ravu.Globals

WindowTestCase {
    name: "Escape"

    Component {
        id: fieldComponent
        TextInput { width: 200; height: 30; text: "typed" }
    }

    readonly property var flags: ["delete_account_open", "rule_delete_open", "save_number_open", "support_open",
                                  "logout_confirm_open", "language_open", "update_install_open"]

    function openFlags() {
        return flags.filter(f => UiState[f])
    }

    function pressEscape() {
        return fixture.press_key(window, Qt.Key_Escape, "\u001b")
    }

    function test_content_has_focus_from_the_first_show() {
        verify(window.contentItem.activeFocus)
    }

    // Each row: the flags open before, then per Escape whether it was taken
    // and the flags left open after it.
    function test_escape_closes_in_order_data() {
        return [
            { tag: "nothing open", open: [], steps: [[false, []]] },
            { tag: "support and delete account", open: ["support_open", "delete_account_open"],
              steps: [[true, ["support_open"]], [true, []], [false, []]] },
            { tag: "language and support", open: ["language_open", "support_open"],
              steps: [[true, ["language_open"]], [true, []]] },
            { tag: "every flag", open: flags,
              steps: [[true, flags.slice(1)], [true, flags.slice(2)], [true, flags.slice(3)],
                      [true, flags.slice(4)], [true, flags.slice(5)], [true, flags.slice(6)],
                      [false, ["update_install_open"]]] },
            { tag: "update install only", open: ["update_install_open"], steps: [[false, ["update_install_open"]]] },
        ]
    }

    function test_escape_closes_in_order(data) {
        for (var i = 0; i < data.open.length; ++i)
            UiState[data.open[i]] = true
        for (var s = 0; s < data.steps.length; ++s) {
            compare(pressEscape(), data.steps[s][0], "Escape " + (s + 1) + " taken")
            compare(openFlags(), data.steps[s][1], "open after Escape " + (s + 1))
        }
        compare(fixture.calls(), [])
    }

    function test_escape_leaves_the_toast() {
        fixture.show_toast("Скопировано", false)
        compare(pressEscape(), false)
        verify(UiState.toast_visible)
        verify(find("Toast"))
    }

    function test_other_keys_are_passed_on_data() {
        return [
            { tag: "letter", key: Qt.Key_A, text: "a" },
            { tag: "Escape without its text", key: Qt.Key_Escape, text: "" },
            { tag: "Enter", key: Qt.Key_Return, text: "\r" },
        ]
    }

    function test_other_keys_are_passed_on(data) {
        UiState.support_open = true
        compare(fixture.press_key(window, data.key, data.text), false)
        verify(UiState.support_open)
    }

    // A text field takes the focus but lets Escape through to the window.
    function test_focused_text_field_passes_escape_on() {
        var field = createTemporaryObject(fieldComponent, find("ContentColumn"))
        field.forceActiveFocus()
        verify(field.activeFocus)
        UiState.support_open = true
        compare(pressEscape(), true)
        verify(!UiState.support_open)
        verify(field.activeFocus)
        compare(field.text, "typed")
    }

    // Focus goes back to the window when the focused field disappears.
    function test_escape_works_after_the_focused_field_is_gone() {
        var field = createTemporaryObject(fieldComponent, find("ContentColumn"))
        field.forceActiveFocus()
        field.visible = false
        UiState.language_open = true
        compare(pressEscape(), true)
        verify(!UiState.language_open)
    }
}
