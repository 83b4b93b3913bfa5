import QtQuick
import QtTest
import RavuConnect

TestCase {
    id: testCase
    name: "DialogButtons"
    width: 400
    height: 200
    visible: true
    when: windowShown

    Component { id: primaryComponent; DialogPrimaryButton { x: 20; y: 20; width: 315 } }
    Component { id: secondaryComponent; DialogSecondaryButton { x: 20; y: 20; width: 315 } }

    SignalSpy { id: clicks; signalName: "clicked" }

    // The synthetic pointer stays where the last test left it: park it away.
    function init() {
        mouseMove(testCase, 395, 195)
    }

    function make(kind, text) {
        var button = createTemporaryObject(kind === "primary" ? primaryComponent : secondaryComponent,
                                           testCase, { text: text === undefined ? "Да" : text })
        clicks.clear()
        clicks.target = button
        return button
    }

    // The background colour of the button, probed in a spot away from the
    // label and the rounded corners.
    function fill(button) {
        return grabImage(button).pixel(30, 22)
    }

    function expectFill(button, color, what) {
        var actual = fill(button)
        verify(Qt.colorEqual(actual, color), what + ": " + actual + ", expected " + color)
    }

    readonly property var colours: ({
        primary: { normal: "#FAED5D", hover: "#D9CD4D", pressed: "#C9BF45", label: "#141517" },
        secondary: { normal: "#252627", hover: "#33352F", pressed: "#1B1C1A", label: "#FAED5D" },
    })

    function test_fill_by_pointer_state_data() {
        return [
            { tag: "primary", kind: "primary" },
            { tag: "secondary", kind: "secondary" },
        ]
    }

    function test_fill_by_pointer_state(data) {
        var c = colours[data.kind]
        var button = make(data.kind)
        compare(button.height, 44)
        expectFill(button, c.normal, "normal")
        mouseMove(button, 100, 22)
        expectFill(button, c.hover, "pointer over it")
        mousePress(button, 100, 22)
        expectFill(button, c.pressed, "pressed")
        // pressed wins over hover, and holds while the pointer leaves
        mouseMove(button, 100, 80, -1, Qt.LeftButton)
        expectFill(button, c.pressed, "pressed, pointer outside")
        mouseMove(button, 100, 22, -1, Qt.LeftButton)
        mouseRelease(button, 100, 22)
        expectFill(button, c.hover, "released over it")
        compare(clicks.count, 1)
        mouseMove(button, 100, 80)
        expectFill(button, c.normal, "pointer gone")
    }

    function test_click_data() {
        return [
            { tag: "primary, released inside", kind: "primary", text: "Да", releaseY: 30, clicks: 1 },
            { tag: "secondary, released inside", kind: "secondary", text: "Нет", releaseY: 30, clicks: 1 },
            { tag: "released outside", kind: "primary", text: "Да", releaseY: 90, clicks: 0 },
            { tag: "empty text still clicks", kind: "secondary", text: "", releaseY: 10, clicks: 1 },
        ]
    }

    function test_click(data) {
        var button = make(data.kind, data.text)
        mousePress(button, 150, 22)
        mouseMove(button, 150, data.releaseY, -1, Qt.LeftButton)
        mouseRelease(button, 150, data.releaseY)
        compare(clicks.count, data.clicks)
        // a button without text still draws its background
        expectFill(button, data.releaseY < 44 ? colours[data.kind].hover : colours[data.kind].normal,
                   "after the click")
    }

    function label(button) {
        for (var i = 0; i < button.children.length; ++i)
            if (button.children[i].text !== undefined)
                return button.children[i]
        return null
    }

    function test_label_data() {
        return [
            { tag: "short", kind: "primary", width: 315, text: "Да" },
            { tag: "longer", kind: "secondary", width: 315, text: "Отмена" },
            { tag: "wider than the button", kind: "primary", width: 60, text: "Удалить аккаунт навсегда" },
        ]
    }

    function test_label(data) {
        var button = make(data.kind, data.text)
        button.width = data.width
        var l = label(button)
        compare(l.textFormat, Text.PlainText)
        compare(l.font.pixelSize, 14)
        compare(l.font.weight, 500)
        verify(Qt.colorEqual(l.color, colours[data.kind].label))
        compare(l.width, Math.ceil(l.implicitWidth))
        compare(l.height, Math.ceil(l.implicitHeight))
        compare(l.x, (data.width - l.width) / 2)
        compare(l.y, (44 - l.height) / 2)
        if (l.width > data.width)
            verify(l.x < 0, "still centred, reaching out on both sides")
    }

    // The label is read; the button and its touch area are no node.
    function test_screen_reader_reads_the_label_only_data() {
        return [{ tag: "primary", kind: "primary" }, { tag: "secondary", kind: "secondary" }]
    }
    function test_screen_reader_reads_the_label_only(data) {
        var button = make(data.kind, "Отмена")
        compare(accessibleTree.nodes(button), [["StaticText", "Отмена"]])
        button.text = "Cancel"
        compare(accessibleTree.nodes(button), [["StaticText", "Cancel"]])
    }

    function test_touch_area_covers_the_button() {
        var button = make("primary")
        var touch = button.children[button.children.length - 1]
        compare(touch.cursorShape, Qt.PointingHandCursor)
        compare(touch.width, 315)
        compare(touch.height, 44)
        mouseClick(button, 2, 2)
        mouseClick(button, 313, 42)
        compare(clicks.count, 2)
    }
}
