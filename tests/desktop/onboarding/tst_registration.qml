import QtQuick
import QtTest
import Ravu.Globals
import RavuConnect

FormTestCase {
    id: t
    name: "RegistrationSuccess"

    Rectangle { width: 412; height: 844; color: "#141517" }
    Component { id: screen; RegistrationSuccessScreen {} }

    function test_geometry_data() { return [{ tag: "ru", language: 0 }, { tag: "en", language: 1 }] }
    function test_geometry(data) {
        recorder.set_language(data.language)
        var s = make(screen)
        var area = find(s, "RegistrationSuccessArea")
        fuzzyCompare(area.contentHeight, 585.4, 0.001)
        fuzzyCompare(pos(find(s, "RegistrationNext"), area.contentItem).y, 509.4, 0.001)
        var badge = find(s, "RegistrationBadge")
        compare(pos(badge, area.contentItem).x, 168)
        compare(pos(badge, area.contentItem).y, 52)
        compare(badge.width, 76)
        compare(badge.height, 76)
        verify(!find(s, "RegistrationSuccessFrame").item, "no thumb")
        compare(find(s, "RegistrationNumber").text, "1234 5678 9012 3456")
        save(s, "onboarding_registration_" + data.tag)
    }

    // Title, label, number, copy text, the reminder's lines, hint and button
    // label; the badge, the icons and the touch areas expose nothing.
    function test_screen_reader_data() { return [{ tag: "ru", language: 0 }, { tag: "en", language: 1 }] }
    function test_screen_reader(data) {
        recorder.set_language(data.language)
        var s = make(screen)
        compare(accessibleTree.nodes(s),
                readTexts([tr("reg_success_title"), tr("your_number"), "1234 5678 9012 3456", tr("copy")]
                          .concat(trLines("remember_number"), [tr("find_in_settings"), tr("got_it")])))
    }

    // Every spot of the card copies once: label, number, copy row, note box.
    function test_card_click_copies_once_data() {
        return [{ tag: "label", y: 30 }, { tag: "number", y: 70 }, { tag: "copy row", y: 120 },
                { tag: "note box", y: 200 }, { tag: "card edge", y: 3 }]
    }
    function test_card_click_copies_once(data) {
        var s = make(screen)
        mouseClick(find(s, "RegistrationNumberCard"), 60, data.y)
        compare(recorder.names(), ["copy_account_number"])
        compare(UiState.screen, "welcome")
    }

    function test_badge_and_title_copy_nothing() {
        var s = make(screen)
        mouseClick(s, 206, 90)
        mouseClick(s, 206, 170)
        compare(recorder.names(), [])
    }

    function test_next_opens_the_dialog() {
        var s = make(screen)
        mouseClick(find(s, "RegistrationNext"), 100, 28)
        compare(UiState.save_number_open, true)
        compare(recorder.names(), [])
        compare(descendants(s).filter(o => o.objectName === "AuthPanelSpinner").length, 0)
        recorder.set_busy(true)
        compare(descendants(s).filter(o => o.objectName === "AuthPanelSpinner").length, 0)
    }

    function test_number_of_any_shape_is_shown_unchanged_data() {
        return [{ tag: "markup", text: "<b>1234</b>" }, { tag: "empty", text: "" },
                { tag: "long", text: "12345678901234567890 abc" }]
    }
    function test_number_of_any_shape_is_shown_unchanged(data) {
        recorder.set_registered_number(data.text)
        var s = make(screen)
        var number = find(s, "RegistrationNumber")
        compare(number.text, data.text)
        compare(accessibleTree.nodes(number), [["StaticText", data.text]])
        var label = descendants(number).filter(o => o.textFormat !== undefined)[0]
        compare(label.textFormat, Text.PlainText)
    }

    // 17 lines: C = 549 + 18.2 x 17 = 858.4 > 844, so the thumb shows.
    function test_thumb_drags_and_clamps() {
        recorder.stretch_lines("remember_number", 17)
        var s = make(screen)
        var area = find(s, "RegistrationSuccessArea")
        fuzzyCompare(area.contentHeight, 858.4, 0.001)
        var frame = find(s, "RegistrationSuccessFrame")
        verify(frame.item, "thumb shown")
        var length = Math.max(844 * 844 / 858.4, 24)
        fuzzyCompare(frame.item.height, length, 0.01)
        compare(frame.item.x, 408)
        mousePress(frame.item, 2, 10)
        mouseMove(frame.item, 2, 400, -1, Qt.LeftButton)
        fuzzyCompare(area.contentY, 858.4 - 844, 0.01)
        mouseRelease(frame.item, 2, 400)
        mousePress(frame.item, 2, 10)
        mouseMove(frame.item, 2, -900, -1, Qt.LeftButton)
        compare(area.contentY, 0)
        mouseRelease(frame.item, 2, -900)
        save(s, "onboarding_registration_long")
    }
}
