import QtQuick
import QtTest
import Ravu.Globals
import RavuConnect
import "Find.js" as Find

TestCase {
    id: testCase
    name: "LanguageDialog"
    width: 646
    height: 844
    visible: true
    when: windowShown

    Component { id: dialogComponent; LanguageDialog {} }

    function init() {
        Recorder.reset()
        Recorder.follow_language(false)
        mouseMove(testCase, 5, 5)
    }

    function open() {
        UiState.language_open = true
        return createTemporaryObject(dialogComponent, testCase)
    }

    function item(root, name) {
        var found = Find.find(root, name)
        verify(found, name)
        return found
    }

    function hasCheck(row) {
        return item(row, "check").item !== null
    }

    function test_slide_in() {
        var dialog = open()
        var sheet = item(dialog, "sheet")
        compare(sheet.y, 844)
        animationClock.advance(90)
        verify(sheet.y < 844 && sheet.y > 596, "half-way: " + sheet.y)
        animationClock.advance(90)
        compare(sheet.y, 596)
        animationClock.advance(200)
        compare(sheet.y, 596)
    }

    function test_row_click_during_the_slide() {
        var dialog = open()
        animationClock.advance(60)
        var row = item(dialog, "englishRow")
        mouseClick(row, 200, 26)
        compare(Recorder.records.length, 1)
        compare(Recorder.records[0].name, "set_language")
        compare(Recorder.records[0].args, [1])
        compare(Recorder.records[0].flags.language_open, true, "flag still raised inside set_language")
        compare(UiState.language_open, false)
    }

    function test_check_follows_language_data() {
        return [ { tag: "russian", language: 0 }, { tag: "english", language: 1 } ]
    }

    // The clock's first step after a pause may land before the animation's
    // start: step until the sheet rests on the bottom edge.
    function risen(dialog) {
        var sheet = item(dialog, "sheet")
        for (var i = 0; i < 50 && sheet.y !== 596; ++i)
            animationClock.advance(20)
        compare(sheet.y, 596)
    }

    function test_check_follows_language(data) {
        Recorder.set_language(data.language)
        var dialog = open()
        risen(dialog)
        compare(hasCheck(item(dialog, "russianRow")), data.language === 0)
        compare(hasCheck(item(dialog, "englishRow")), data.language === 1)
        compare(item(dialog, "cancelLabel").text, data.language === 0 ? "Отмена" : "Cancel")
        var image = grabImage(dialog)
        image.save(artefactDir + "/language-dialog-" + (data.language ? "en" : "ru") + ".png")
        // The saved picture shows the risen sheet: its handle on the sheet's colour.
        var handle = item(dialog, "grabHandle").mapToItem(dialog, 19, 2)
        verify(Qt.colorEqual(image.pixel(handle.x, handle.y), "#4E4E4E"), "handle: " + image.pixel(handle.x, handle.y))
        verify(Qt.colorEqual(image.pixel(handle.x, handle.y - 8), "#232429"), "sheet: " + image.pixel(handle.x, handle.y - 8))
        Recorder.set_language(1 - data.language)
        compare(hasCheck(item(dialog, "russianRow")), data.language === 1)
    }

    function test_current_language_still_calls_set_language() {
        var dialog = open()
        animationClock.advance(200)
        mouseClick(item(dialog, "russianRow"), 200, 26)
        compare(Recorder.records.length, 1)
        compare(Recorder.records[0].args, [0])
        compare(Recorder.records[0].flags.language_open, true)
        compare(UiState.language_open, false)
    }

    function test_handle_does_nothing_outside_closes() {
        var dialog = open()
        animationClock.advance(200)
        var handle = item(dialog, "grabHandle")
        mouseClick(handle, 19, 2)
        mouseClick(item(dialog, "sheet"), 5, 100)
        compare(UiState.language_open, true)
        mouseClick(testCase, 100, 700)
        compare(UiState.language_open, false)
        compare(Recorder.records.length, 0)
    }

    function test_cancel_closes_without_change() {
        var dialog = open()
        animationClock.advance(200)
        mouseClick(item(dialog, "cancelButton"), 200, 26)
        compare(UiState.language_open, false)
        compare(Recorder.records.length, 0)
    }
}
