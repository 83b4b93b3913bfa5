import QtQuick
import QtTest
import Ravu.Globals
import RavuConnect

FormTestCase {
    id: t
    name: "WelcomeScreen"

    // The window draws the dark background behind every screen.
    Rectangle { id: backdrop; width: 412; height: 844; color: "#141517" }
    Component { id: welcome; WelcomeScreen {} }

    function test_geometry_data() { return [{ tag: "ru", language: 0 }, { tag: "en", language: 1 }] }
    function test_geometry(data) {
        recorder.set_language(data.language)
        var s = make(welcome)
        compare(pos(find(s, "WelcomeTitle1"), s).y, 420.5)
        compare(pos(find(s, "WelcomeTitle2"), s).y, 473.5)
        compare(pos(find(s, "WelcomeSubtitle"), s).y, 526.5)
        compare(pos(find(s, "WelcomeNewUser"), s).y, 680)
        compare(pos(find(s, "WelcomeLogin"), s).y, 748)
        var gear = find(s, "WelcomeGear")
        compare(pos(gear, s).x, 372)
        compare(pos(gear, s).y, 15)
        compare(gear.width, 40)
        compare(gear.height, 40)
        // A screen reader finds the five texts and nothing else: no buttons,
        // no gear, no touch areas.
        compare(accessibleTree.nodes(s), (data.language === 1
                ? ["Welcome", "to Ravu", "Best speeds, low latency, low prices", "I'm a new user",
                   "Enter 16-digit number"]
                : ["Добро пожаловать", "в Ravu", "Лучшие скорости, низкие задержки, низкие цены",
                   "Я новый пользователь", "Ввести 16-значный номер"]).map(text => ["StaticText", text]))
        // The labels sit in the middle of their buttons.
        for (const name of ["WelcomeNewUser", "WelcomeLogin"]) {
            var button = find(s, name)
            var label = find(button, "OnboardingButtonLabel")
            fuzzyCompare(label.x + label.width / 2, 206, 0.5)
        }
        save(s, "onboarding_welcome_" + data.tag)
    }

    // Fills probed left of the label; pressed goes before hovered.
    function test_fills_data() {
        return [
            { tag: "primary", name: "WelcomeNewUser", rest: "#FAED5D", hover: "#D9CD4D", pressed: "#C9BF45" },
            // The accent at 0.18, 0.25 and 0.31 over the dark background.
            { tag: "secondary", name: "WelcomeLogin", rest: Qt.tint("#141517", Qt.rgba(0.98, 0.93, 0.365, 0.18)),
              hover: Qt.tint("#141517", Qt.rgba(0.98, 0.93, 0.365, 0.25)),
              pressed: Qt.tint("#141517", Qt.rgba(0.98, 0.93, 0.365, 0.31)) },
        ]
    }
    function test_fills(data) {
        var s = make(welcome)
        var b = find(s, data.name)
        var y = pos(b, t).y + 28
        expectPixel(grabImage(t), 30, y, data.rest, "rest")
        mouseMove(b, 30, 28)
        expectPixel(grabImage(t), 30, y, data.hover, "hovered")
        mousePress(b, 30, 28)
        expectPixel(grabImage(t), 30, y, data.pressed, "pressed")
        mouseMove(b, 30, 80, -1, Qt.LeftButton)
        expectPixel(grabImage(t), 30, y, data.pressed, "pressed, pointer gone")
        mouseRelease(b, 30, 80)
        expectPixel(grabImage(t), 30, y, data.rest, "released outside")
        compare(recorder.names(), [])
    }

    function test_actions() {
        var s = make(welcome)
        var gear = find(s, "WelcomeGear")
        // 4 left of the 24 x 24 icon, still on the gear's box.
        mouseClick(gear, 4, 20)
        compare(UiState.language_open, true)
        compare(UiState.screen, "welcome")
        compare(recorder.names(), [])
        UiState.language_open = false
        mouseClick(find(s, "WelcomeLogin"), 100, 28)
        compare(UiState.screen, "login")
        compare(recorder.names(), [])
        UiState.screen = "welcome"
        mouseClick(find(s, "WelcomeNewUser"), 100, 28)
        mouseClick(find(s, "WelcomeNewUser"), 100, 28)
        compare(recorder.names(), ["new_user", "new_user"])
        compare(recorder.calls()[0].args, [])
    }

    function test_spinner_while_busy() {
        var s = make(welcome)
        var b = find(s, "WelcomeNewUser")
        compare(descendants(b).filter(o => o.objectName === "AuthPanelSpinner").length, 0)
        recorder.set_busy(true)
        var spinner = find(b, "AuthPanelSpinner")
        compare(pos(spinner, b).x, 412 - 40)
        compare(pos(spinner, b).y, 18)
        compare(spinner.width, 20)
    }
}
