import QtQuick
import QtTest
import RavuConnect

// The shared boxes at fractional scales: the window's content scaled as the
// program scales it, each box at fractional positions. A fill in pieces that
// round apart shows seams; drawn on the device-pixel grid it is one colour.
TestCase {
    id: testCase
    name: "PixelBox"
    width: 500
    height: 200
    visible: true
    when: windowShown

    Rectangle {
        id: ground
        width: 500
        height: 200
        color: "#1B1C21"
    }

    Component { id: onboardingComponent; OnboardingButton { primary: false; text: "Ввести 16-значный номер" } }
    Component { id: secondaryComponent; DialogSecondaryButton { text: "Нет" } }
    Component { id: primaryComponent; DialogPrimaryButton { text: "Да" } }
    Component {
        id: boxComponent
        PixelBox { height: 58; radius: 8; color: "#40FAED5D"; border_width: 1.5; border_color: "#33363D" }
    }

    Component { id: supportRowComponent; SupportPanelRow { text: "support@example.invalid" } }

    function init() {
        mouseMove(testCase, 495, 195)
    }

    function cleanup() {
        var content = testCase.Window.window.contentItem
        content.scale = 1
    }

    function test_fill_is_one_colour_data() {
        var rows = []
        var kinds = [
            { name: "onboarding secondary", component: onboardingComponent, radius: 16, border: 0 },
            { name: "dialog secondary", component: secondaryComponent, radius: 14, border: 0 },
            { name: "dialog primary", component: primaryComponent, radius: 14, border: 0 },
            { name: "translucent box", component: boxComponent, radius: 8, border: 2 },
        ]
        for (var k = 0; k < kinds.length; ++k)
            for (var s of [1.1055, 1.0646, 1.25])
                rows.push({ tag: kinds[k].name + " at " + s, kind: kinds[k], scale: s })
        return rows
    }

    function test_fill_is_one_colour(data) {
        var content = testCase.Window.window.contentItem
        content.transformOrigin = Item.TopLeft
        content.scale = data.scale
        for (var offset of [0, 0.3, 0.55, 0.8]) {
            var box = createTemporaryObject(data.kind.component, ground, { x: 20 + offset, y: 30 + offset, width: 380 })
            waitForRendering(box)
            var image = grabImage(testCase)
            var corner = box.mapToItem(null, 0, 0)
            var far = box.mapToItem(null, box.width, box.height)
            // Every pixel at least 1.5 device pixels inside the rounded
            // outline (and its border), left of the label.
            var cx = (corner.x + far.x) / 2, cy = (corner.y + far.y) / 2
            var hw = (far.x - corner.x) / 2, hh = (far.y - corner.y) / 2
            var r = data.kind.radius * data.scale
            var margin = 1.5 + data.kind.border
            var end = corner.x + 60 * data.scale
            var colours = {}
            for (var y = Math.floor(corner.y); y < Math.ceil(far.y); ++y) {
                for (var x = Math.floor(corner.x); x < end; ++x) {
                    var qx = Math.abs(x + 0.5 - cx) - (hw - r), qy = Math.abs(y + 0.5 - cy) - (hh - r)
                    var d = Math.hypot(Math.max(qx, 0), Math.max(qy, 0)) + Math.min(Math.max(qx, qy), 0) - r
                    if (d < -margin)
                        colours[image.pixel(x, y).toString()] = true
                }
            }
            compare(Object.keys(colours).length, 1,
                    "offset " + offset + ": " + Object.keys(colours).join(" "))
            box.destroy()
            wait(0)
        }
    }

    // Borders of whole device pixels, as wide on all four sides.
    function test_borders_are_even_data() {
        var rows = []
        var kinds = [
            { name: "support row", component: supportRowComponent, width: 315, height: 52, border: 1 },
            { name: "box", component: boxComponent, width: 300, height: 58, border: 1.5 },
        ]
        for (var k = 0; k < kinds.length; ++k)
            for (var s of [1.1055, 1.0646, 1.25])
                rows.push({ tag: kinds[k].name + " at " + s, kind: kinds[k], scale: s })
        return rows
    }

    function test_borders_are_even(data) {
        var content = testCase.Window.window.contentItem
        content.transformOrigin = Item.TopLeft
        content.scale = data.scale
        var expected = Math.max(Math.round(data.kind.border * data.scale), 1)
        var border = Qt.color("#33363D")
        for (var offset of [0, 0.3, 0.55, 0.8]) {
            var box = createTemporaryObject(data.kind.component, ground,
                                            { x: 20 + offset, y: 30 + offset, width: data.kind.width })
            waitForRendering(box)
            var image = grabImage(testCase)
            var corner = box.mapToItem(null, 0, 0)
            var far = box.mapToItem(null, box.width, box.height)
            var midX = Math.floor((corner.x + far.x) / 2), midY = Math.floor((corner.y + far.y) / 2)
            function run(x, y, dx, dy) {
                while (!Qt.colorEqual(image.pixel(x, y), border)) { x += dx; y += dy }
                var n = 0
                for (; Qt.colorEqual(image.pixel(x, y), border); x += dx, y += dy)
                    ++n
                return n
            }
            var sides = [run(Math.floor(corner.x) - 2, midY, 1, 0), run(Math.ceil(far.x) + 2, midY, -1, 0),
                         run(midX, Math.floor(corner.y) - 2, 0, 1), run(midX, Math.ceil(far.y) + 2, 0, -1)]
            compare(sides, [expected, expected, expected, expected], "offset " + offset)
            box.destroy()
            wait(0)
        }
    }
}
