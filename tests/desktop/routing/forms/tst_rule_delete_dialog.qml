import QtQuick
import QtTest
import Ravu.Globals
import RavuConnect
import "../../settings/forms/Find.js" as Find

// The rule removal confirmation: its card, its title by kind and language,
// and the order of closing and removing.
TestCase {
    id: testCase
    name: "RuleDeleteDialog"
    width: 646
    height: 844
    visible: true
    when: windowShown

    Component { id: dialogComponent; RuleDeleteDialog {} }

    property var dialog: null

    function init() {
        Recorder.reset()
        Recorder.ask_delete(false)
        dialog = createTemporaryObject(dialogComponent, testCase)
        verify(dialog)
    }
    function find(name) { return Find.find(dialog, name) }
    function names() { return Recorder.records.map(function (r) { return r.name }) }

    function test_card_and_titles() {
        var card = find("card")
        compare(card.height, 297)
        compare(card.y, 273.5)
        compare(card.x, 144)
        compare(find("titleRow").text, "Удалить сайт из списка?")
        Recorder.ask_delete(true)
        compare(find("titleRow").text, "Удалить приложение из списка?")
        Recorder.set_language(1)
        compare(find("titleRow").text, "Delete app from list?")
        compare(find("confirmButton").text, "Yes")
        compare(find("cancelButton").text, "Cancel")
        verify(!find("body").visible || find("body").height === 0)
        waitForRendering(dialog)
        grabImage(dialog).save(artefactDir + "/rule-delete-dialog.png")
    }

    // No body: the title and the two button labels, nothing else.
    function test_screen_reader() {
        compare(accessibleTree.nodes(dialog),
                [["StaticText", "Удалить сайт из списка?"], ["StaticText", "Да"], ["StaticText", "Отмена"]])
        Recorder.set_language(1)
        Recorder.ask_delete(true)
        compare(accessibleTree.nodes(dialog),
                [["StaticText", "Delete app from list?"], ["StaticText", "Yes"], ["StaticText", "Cancel"]])
    }

    function test_yes_closes_before_removing() {
        mouseClick(find("confirmButton"))
        compare(names(), ["confirm_remove_rule"])
        compare(Recorder.records[0].rule_delete_open, false)
        compare(UiState.rule_delete_open, false)
    }

    function test_cancel_backdrop_and_card() {
        mouseClick(find("card"), 10, 10)
        compare(UiState.rule_delete_open, true)
        mouseClick(find("cancelButton"))
        compare(UiState.rule_delete_open, false)
        Recorder.ask_delete(false)
        mouseClick(testCase, 20, 20)
        compare(UiState.rule_delete_open, false)
        compare(names(), [])
    }
}
