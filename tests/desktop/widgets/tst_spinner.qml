import QtQuick
import QtTest
import RavuConnect
import "Ink.js" as Ink

// The animation clock only moves through animationClock.advance(ms), so every
// angle below is exact.
TestCase {
    id: testCase
    name: "Spinner"
    width: 200
    height: 200
    visible: true
    when: windowShown

    readonly property color background: "#000000"

    Component {
        id: stageComponent
        Rectangle {
            width: 80
            height: 80
            color: testCase.background
            property alias spinner: loader.item
            property alias shown: loader.active
            // the forms hold a spinner in a conditional branch
            Loader {
                id: loader
                x: 10
                y: 10
                sourceComponent: Spinner { width: 20; height: 20 }
            }
        }
    }

    function test_defaults() {
        var stage = createTemporaryObject(stageComponent, testCase)
        verify(Qt.colorEqual(stage.spinner.color, "#FAED5D"))
        compare(stage.spinner.angle, 0)
        compare(stage.spinner.implicitWidth, 32)
    }

    function test_turn_data() {
        return [
            { tag: "start", ms: 0, angle: 0 },
            { tag: "one tick", ms: 16, angle: 7.2 },
            { tag: "quarter", ms: 200, angle: 90 },
            { tag: "half", ms: 400, angle: 180 },
            { tag: "three quarters", ms: 600, angle: 270 },
            { tag: "just before a turn", ms: 792, angle: 356.4 },
            { tag: "a full turn starts again", ms: 800, angle: 0 },
            { tag: "second turn", ms: 1000, angle: 90 },
            { tag: "many turns", ms: 8 * 800 + 600, angle: 270 },
        ]
    }

    function test_turn(data) {
        var stage = createTemporaryObject(stageComponent, testCase)
        animationClock.advance(data.ms)
        fuzzyCompare(stage.spinner.angle, data.angle, 0.001)
    }

    function test_turn_is_linear() {
        var stage = createTemporaryObject(stageComponent, testCase)
        var last = 0
        for (var t = 50; t < 800; t += 50) {
            animationClock.advance(50)
            fuzzyCompare(stage.spinner.angle, t * 360 / 800, 0.001)
            verify(stage.spinner.angle > last)
            last = stage.spinner.angle
        }
    }

    function test_recreated_spinner_starts_at_zero() {
        var stage = createTemporaryObject(stageComponent, testCase)
        animationClock.advance(300)
        fuzzyCompare(stage.spinner.angle, 135, 0.001)
        stage.shown = false
        animationClock.advance(100)
        stage.shown = true
        compare(stage.spinner.angle, 0)
        animationClock.advance(200)
        fuzzyCompare(stage.spinner.angle, 90, 0.001)
    }

    // A point of the arc's circle (radius 13 of 32, about the box centre) at a
    // screen angle in degrees (0 = right, 90 = down), in stage pixels.
    function onCircle(degrees) {
        var r = 20 * 13 / 32
        var a = degrees * Math.PI / 180
        return { x: Math.floor(20 + r * Math.cos(a)), y: Math.floor(20 + r * Math.sin(a)) }
    }

    function inkAt(image, p) {
        return Ink.distance(image.pixel(p.x, p.y), background)
    }

    function test_gap_turns_clockwise_about_the_centre_data() {
        return [
            { tag: "at rest the gap is upper left", ms: 0, gap: 225, arc: [315, 45, 135] },
            { tag: "after 200 ms it is upper right", ms: 200, gap: 315, arc: [45, 135, 225] },
            { tag: "after 400 ms lower right", ms: 400, gap: 45, arc: [135, 225, 315] },
        ]
    }

    function test_gap_turns_clockwise_about_the_centre(data) {
        var stage = createTemporaryObject(stageComponent, testCase)
        animationClock.advance(data.ms)
        var image = grabImage(stage)
        compare(inkAt(image, onCircle(data.gap)), 0, "gap at " + data.gap)
        for (var i = 0; i < data.arc.length; ++i)
            verify(inkAt(image, onCircle(data.arc[i])) > 100, "arc at " + data.arc[i])
        // the drawing stays inside its 20 x 20 box at (10, 10), whatever the angle
        var ink = Ink.bounds(image, background, 0)
        verify(ink.left >= 10 && ink.top >= 10 && ink.right < 30 && ink.bottom < 30,
               JSON.stringify(ink))
    }

    function test_arc_takes_its_colour_data() {
        return [
            { tag: "default yellow", color: "#FAED5D", background: "#141517" },
            { tag: "dark on the yellow buttons", color: "#141517", background: "#FAED5D" },
        ]
    }

    function test_arc_takes_its_colour(data) {
        var stage = createTemporaryObject(stageComponent, testCase, { color: data.background })
        stage.spinner.color = data.color
        // bigger, so that the stroke covers whole pixels
        stage.spinner.width = 60
        stage.spinner.height = 60
        var image = grabImage(stage)
        // the bottom of the arc: 10 + 30 + 13/32 of 60
        var solid = image.pixel(40, Math.floor(10 + 30 + 60 * 13 / 32))
        verify(Qt.colorEqual(solid, data.color), "arc pixel " + solid)
        var white = Ink.count(image, function (c) { return c.r > 0.95 && c.g > 0.95 && c.b > 0.95 })
        compare(white, 0, "the image's own white never shows")
    }
}
