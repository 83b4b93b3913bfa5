import QtQuick
import QtTest
import Ravu.Globals
import RavuConnect

FormTestCase {
    id: t
    name: "BillingCountry"

    Rectangle { width: 412; height: 844; color: "#141517" }
    Component { id: screen; BillingCountryScreen {} }

    function test_content_height_data() { return [{ tag: "ru", language: 0, c: 601 }, { tag: "en", language: 1, c: 583 }] }
    function test_content_height(data) {
        recorder.set_language(data.language)
        var s = make(screen)
        compare(find(s, "BillingCountryArea").contentHeight, data.c)
        verify(!find(s, "BillingCountryFrame").item)
        save(s, "onboarding_billing_" + data.tag)
    }

    // Back, title, the subtitle's lines, both card texts, the warning's lines
    // and Continue; the badge, the icons, the flag and the touch areas
    // expose nothing, whatever the choice.
    function test_screen_reader_data() {
        return [{ tag: "ru, nothing chosen", language: 0, choice: "" },
                { tag: "en, Russia chosen", language: 1, choice: "ru" }]
    }
    function test_screen_reader(data) {
        recorder.set_language(data.language)
        UiState.billing_choice = data.choice
        var s = make(screen)
        compare(accessibleTree.nodes(s),
                readTexts([tr("back"), tr("billing_title")]
                          .concat(trLines("billing_subtitle"), [tr("other_countries"), tr("russia")],
                                  trLines("billing_warning"), [tr("continue")])))
    }

    function test_look_by_choice_data() {
        return [
            { tag: "empty", choice: "", other: true, active: false },
            { tag: "other", choice: "other", other: true, active: true },
            { tag: "ru", choice: "ru", other: false, active: true },
            { tag: "x", choice: "x", other: true, active: true },
        ]
    }
    function test_look_by_choice(data) {
        UiState.billing_choice = data.choice
        var s = make(screen)
        var other = find(s, "BillingOtherCard"), russia = find(s, "BillingRussiaCard")
        verify(Qt.colorEqual(other.border.color, data.other ? "#FAED5D" : "#33363D"))
        verify(Qt.colorEqual(russia.border.color, data.other ? "#33363D" : "#FAED5D"))
        var image = grabImage(t)
        expectPixel(image, 1, pos(other, t).y + 30, data.other ? "#FAED5D" : "#33363D", "other border")
        expectPixel(image, 1, pos(russia, t).y + 30, data.other ? "#33363D" : "#FAED5D", "russia border")
        var button = find(s, "BillingContinue")
        compare(button.opacity, data.active ? 1 : 0.5)
        var touch = descendants(button).filter(o => o.hoverEnabled === true)[0]
        compare(touch.cursorShape, data.active ? Qt.PointingHandCursor : Qt.ArrowCursor)
        mousePress(button, 30, 28)
        var pressed = grabImage(t).pixel(30, pos(button, t).y + 28)
        mouseRelease(button, 30, 28)
        // At rest over the screen at half opacity when inactive.
        if (!data.active)
            verify(Math.abs(pressed.r - (0xFA + 0x14) / 2 / 255) < 0.03, "inactive fill " + pressed)
        compare(recorder.names(), data.active ? ["confirm_billing_country"] : [])
    }

    function test_card_click_writes_even_when_set() {
        var s = make(screen)
        var writes = 0
        var counter = function () { ++writes }
        UiState.billing_choiceChanged.connect(counter)
        mouseClick(find(s, "BillingRussiaCard"), 100, 30)
        compare(UiState.billing_choice, "ru")
        mouseClick(find(s, "BillingOtherCard"), 100, 30)
        compare(UiState.billing_choice, "other")
        mouseClick(find(s, "BillingOtherCard"), 100, 30)
        compare(UiState.billing_choice, "other")
        UiState.billing_choiceChanged.disconnect(counter)
        compare(writes, 2)
        compare(recorder.names(), [])
    }

    // The touch area is 90 x 24 at the top of the row; the control 8 lower.
    function test_back_data() {
        return [{ tag: "8 above the control", y: 30, hit: true }, { tag: "lowest 8 of the control", y: 52, hit: false },
                { tag: "control's upper part", y: 35, hit: true }]
    }
    function test_back(data) {
        UiState.billing_choice = "ru"
        UiState.screen = "billing"
        var s = make(screen)
        compare(pos(find(s, "BillingBack"), s).y, 30)
        mouseClick(s, 10, data.y)
        compare(UiState.screen, data.hit ? "welcome" : "billing")
        compare(UiState.billing_choice, "ru")
        compare(recorder.names(), [])
    }

    // 20 lines of 18: h = 360 > 297, C = 907.
    function test_thumb_for_a_tall_warning() {
        recorder.stretch_lines("billing_warning", 20)
        var s = make(screen)
        var area = find(s, "BillingCountryArea")
        compare(area.contentHeight, 907)
        var frame = find(s, "BillingCountryFrame")
        verify(frame.item)
        fuzzyCompare(frame.item.height, 844 * 844 / 907, 0.01)
        mousePress(frame.item, 2, 10)
        mouseMove(frame.item, 2, 500, -1, Qt.LeftButton)
        compare(area.contentY, 63)
        mouseMove(frame.item, 2, -800, -1, Qt.LeftButton)
        compare(area.contentY, 0)
        mouseRelease(frame.item, 2, -800)
    }

    function test_spinner_on_continue_while_busy() {
        UiState.billing_choice = "ru"
        var s = make(screen)
        recorder.set_busy(true)
        var button = find(s, "BillingContinue")
        compare(pos(find(button, "AuthPanelSpinner"), button).x, 372)
    }
}
