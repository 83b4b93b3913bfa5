import QtQuick
import QtQuick.Layouts
import QtTest
import RavuConnect
import "Ink.js" as Ink

TestCase {
    id: testCase
    name: "TextPair"
    width: 400
    height: 200
    visible: true
    when: windowShown

    readonly property color background: "#141517"

    Component { id: pairComponent; TextPair {} }

    Component {
        id: stageComponent
        Rectangle {
            width: 360
            height: 41
            color: testCase.background
        }
    }

    TextMetrics { id: metrics }

    function measured(text, size, weight) {
        metrics.font.family = Qt.application.font.family
        metrics.font.pixelSize = size
        metrics.font.weight = weight
        metrics.text = text
        return metrics.advanceWidth
    }

    function test_defaults() {
        var pair = createTemporaryObject(pairComponent, testCase, { width: 200 })
        compare(pair.text, "")
        verify(Qt.colorEqual(pair.color, "#D9DCE3"))
        compare(pair.font_size, 14)
        compare(pair.font_weight, 400)
        compare(pair.horizontal_alignment, Text.AlignLeft)
        compare(pair.overflow, TextPair.Clip)
        compare(pair.height, 21)
        compare(pair.implicitWidth, 0)
        compare(pair.Layout.minimumWidth, 0)
        compare(pair.Layout.minimumHeight, 21)
        compare(pair.Layout.maximumHeight, 21)
        compare(pair.Layout.fillWidth, false)
    }

    // Only on request: most screens expose their labels themselves.
    function test_screen_reader_reads_it_when_exposed() {
        var pair = createTemporaryObject(pairComponent, testCase, { width: 200, text: "<b>Метка</b>" })
        compare(accessibleTree.nodes(pair), [])
        pair.exposed = true
        compare(accessibleTree.nodes(pair), [["StaticText", "<b>Метка</b>"]])
        pair.text = "Label"
        compare(accessibleTree.nodes(pair), [["StaticText", "Label"]])
        pair.exposed = false
        compare(accessibleTree.nodes(pair), [])
    }

    function test_empty_text_draws_nothing() {
        var stage = createTemporaryObject(stageComponent, testCase)
        createTemporaryObject(pairComponent, stage, { x: 10, y: 10, width: 200 })
        compare(Ink.bounds(grabImage(stage), background, 0), null)
    }

    function test_size_constraints_data() {
        return [
            { tag: "short, clip", text: "Да", overflow: TextPair.Clip, size: 14, weight: 400 },
            { tag: "long, clip", text: "Подписка активна до 31.12.2026", overflow: TextPair.Clip, size: 14, weight: 400 },
            { tag: "short, elide", text: "Ok", overflow: TextPair.Elide, size: 14, weight: 400 },
            { tag: "long, elide", text: "Telegram Desktop (flatpak)", overflow: TextPair.Elide, size: 16, weight: 500 },
            { tag: "single dot, elide", text: ".", overflow: TextPair.Elide, size: 14, weight: 400 },
            { tag: "empty, elide", text: "", overflow: TextPair.Elide, size: 14, weight: 600 },
        ]
    }

    function test_size_constraints(data) {
        var pair = createTemporaryObject(pairComponent, testCase, {
            width: 60, text: data.text, overflow: data.overflow,
            font_size: data.size, font_weight: data.weight })
        var textWidth = measured(data.text, data.size, data.weight)
        var ellipsisWidth = measured("\u2026", data.size, data.weight)
        // preferred width: the text's width, rounded up
        fuzzyCompare(pair.implicitWidth, Math.ceil(textWidth), 1)
        compare(pair.implicitWidth, Math.ceil(pair.implicitWidth))
        var expectedMin = data.overflow === TextPair.Elide
                ? Math.ceil(Math.min(textWidth, ellipsisWidth)) : pair.implicitWidth
        fuzzyCompare(pair.Layout.minimumWidth, expectedMin, 1)
        if (data.overflow === TextPair.Clip)
            compare(pair.Layout.minimumWidth, pair.implicitWidth)
        else
            verify(pair.Layout.minimumWidth <= pair.implicitWidth)
        compare(pair.Layout.maximumWidth, Infinity)
        // height is fixed; the preferred height is the text's, rounded up
        compare(pair.height, 21)
        compare(pair.implicitHeight, Math.ceil(pair.implicitHeight))
        verify(pair.implicitHeight > data.size)
    }

    Component {
        id: rowComponent
        RowLayout {
            spacing: 0
            height: 60
            property alias pair: pair
            // a form that lets the label give way sets fillWidth; the layout
            // then squeezes it down to its minimum width, never below
            TextPair { id: pair; text: "Visual Studio Code — Insiders"; Layout.fillWidth: true }
        }
    }

    function test_layout_squeezes_to_minimum_data() {
        return [
            { tag: "clip keeps its text width", overflow: TextPair.Clip, squeezable: false },
            { tag: "elide shrinks", overflow: TextPair.Elide, squeezable: true },
        ]
    }

    function test_layout_squeezes_to_minimum(data) {
        var row = createTemporaryObject(rowComponent, testCase, { width: 40 })
        row.pair.overflow = data.overflow
        verify(waitForItemPolished(row))
        compare(row.pair.height, 21)
        if (data.squeezable) {
            tryCompare(row.pair, "width", 40)
            row.width = 1
            tryCompare(row.pair, "width", row.pair.Layout.minimumWidth)
            verify(row.pair.width > 0)
        } else {
            compare(row.pair.width, row.pair.implicitWidth)
            row.width = 1
            verify(waitForItemPolished(row))
            compare(row.pair.width, row.pair.implicitWidth)
        }
    }

    function test_overflow_stays_in_box_data() {
        return [
            { tag: "clip", overflow: TextPair.Clip, truncated: false },
            { tag: "elide", overflow: TextPair.Elide, truncated: true },
        ]
    }

    function test_overflow_stays_in_box(data) {
        var stage = createTemporaryObject(stageComponent, testCase)
        var pair = createTemporaryObject(pairComponent, stage, {
            x: 10, y: 10, width: 120, overflow: data.overflow, color: "#FFFFFF",
            text: "A label that is much wider than its box" })
        verify(pair.implicitWidth > 200)
        var ink = Ink.bounds(grabImage(stage), background, 24)
        verify(ink !== null)
        verify(ink.left >= 10)
        verify(ink.right < 130, "ink reaches x " + ink.right)
        verify(ink.right > 110, "the box is filled up to its end")
        var label = pair.children[0]
        compare(label.truncated, data.truncated)
        compare(label.lineCount, 1)
    }

    function test_alignment_data() {
        return [
            { tag: "left", alignment: Text.AlignLeft },
            { tag: "center", alignment: Text.AlignHCenter },
            { tag: "right", alignment: Text.AlignRight },
        ]
    }

    function test_alignment(data) {
        var stage = createTemporaryObject(stageComponent, testCase)
        var pair = createTemporaryObject(pairComponent, stage, {
            x: 20, y: 10, width: 300, text: "Выберите регион", color: "#FFFFFF",
            horizontal_alignment: data.alignment })
        var ink = Ink.bounds(grabImage(stage), background, 24)
        var leftGap = ink.left - 20
        var rightGap = 320 - 1 - ink.right
        if (data.alignment === Text.AlignLeft)
            verify(leftGap <= 2, "left gap " + leftGap)
        else if (data.alignment === Text.AlignRight)
            verify(rightGap <= 2, "right gap " + rightGap)
        else
            verify(Math.abs(leftGap - rightGap) <= 2, leftGap + " vs " + rightGap)
        // centred vertically in the 21-high box at y 10
        var middle = (ink.top + ink.bottom + 1) / 2
        verify(Math.abs(middle - 20.5) <= 2.5, "ink centre at " + middle)
    }

    // A size with a fraction is drawn at that size, not at a whole one:
    // the preferred width and the drawn ink both lie strictly between those
    // of the whole sizes around it.
    function test_fractional_size_data() {
        return [
            { tag: "16.5", size: 16.5, weight: 400 },
            { tag: "13.5", size: 13.5, weight: 400 },
            { tag: "11.5", size: 11.5, weight: 600 },
        ]
    }

    function test_fractional_size(data) {
        var text = "Нидерланды, Амстердам 2"
        var stage = createTemporaryObject(stageComponent, testCase, { height: 60 })
        function drawn(size) {
            var pair = createTemporaryObject(pairComponent, stage, {
                x: 10, y: 10, width: 340, height: 40, text: text, color: "#FFFFFF",
                font_size: size, font_weight: data.weight })
            var ink = Ink.bounds(grabImage(stage), background, 100)
            var result = { width: pair.implicitWidth, ink_width: ink.right - ink.left,
                           ink_height: ink.bottom - ink.top }
            pair.destroy()
            wait(0)
            return result
        }
        var below = drawn(Math.floor(data.size))
        var at = drawn(data.size)
        var above = drawn(Math.ceil(data.size))
        var report = JSON.stringify([below, at, above])
        verify(below.width < at.width && at.width < above.width, report)
        verify(below.ink_width < at.ink_width && at.ink_width < above.ink_width, report)
        verify(below.ink_height <= at.ink_height && at.ink_height <= above.ink_height, report)
        // The preferred width is the text's advance at the size asked for.
        var scaled = measured(text, Math.round(data.size), data.weight) * data.size / Math.round(data.size)
        fuzzyCompare(at.width, Math.ceil(scaled), 1)
    }

    function test_markup_shows_as_text() {
        var plain = createTemporaryObject(pairComponent, testCase, { text: "<b>x</b>" })
        fuzzyCompare(plain.implicitWidth, Math.ceil(measured("<b>x</b>", 14, 400)), 1)
        verify(plain.implicitWidth > Math.ceil(measured("x", 14, 700)) + 10)
    }

    function test_follows_text_changes() {
        var pair = createTemporaryObject(pairComponent, testCase, { width: 200, text: "Войти" })
        var before = pair.implicitWidth
        pair.text = "Log in to your account"
        verify(pair.implicitWidth > before)
        pair.text = ""
        compare(pair.implicitWidth, 0)
    }
}
