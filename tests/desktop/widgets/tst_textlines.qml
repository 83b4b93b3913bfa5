import QtQuick
import QtQuick.Layouts
import QtTest
import RavuConnect

TestCase {
    id: testCase
    name: "TextLines"
    width: 400
    height: 300
    visible: true
    when: windowShown

    Component { id: blockComponent; TextLines {} }

    // The TextLine rows of a block, in list order.
    function rowsOf(block) {
        var rows = []
        for (var i = 0; i < block.children.length; ++i) {
            var child = block.children[i]
            if (child.line !== undefined)
                rows.push(child)
        }
        rows.sort(function (a, b) { return a.index - b.index })
        return rows
    }

    function test_defaults() {
        var block = createTemporaryObject(blockComponent, testCase, { width: 200 })
        compare(block.lines.length, 0)
        verify(Qt.colorEqual(block.color, "#D9DCE3"))
        compare(block.font_size, 14)
        compare(block.font_weight, 400)
        compare(block.horizontal_alignment, Text.AlignLeft)
        compare(block.line_height, 21)
        compare(block.height, 0)
        compare(rowsOf(block).length, 0)
    }

    function test_rows_data() {
        return [
            { tag: "empty", lines: [], line_height: 21 },
            { tag: "one", lines: ["Одна строка"], line_height: 21 },
            { tag: "three, default height", lines: ["a", "b", "c"], line_height: 21 },
            { tag: "dialog body", lines: ["Вы уверены, что хотите выйти?", "Номер аккаунта", "нельзя восстановить"], line_height: 18 },
            { tag: "empty entries keep their row", lines: ["", "middle", ""], line_height: 21 },
            { tag: "tall rows", lines: ["x", "y"], line_height: 40 },
        ]
    }

    function test_rows(data) {
        var block = createTemporaryObject(blockComponent, testCase, {
            width: 300, lines: data.lines, line_height: data.line_height })
        compare(block.height, data.lines.length * data.line_height)
        compare(block.implicitHeight, block.height)
        var rows = rowsOf(block)
        compare(rows.length, data.lines.length)
        for (var i = 0; i < rows.length; ++i) {
            var row = rows[i]
            compare(row.line, data.lines[i])
            compare(row.index, i)
            compare(row.y, i * data.line_height, "row " + i)
            compare(row.height, data.line_height)
            compare(row.width, 300)
            var label = row.children[0]
            compare(label.width, 300)
            compare(label.height, label.implicitHeight)
            fuzzyCompare(label.y, (data.line_height - label.height) / 2, 0.001)
            compare(label.textFormat, Text.PlainText)
        }
    }

    // Each line is a static text of its own, named by the line; the block
    // itself is no node. A new list is read at once.
    function test_screen_reader_reads_each_line() {
        var block = createTemporaryObject(blockComponent, testCase, { width: 300, lines: ["one", "", "three"] })
        compare(accessibleTree.nodes(block), [["StaticText", "one"], ["StaticText", ""], ["StaticText", "three"]])
        block.lines = ["four"]
        compare(accessibleTree.nodes(block), [["StaticText", "four"]])
        block.lines = []
        compare(accessibleTree.nodes(block), [])
    }

    function test_width_is_widest_line() {
        var block = createTemporaryObject(blockComponent, testCase, {
            width: 100, lines: ["short", "the longest line of all", "mid line"] })
        var rows = rowsOf(block)
        var widest = 0
        for (var i = 0; i < rows.length; ++i)
            widest = Math.max(widest, rows[i].children[0].implicitWidth)
        compare(block.implicitWidth, widest)
        compare(block.Layout.minimumWidth, widest)
        compare(block.implicitWidth, rows[1].children[0].implicitWidth)
    }

    function test_wide_line_is_neither_wrapped_nor_elided() {
        var block = createTemporaryObject(blockComponent, testCase, {
            width: 60, lines: ["a line much wider than its block"] })
        var label = rowsOf(block)[0].children[0]
        verify(label.implicitWidth > 60)
        compare(label.lineCount, 1)
        compare(label.truncated, false)
        compare(block.height, 21)
    }

    function test_settings_reach_every_row() {
        var block = createTemporaryObject(blockComponent, testCase, {
            width: 315, lines: ["one", "two"], color: "#787B84", font_size: 16,
            font_weight: 500, horizontal_alignment: Text.AlignHCenter })
        var rows = rowsOf(block)
        for (var i = 0; i < rows.length; ++i) {
            var label = rows[i].children[0]
            verify(Qt.colorEqual(label.color, "#787B84"))
            compare(label.font.pixelSize, 16)
            compare(label.font.weight, 500)
            compare(label.horizontalAlignment, Text.AlignHCenter)
        }
        block.color = "#FAED5D"
        verify(Qt.colorEqual(rowsOf(block)[1].children[0].color, "#FAED5D"))
    }

    function test_list_changes_update_rows_in_place_data() {
        return [
            { tag: "grow", from: ["a", "b", "c"], to: ["A", "b", "c", "d"] },
            { tag: "shrink", from: ["a", "b", "c", "d"], to: ["a", "B"] },
            { tag: "same length", from: ["ru 1", "ru 2"], to: ["en 1", "en 2"] },
            { tag: "to empty", from: ["a"], to: [] },
        ]
    }

    function test_list_changes_update_rows_in_place(data) {
        var block = createTemporaryObject(blockComponent, testCase, { width: 200, lines: data.from })
        var before = rowsOf(block)
        block.lines = data.to
        var after = rowsOf(block)
        compare(after.length, data.to.length)
        compare(block.height, data.to.length * 21)
        var kept = Math.min(data.from.length, data.to.length)
        for (var i = 0; i < after.length; ++i) {
            compare(after[i].line, data.to[i])
            compare(after[i].index, i)
            compare(after[i].y, i * 21)
            if (i < kept)
                verify(after[i] === before[i], "row " + i + " is kept, not recreated")
        }
    }

    // A form binds the block to a lookup that reads the language; switching the
    // language replaces the rows at once, growing or shrinking by whole rows.
    Component {
        id: boundComponent
        Item {
            property int language: 0
            property alias block: block
            TextLines {
                id: block
                width: 300
                lines: language === 1 ? ["Keep your account number", "in a safe place", "to log in later"]
                                      : ["Сохраните номер аккаунта", "в надёжном месте"]
            }
        }
    }

    function test_language_switch_replaces_rows() {
        var form = createTemporaryObject(boundComponent, testCase)
        compare(form.block.height, 42)
        form.language = 1
        compare(form.block.height, 63)
        compare(rowsOf(form.block)[2].line, "to log in later")
        form.language = 0
        compare(form.block.height, 42)
        compare(rowsOf(form.block).length, 2)
        compare(rowsOf(form.block)[0].line, "Сохраните номер аккаунта")
    }
}
