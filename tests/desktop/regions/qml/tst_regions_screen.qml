import QtQuick
import QtTest
import Ravu.Globals
import RavuConnect
import "Regions.js" as Regions

TestCase {
    id: testCase
    name: "RegionsScreen"
    width: 476
    height: 844
    visible: true
    when: windowShown

    Component { id: hostComponent; Host {} }

    function init() { regionsFixture.reset() }

    function make() { return createTemporaryObject(hostComponent, testCase) }

    function thumb(page) { return findChild(page, "RegionsFrame") }

    function test_empty_model_and_text() {
        var page = make().page
        compare(page.content_height, 165)
        compare(page.content_overflows, false)
        compare(thumb(page).item, null)
        verify(findChild(page, "RegionsStatusBranch").item !== null)
        compare(findChild(page, "RegionsTitle").text, "Список серверов")
    }

    function test_loading_text_is_centred_below_the_header() {
        regionsFixture.set_status(regionsFixture.tr(1, "loading_servers"))
        var host = make()
        var line = findChild(host.page, "RegionsStatusLine")
        compare(line.text, "Loading servers...")
        compare(line.mapToItem(host.page, 0, 0).y, 81 + 24)
        compare(line.height, Math.ceil(line.implicitHeight))
        var image = grabImage(host)
        var left = -1, right = -1
        for (var x = 0; x < 476; ++x) {
            for (var y = 105; y < 105 + line.height; ++y) {
                if (Regions.distance(image.pixel(x, y), "#141517") > 40) {
                    if (left < 0)
                        left = x
                    right = x
                }
            }
        }
        verify(left > 0)
        verify(Math.abs((left + right + 1) / 2 - 238) <= 1.5, "text from " + left + " to " + right)
    }

    function test_first_row_removes_the_status_cell() {
        var page = make().page
        regionsFixture.set_rows(Regions.plain(1))
        compare(findChild(page, "RegionsStatusBranch").item, null)
        var rows = Regions.rowsOf(page)
        compare(rows.length, 1)
        tryCompare(rows[0], "y", 81)
        compare(page.content_height, 81 + 69 + 24)
    }

    function test_thumb_follows_the_content_height_data() {
        return [
            { tag: "ten rows fit", rows: 10, c: 795, thumb: false },
            { tag: "eleven rows overflow", rows: 11, c: 864, thumb: true, length: 844 * 844 / 864 },
            { tag: "very long list gives the shortest thumb", rows: 450, c: 31155, thumb: true, length: 24 },
        ]
    }

    function test_thumb_follows_the_content_height(data) {
        regionsFixture.set_rows(Regions.plain(data.rows))
        var page = make().page
        compare(page.content_height, data.c)
        var t = thumb(page)
        compare(t.item !== null, data.thumb)
        if (!data.thumb)
            return
        fuzzyCompare(t.thumb_length, data.length, 0.01)
        compare(t.item.x, 476 - 4)
        compare(t.item.width, 4)
    }

    function test_thumb_drag_clamps_at_both_ends() {
        regionsFixture.set_rows(Regions.plain(40))
        var host = make()
        var page = host.page
        var bar = thumb(page).item
        var max = page.content_height - 844
        var gx = 476 - 2
        var gy = bar.y + bar.height / 2
        mousePress(host, gx, gy)
        mouseMove(host, gx, gy - 300, -1, Qt.LeftButton)
        mouseRelease(host, gx, gy - 300)
        compare(page.list.contentY, 0)
        gy = bar.y + bar.height / 2
        mousePress(host, gx, gy)
        mouseMove(host, gx, gy + 200, -1, Qt.LeftButton)
        mouseMove(host, gx, gy + 2000, -1, Qt.LeftButton)
        mouseRelease(host, gx, gy + 2000)
        fuzzyCompare(page.list.contentY, max, 0.01)
        fuzzyCompare(bar.y + bar.height, 844, 0.01)
    }

    function test_language_alone_retranslates_without_rebuilding() {
        regionsFixture.set_rows([{ id: 1, name: "A", city: "B", flag_text: "A", youtube_ad_free: true,
                                   header: "Премиум серверы" }])
        var page = make().page
        var row = Regions.rowsOf(page)[0]
        var badge = findChild(row, "ServerRowAdFreeBadge").item
        var adfree = findChild(badge, "ServerRowBadgeAdFree")
        compare(adfree.text, "без рекламы")
        var right = badge.x + badge.width
        regionsFixture.set_language(1)
        compare(findChild(page, "RegionsTitle").text, "Server list")
        compare(adfree.text, "ad-free")
        compare(findChild(badge, "ServerRowBadgeService").text, "YouTube")
        // The same row and badge objects, the right edge where it was.
        verify(Regions.rowsOf(page)[0] === row)
        verify(findChild(row, "ServerRowAdFreeBadge").item === badge)
        compare(badge.x + badge.width, right)
    }

    function test_every_visit_starts_at_the_top() {
        regionsFixture.set_rows(Regions.plain(40))
        var host = make()
        host.page.list.contentY = 700
        host.destroy()
        wait(0)
        compare(make().page.list.contentY, 0)
    }
}
