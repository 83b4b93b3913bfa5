import QtQuick
import QtTest
import Ravu.Globals
import RavuConnect
import "Regions.js" as Regions

TestCase {
    id: testCase
    name: "ServerRow"
    width: 476
    height: 844
    visible: true
    when: windowShown

    Component { id: hostComponent; Host {} }

    function init() { regionsFixture.reset() }

    function page() { return createTemporaryObject(hostComponent, testCase).page }

    function test_heights_and_heading_places() {
        regionsFixture.set_rows([{ id: 1, name: "A", header: "Премиум серверы" }, { id: 2, name: "B" },
                                 { id: 3, name: "C", header: "Other" }])
        var rows = Regions.rowsOf(page())
        compare(rows.map(function (r) { return r.height }), [102, 69, 122])
        compare(rows.map(function (r) { return r.y }), [81, 183, 252])
        compare(findChild(rows[0], "ServerRowHeading").y, 0)
        compare(findChild(rows[2], "ServerRowHeading").y, 20)
        compare(findChild(rows[1], "ServerRowHeading").item, null)
        compare(findChild(rows[0], "ServerRowBody").y, 33)
        compare(findChild(rows[2], "ServerRowBody").y, 53)
        compare(findChild(rows[0], "ServerRowHeading").item.text, "Премиум серверы")
    }

    function test_text_widths_data() {
        return [
            { tag: "plain", adfree: false, locked: false, selected: false, width: 412 - 53 },
            { tag: "ad-free", adfree: true, locked: false, selected: false, width: 412 - 94 - 53 },
            { tag: "ad-free and locked", adfree: true, locked: true, selected: false, width: 412 - 130 - 53 },
            { tag: "selected", adfree: false, locked: false, selected: true, width: 412 - 31 - 53 },
        ]
    }

    function test_text_widths(data) {
        regionsFixture.set_rows([{ id: 5, name: "A", city: "B", youtube_ad_free: data.adfree }])
        regionsFixture.set_subscription(data.locked ? 0 : 1)
        regionsFixture.set_selected_id(data.selected ? 5 : -1)
        var row = Regions.rowsOf(page())[0]
        compare(findChild(row, "ServerRowTexts").width, data.width)
        compare(findChild(row, "ServerRowName").width, data.width)
        compare(findChild(row, "ServerRowContent").x, data.selected ? 31 : 0)
        compare(findChild(row, "ServerRowTexts").opacity, data.locked ? 0.45 : 1)
    }

    function test_click_anywhere_across_the_width_gives_the_exact_id_data() {
        return [
            { tag: "left edge", x: 0 },
            { tag: "flag", x: 50 },
            { tag: "right edge", x: 475 },
        ]
    }

    function test_click_anywhere_across_the_width_gives_the_exact_id(data) {
        regionsFixture.set_rows([{ id: 2147483648, name: "A" }, { id: 4294967301, name: "B" }])
        var p = page()
        var row = Regions.rowsOf(p)[1]
        mouseClick(p, data.x, row.y + 30)
        compare(regionsFixture.clicks(), ["4294967301"])
    }

    function test_locked_rows_keep_the_hand_and_still_ask() {
        regionsFixture.set_rows([{ id: -7, name: "A" }])
        regionsFixture.set_subscription(0)
        var p = page()
        var row = Regions.rowsOf(p)[0]
        compare(findChild(row, "ServerRowTouch").cursorShape, Qt.PointingHandCursor)
        verify(findChild(row, "ServerRowPadlock").item !== null)
        mouseClick(p, 200, row.y + 30)
        compare(regionsFixture.clicks(), ["-7"])
    }

    function test_heading_is_not_clickable() {
        regionsFixture.set_rows([{ id: 1, name: "A", header: "H" }])
        var p = page()
        mouseClick(p, 200, 81 + 10)
        compare(regionsFixture.clicks(), [])
    }

    function test_two_rows_of_one_id_are_both_selected() {
        regionsFixture.set_rows([{ id: 7, name: "A" }, { id: 8, name: "B" }, { id: 7, name: "C" }])
        regionsFixture.set_selected_id(7)
        var rows = Regions.rowsOf(page())
        compare(rows.map(function (r) { return findChild(r, "ServerRowMarkA").item !== null }), [true, false, true])
        compare(rows.map(function (r) { return findChild(r, "ServerRowDot").item !== null }), [true, false, true])
    }

    function test_no_selection_shows_no_mark() {
        regionsFixture.set_rows(Regions.plain(3))
        var rows = Regions.rowsOf(page())
        for (var i = 0; i < rows.length; ++i) {
            compare(findChild(rows[i], "ServerRowMarkA").item, null)
            compare(findChild(rows[i], "ServerRowContent").x, 0)
        }
    }
}
