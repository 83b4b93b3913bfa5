import QtQuick
import QtTest
import RavuConnect
import "../../widgets/Ink.js" as Ink

// The connect button's look per state and hover by pixel probe, its caption
// centred by its measured size, and its click in every state.
TestCase {
    id: testCase
    name: "ConnectButton"
    width: 440
    height: 120
    visible: true
    when: windowShown

    readonly property color stage: "#232429"

    Rectangle {
        id: backdrop
        width: 400
        height: 80
        color: testCase.stage

        ConnectButton {
            id: button
            x: 16
            y: 14
            width: 367
            label: "Подключиться"
        }
    }

    SignalSpy { id: clicks; target: button; signalName: "clicked" }

    TextMetrics {
        id: metrics
        font.family: Qt.application.font.family
        font.pixelSize: 14
        font.weight: 500
    }

    function init() {
        mouseMove(button, 5, 5)
        mouseMove(testCase, 430, 110)  // off the button
        button.connection_state = "disconnected"
        button.label = "Подключиться"
        clicks.clear()
    }

    function near(c, hex) {
        return Ink.distance(c, Qt.color(hex)) <= 2
    }

    // Inside the frame away from the caption, and on the 2 px border.
    function probe() {
        var image = grabImage(backdrop)
        return { fill: image.pixel(16 + 20, 14 + 25), edge: image.pixel(16 + 183, 14 + 1) }
    }

    function test_look_data() {
        return [
            { tag: "disconnected", state: "disconnected", hover: false, fill: "#FAED5D", edge: "#FAED5D", caption: "#141517" },
            { tag: "disconnected hovered", state: "disconnected", hover: true, fill: "#D9CD4D", edge: "#D9CD4D", caption: "#141517" },
            { tag: "connecting", state: "connecting", hover: false, fill: "#B8AC3C", edge: "#B8AC3C", caption: "#232429" },
            { tag: "connecting hovered", state: "connecting", hover: true, fill: "#B8AC3C", edge: "#B8AC3C", caption: "#232429" },
            { tag: "connected", state: "connected", hover: false, fill: "#232429", edge: "#FAED5D", caption: "#FAED5D" },
            { tag: "connected hovered", state: "connected", hover: true, fill: "#232429", edge: "#D9CD4D", caption: "#FAED5D" },
            { tag: "disconnecting", state: "disconnecting", hover: false, fill: "#232429", edge: "#D9CD4D", caption: "#D9CD4D" },
            { tag: "disconnecting hovered", state: "disconnecting", hover: true, fill: "#232429", edge: "#D9CD4D", caption: "#D9CD4D" },
            { tag: "other case", state: "Connected", hover: false, fill: "#FAED5D", edge: "#FAED5D", caption: "#141517" },
            { tag: "empty", state: "", hover: true, fill: "#D9CD4D", edge: "#D9CD4D", caption: "#141517" },
        ]
    }

    function test_look(data) {
        button.connection_state = data.state
        if (data.hover)
            mouseMove(button, 20, 25)
        compare(button.hovered, data.hover)
        var p = probe()
        verify(near(p.fill, data.fill), data.tag + " fill " + p.fill)
        verify(near(p.edge, data.edge), data.tag + " edge " + p.edge)
        var caption = findChild(button, "caption")
        verify(Qt.colorEqual(caption.color, data.caption), "caption " + caption.color)
        compare(findChild(button, "frame").border.width, button.is_on ? 2 : 0)
        compare(button.is_on, data.state === "connected" || data.state === "disconnecting")
    }

    function test_caption_is_centred_by_its_measured_size_data() {
        return [
            { tag: "ru", label: "Подключиться" },
            { tag: "en", label: "Buy subscription" },
            { tag: "empty", label: "" },
        ]
    }

    function test_caption_is_centred_by_its_measured_size(data) {
        button.label = data.label
        var caption = findChild(button, "caption")
        metrics.text = data.label
        fuzzyCompare(caption.width, metrics.advanceWidth, 1)
        compare(caption.x, (367 - caption.width) / 2)
        compare(caption.y, (51 - caption.height) / 2)
        compare(button.height, 51)
        if (data.label === "") {
            compare(caption.width, 0)
            return
        }
        // The ink sits in the middle of the frame.
        button.connection_state = "connected"
        var image = grabImage(button)
        var box = Ink.bounds(image, Qt.color(testCase.stage), 60)
        verify(box !== null)
        var inner = null
        for (var y = 6; y < 45; ++y)
            for (var x = 6; x < 361; ++x)
                if (Ink.distance(image.pixel(x, y), Qt.color(testCase.stage)) > 60) {
                    if (!inner) inner = { left: x, right: x }
                    inner.left = Math.min(inner.left, x)
                    inner.right = Math.max(inner.right, x)
                }
        verify(Math.abs((inner.left + inner.right) / 2 - 367 / 2) <= 2, JSON.stringify(inner))
    }

    function test_click_in_every_state_data() {
        return [
            { tag: "disconnected", state: "disconnected" },
            { tag: "connecting", state: "connecting" },
            { tag: "connected", state: "connected" },
            { tag: "disconnecting", state: "disconnecting" },
        ]
    }

    function test_click_in_every_state(data) {
        button.connection_state = data.state
        mouseClick(button, 300, 40)
        compare(clicks.count, 1)
        compare(button.connection_state, data.state)
    }
}
