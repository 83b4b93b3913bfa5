import QtQuick
import QtQuick.Shapes
import QtTest
import RavuConnect
import "Ink.js" as Ink

TestCase {
    id: testCase
    name: "Icons"
    width: 300
    height: 300
    visible: true
    when: windowShown

    readonly property color background: "#000000"
    readonly property int margin: 10

    // name: view box (x, y, width, height) and stroke width k in view-box units
    readonly property var icons: ({
        ChevronLeftIcon: [8, 6, 7.41, 12, 0],
        ChevronRightIcon: [1, 2, 6, 10, 2],
        GlobeIcon: [0, 0, 19.5, 19.5, 0],
        PadlockIcon: [0, 0, 14, 19, 0],
        CheckIcon: [3.41, 5.59, 17.59, 13.41, 0],
        CrossIcon: [0.71, 0.71, 10, 10, 2],
        TrashIcon: [0.8, 0, 10.41, 12, 0],
        ArrowUpIcon: [6, 5.5, 10, 11, 1.5],
        GlobeTabIcon: [0, 0, 19.5, 19.5, 0],
        CopyIcon: [0, 0, 12, 14, 0],
        InfoIcon: [2, 2, 20, 20, 0],
        GearIcon: [0, 0, 19.5, 19.5, 0],
        BrandMark: [0, 0, 151, 284, 0],
    })

    Component {
        id: stageComponent
        Rectangle {
            color: testCase.background
            property Item icon: null
        }
    }

    // An icon of box w x h on a black stage with a margin around it.
    function place(name, w, h, props) {
        var stage = createTemporaryObject(stageComponent, testCase,
                                          { width: w + 2 * margin, height: h + 2 * margin })
        var component = Qt.createComponent("qrc:/qt/qml/RavuConnect/icons/" + name + ".qml")
        verify(component.status === Component.Ready, component.errorString())
        var settings = { x: margin, y: margin, width: w, height: h }
        for (var key in props)
            settings[key] = props[key]
        stage.icon = component.createObject(stage, settings)
        verify(stage.icon !== null)
        return stage
    }

    function f32(v) { return Math.fround(v) }

    function expectedScale(vb, w, h) {
        return f32(Math.min(f32(w / vb[2]), f32(h / vb[3])))
    }

    function boxes() {
        return [[24, 24], [17, 31], [31, 17], [25, 40], [13, 13]]
    }

    function test_scale_and_centring_data() {
        var rows = []
        for (var name in icons) {
            var b = boxes()
            for (var i = 0; i < b.length; ++i)
                rows.push({ tag: name + " " + b[i][0] + "x" + b[i][1], name: name, w: b[i][0], h: b[i][1] })
        }
        return rows
    }

    // The drawing keeps its proportions, fills the box along the tighter side
    // and is centred along the other; a stroke reaches k*s/2 beyond the path.
    function test_scale_and_centring(data) {
        var vb = icons[data.name]
        var stage = place(data.name, data.w, data.h, { color: "#FFFFFF" })
        var s = expectedScale(vb, data.w, data.h)
        compare(stage.icon.icon_scale, s)
        var half = vb[4] * s / 2
        var left = margin + data.w / 2 - vb[2] * s / 2 - half
        var right = margin + data.w / 2 + vb[2] * s / 2 + half
        var top = margin + data.h / 2 - vb[3] * s / 2 - half
        var bottom = margin + data.h / 2 + vb[3] * s / 2 + half
        var ink = Ink.bounds(grabImage(stage), background, 40)
        verify(ink !== null, "draws something")
        var what = JSON.stringify(ink) + " vs " + [left, top, right, bottom].join(", ")
        verify(Math.abs(ink.left - left) <= 1, what)
        verify(Math.abs(ink.right + 1 - right) <= 1, what)
        verify(Math.abs(ink.top - top) <= 1, what)
        verify(Math.abs(ink.bottom + 1 - bottom) <= 1, what)
    }

    function test_edge_cases_data() {
        return [
            { tag: "left chevron 24", name: "ChevronLeftIcon", w: 24, h: 24, scale: 2, left: 4.59, width: 14.82 },
            { tag: "right chevron 24", name: "ChevronRightIcon", w: 24, h: 24, scale: 2.4, left: 4.8, width: 14.4 },
            { tag: "brand mark, wide box", name: "BrandMark", w: 200, h: 142, scale: 0.5, left: 62.25, width: 75.5 },
            { tag: "brand mark, tall box", name: "BrandMark", w: 75.5, h: 200, scale: 0.5, left: 0, width: 75.5 },
        ]
    }

    function test_edge_cases(data) {
        var stage = place(data.name, data.w, data.h, { color: "#FFFFFF" })
        fuzzyCompare(stage.icon.icon_scale, data.scale, 1e-6)
        var vb = icons[data.name]
        fuzzyCompare(vb[2] * stage.icon.icon_scale, data.width, 1e-4)
        fuzzyCompare(data.w / 2 - vb[2] * stage.icon.icon_scale / 2, data.left, 1e-4)
    }

    function test_stroke_scales_with_the_icon_data() {
        return [
            { tag: "right chevron 24", name: "ChevronRightIcon", w: 24, h: 24, width: 4.8 },
            { tag: "right chevron 12", name: "ChevronRightIcon", w: 12, h: 12, width: 2.4 },
            { tag: "cross 20", name: "CrossIcon", w: 20, h: 20, width: 4 },
            { tag: "arrow 20x22", name: "ArrowUpIcon", w: 20, h: 22, width: 3 },
        ]
    }

    function test_stroke_scales_with_the_icon(data) {
        var stage = place(data.name, data.w, data.h, { color: "#FFFFFF" })
        fuzzyCompare(stage.icon.stroke_width * stage.icon.icon_scale, data.width, 1e-4)
        // a horizontal or vertical run across the middle of a stroke is about
        // that wide: the ArrowUp shaft is vertical at x 11, the chevron's first leg
        // and the cross's diagonals are slanted, so only the arrow is measured
        if (data.name === "ArrowUpIcon") {
            var image = grabImage(stage)
            var s = stage.icon.icon_scale
            var row = Math.floor(margin + data.h / 2 + (14 - 11) * s)
            var run = 0
            for (var x = 0; x < image.width; ++x)
                if (Ink.distance(image.pixel(x, row), background) > 127)
                    ++run
            verify(Math.abs(run - data.width) <= 1, "shaft " + run + " px wide")
        }
    }

    // Probe points in view-box units: even-odd leaves holes transparent.
    function test_even_odd_holes_data() {
        return [
            { tag: "gear hole", name: "GearIcon", hole: [9.75, 9.75], solid: [9.75, 5.2] },
            { tag: "padlock opening", name: "PadlockIcon", hole: [7.03, 6.5], solid: [7.03, 14] },
            { tag: "padlock shackle", name: "PadlockIcon", hole: [7.03, 3.5], solid: [7.03, 0.9] },
            { tag: "outline globe", name: "GlobeIcon", hole: [9.75, 5], solid: [9.75, 9.75] },
            { tag: "outline globe ring", name: "GlobeIcon", hole: [4.45, 5], solid: [9.75, 0.75] },
            { tag: "solid globe gap", name: "GlobeTabIcon", hole: [9.75, 7.07], solid: [9.75, 10] },
            { tag: "solid globe side", name: "GlobeTabIcon", hole: [9.75, 13.41], solid: [3, 10] },
            { tag: "info ring", name: "InfoIcon", hole: [12, 5.5], solid: [12, 3] },
            { tag: "info dot", name: "InfoIcon", hole: [12, 10], solid: [12, 8] },
            { tag: "copy front sheet", name: "CopyIcon", hole: [7.5, 8], solid: [3.75, 8] },
            { tag: "bin between lid and body", name: "TrashIcon", hole: [6, 2.48], solid: [6, 7] },
        ]
    }

    function test_even_odd_holes(data) {
        var w = 78, h = 78
        var stage = place(data.name, w, h, { color: "#FFFFFF" })
        var vb = icons[data.name]
        var s = stage.icon.icon_scale
        function px(p) {
            return { x: Math.floor(margin + w / 2 + (p[0] - vb[0] - vb[2] / 2) * s),
                     y: Math.floor(margin + h / 2 + (p[1] - vb[1] - vb[3] / 2) * s) }
        }
        var image = grabImage(stage)
        var hole = px(data.hole), solid = px(data.solid)
        compare(Ink.distance(image.pixel(hole.x, hole.y), background), 0, "hole")
        verify(Qt.colorEqual(image.pixel(solid.x, solid.y), "#FFFFFF"), "solid")
    }

    function test_default_colour_data() {
        var rows = []
        for (var name in icons)
            rows.push({ tag: name, name: name, visible: name === "ChevronLeftIcon" })
        return rows
    }

    function test_default_colour(data) {
        var stage = place(data.name, 48, 48, {})
        var image = grabImage(stage)
        if (!data.visible) {
            compare(Ink.bounds(image, background, 0), null, "an unset colour draws nothing")
            return
        }
        verify(Qt.colorEqual(stage.icon.color, "#FAED5D"))
        var yellow = Ink.count(image, function (c) { return Qt.colorEqual(c, "#FAED5D") })
        verify(yellow > 20, yellow + " pixels in #FAED5D")
    }

    function test_colour_change_keeps_geometry() {
        var stage = place("GearIcon", 30, 30, { color: "#FFFFFF" })
        var before = Ink.bounds(grabImage(stage), background, 40)
        stage.icon.color = "#FAED5D"
        var image = grabImage(stage)
        compare(JSON.stringify(Ink.bounds(image, background, 40)), JSON.stringify(before))
        verify(Qt.colorEqual(image.pixel(margin + 15, margin + 15 - 8), "#FAED5D"))
    }

    function test_resize_rescales() {
        var stage = place("CopyIcon", 24, 28, { color: "#FFFFFF" })
        compare(stage.icon.icon_scale, 2)
        var ink = Ink.bounds(grabImage(stage), background, 40)
        compare(ink.right + 1 - ink.left, 24)
        stage.width = stage.height = 80
        stage.icon.width = 36
        stage.icon.height = 42
        compare(stage.icon.icon_scale, 3)
        ink = Ink.bounds(grabImage(stage), background, 40)
        compare(ink.right + 1 - ink.left, 36)
        compare(ink.bottom + 1 - ink.top, 42)
    }

    function test_right_chevron_caps_data() {
        return [
            { tag: "round by default", cap: undefined, beyondEnd: true },
            { tag: "butt", cap: ShapePath.FlatCap, beyondEnd: false },
        ]
    }

    // The stroke's end points lie on the box's top and bottom edges; a round
    // cap reaches 2.4 beyond them, a butt end stops square to the line.
    function test_right_chevron_caps(data) {
        var props = { color: "#FFFFFF" }
        if (data.cap !== undefined)
            props.line_cap = data.cap
        var stage = place("ChevronRightIcon", 24, 24, props)
        if (data.cap === undefined)
            compare(stage.icon.line_cap, ShapePath.RoundCap)
        var image = grabImage(stage)
        // 1.5 px straight above the upper end point (4.8, 0) of the box
        var ink = Ink.distance(image.pixel(margin + 4, margin - 2), background)
        if (data.beyondEnd)
            verify(ink > 100, "round cap ink " + ink)
        else
            compare(ink, 0)
    }

    // RoundedBox: the same fitting rule for a path its user gives.
    Component {
        id: boxComponent
        RoundedBox {
            x: testCase.margin
            y: testCase.margin
            width: 40
            height: 40
            viewbox_x: 3; viewbox_y: 3; viewbox_width: 34; viewbox_height: 34
            stroke: "#FFFFFF"; stroke_width: 2.5; line_cap: ShapePath.RoundCap
            commands: "M20,3L20,3A17,17 0,0 1,37 20L37,20A17,17 0,0 1,20 37L20,37A17,17 0,0 1,3 20L3,20A17,17 0,0 1,20 3z"
        }
    }

    function test_rounded_box_circle() {
        var stage = createTemporaryObject(stageComponent, testCase, { width: 60, height: 60 })
        var box = boxComponent.createObject(stage)
        compare(box.icon_scale, f32(40 / 34))
        fuzzyCompare(box.stroke_width * box.icon_scale, 2.94, 0.01)
        var ink = Ink.bounds(grabImage(stage), background, 40)
        // the ring of radius 17 fills the box; its stroke reaches 1.47 beyond
        verify(Math.abs(ink.left - (margin - 1.47)) <= 1, JSON.stringify(ink))
        verify(Math.abs(ink.right + 1 - (margin + 41.47)) <= 1, JSON.stringify(ink))
        // the inside of the ring stays empty
        compare(Ink.distance(grabImage(stage).pixel(margin + 20, margin + 20), background), 0)
    }

    function test_rounded_box_fill_and_stroke_are_separate() {
        var stage = createTemporaryObject(stageComponent, testCase, { width: 68, height: 68 })
        var box = boxComponent.createObject(stage, { fill: "#3D4046", stroke: "#FAED5D", width: 48, height: 48 })
        var image = grabImage(stage)
        verify(Qt.colorEqual(image.pixel(margin + 24, margin + 24), "#3D4046"))
        // the ring's stroke at the leftmost point of the circle
        verify(Qt.colorEqual(image.pixel(margin, margin + 24), "#FAED5D"))
    }

    function test_rounded_box_scale_rule_data() {
        return [
            { tag: "width decides", w: 40, h: 80, vw: 20, vh: 20, scale: 2 },
            { tag: "height decides", w: 80, h: 30, vw: 20, vh: 20, scale: 1.5 },
            { tag: "odd ratio is single precision", w: 40, h: 40, vw: 34, vh: 34, scale: Math.fround(40 / 34) },
            { tag: "height not a number", w: 40, h: 0, vw: 20, vh: 0, scale: 2 },
            { tag: "width not a number", w: 0, h: 30, vw: 0, vh: 10, scale: 3 },
            { tag: "both not a number", w: 0, h: 0, vw: 0, vh: 0, scale: NaN },
        ]
    }

    function test_rounded_box_scale_rule(data) {
        var box = createTemporaryObject(boxComponent, testCase, {
            width: data.w, height: data.h, viewbox_width: data.vw, viewbox_height: data.vh })
        if (isNaN(data.scale))
            verify(isNaN(box.icon_scale))
        else
            compare(box.icon_scale, data.scale)
    }

    function test_rounded_box_without_view_box_draws_nothing() {
        var stage = createTemporaryObject(stageComponent, testCase, { width: 60, height: 60 })
        boxComponent.createObject(stage, { viewbox_width: 0, viewbox_height: 0 })
        compare(Ink.bounds(grabImage(stage), background, 0), null)
    }
}
