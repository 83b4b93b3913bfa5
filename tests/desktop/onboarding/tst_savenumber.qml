import QtQuick
import QtTest
import Ravu.Globals
import RavuConnect

FormTestCase {
    id: t
    name: "SaveNumberDialog"

    Rectangle { width: 646; height: 844; color: "#141517" }
    Component { id: dialog; SaveNumberDialog {} }

    function test_card_data() {
        return [{ tag: "en", language: 1, height: 409, y: 217.5 }, { tag: "ru", language: 0, height: 428, y: 208 }]
    }
    function test_card(data) {
        recorder.set_language(data.language)
        var d = make(dialog)
        var card = find(d, "SaveNumberCard")
        compare(card.height, data.height)
        compare(card.y, data.y)
        compare(card.x, 144)
        save(d, "onboarding_save_number_" + data.tag)
        // Live re-layout when the language changes.
        recorder.set_language(1 - data.language)
        compare(card.height, data.language === 1 ? 428 : 409)
    }

    // Title, the red line, the warning's lines and both button labels; the
    // badge, the icon, the backdrop and the card expose nothing.
    function test_screen_reader_data() { return [{ tag: "ru", language: 0 }, { tag: "en", language: 1 }] }
    function test_screen_reader(data) {
        recorder.set_language(data.language)
        var d = make(dialog)
        compare(accessibleTree.nodes(d),
                readTexts([tr("save_number_title"), tr("save_number_important")]
                          .concat(trLines("save_number_warning"), [tr("yes"), tr("no")])))
    }

    function test_yes_clears_the_flag_first() {
        UiState.save_number_open = true
        var d = make(dialog)
        mouseClick(find(d, "SaveNumberYes"), 100, 22)
        compare(recorder.names(), ["enter_workspace_b"])
        compare(recorder.calls()[0].flags.save_number_open, false)
        compare(UiState.save_number_open, false)
    }

    function test_no_backdrop_and_card_data() {
        return [{ tag: "no", target: "SaveNumberNo", x: 100, y: 22, closes: true },
                { tag: "backdrop", target: "SaveNumberBackdrop", x: 40, y: 40, closes: true },
                { tag: "card", target: "SaveNumberCard", x: 30, y: 140, closes: false }]
    }
    function test_no_backdrop_and_card(data) {
        UiState.save_number_open = true
        var d = make(dialog)
        mouseClick(find(d, data.target), data.x, data.y)
        compare(UiState.save_number_open, !data.closes)
        compare(recorder.names(), [])
    }
}
