import QtQuick
import QtTest
import Ravu.Globals

TestCase {
    id: root
    name: "UiGlobals"

    Text {
        id: title
        textFormat: Text.PlainText
        text: Tr.tr(UiText.language, "nav_home")
    }

    Item {
        id: lines
        property var rows: Tr.tr_lines(UiText.language, "signup_subtitle")
    }

    Repeater {
        id: rules
        model: UiState.site_rules
        delegate: Text {
            required property int index
            required property var item
            textFormat: Text.PlainText
            text: item.label
        }
    }

    function init() {
        Fixture.reset()
    }

    // Texts evaluated before the handlers exist are evaluated again once
    // they are installed, with no other change.
    function test_texts_follow_the_handler_and_the_language() {
        compare(title.text, "")
        compare(lines.rows.length, 0)
        Fixture.register_callbacks()
        compare(title.text, "Главная")
        compare(lines.rows.length, 2)
        Fixture.set_language(1)
        compare(title.text, "Home")
        compare(lines.rows.length, 1)
        Fixture.set_language(0)
        compare(title.text, "Главная")
    }

    function test_forms_write_only_their_properties() {
        UiState.screen = "login"
        compare(UiState.screen, "login")
        UiState.language_open = true
        compare(UiState.language_open, true)
        UiState.language_open = false
        let refused = false
        try {
            UiState.page = "regions"
        } catch (e) {
            refused = true
        }
        verify(refused)
        compare(UiState.page, "dashboard")
        refused = false
        try {
            UiText.language = 1
        } catch (e) {
            refused = true
        }
        verify(refused)
        compare(UiText.language, 0)
    }

    function test_rows_reach_delegates_through_item() {
        compare(UiState.site_rules.count, 0)
        Fixture.fill_site_rules()
        compare(UiState.site_rules.count, 2)
        compare(rules.count, 2)
        compare(rules.itemAt(1).text, "<b>Все российские сайты</b>")
    }

    function test_selected_region_keeps_its_whole_id() {
        Fixture.select_sample_region()
        compare(UiState.selected_region.city, "Амстердам")
        compare(UiState.selected_region.id, Math.pow(2, 40) + 7)
    }
}
