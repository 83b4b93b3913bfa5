import QtQuick
import QtTest
import Ravu.Globals
import RavuConnect
import "Regions.js" as Regions

TestCase {
    id: testCase
    name: "ServerRowBody"
    width: 476
    height: 844
    visible: true
    when: windowShown

    Component { id: hostComponent; Host {} }

    property var host: null

    function init() {
        regionsFixture.reset()
        host = createTemporaryObject(hostComponent, testCase)
        mouseMove(host, 200, 10)
    }

    // One row without heading: its body spans x 32..444, y 81..150.
    function show(record, selected, locked) {
        regionsFixture.set_rows([record])
        regionsFixture.set_selected_id(selected ? record.id : -1)
        regionsFixture.set_subscription(locked ? 0 : 1)
        waitForRendering(host)
        // A row can take the hover while the list is still being laid out
        // under the resting pointer; a real pointer moves, so nudge it.
        mouseMove(host, 201, 10)
        mouseMove(host, 200, 10)
        var row = Regions.rowsOf(host.page)[0]
        tryCompare(findChild(row, "ServerRowBody"), "hovered", false)
        return row
    }

    function near(c, hex, tolerance) {
        return Regions.distance(c, hex) <= (tolerance === undefined ? 3 : tolerance)
    }

    function test_backgrounds() {
        var row = show({ id: 1, name: "A" }, true, false)
        var image = grabImage(host)
        verify(near(image.pixel(2, 86), "#1F2025"), image.pixel(2, 86))
        verify(near(image.pixel(470, 140), "#1F2025"))
        // Hovered while selected: still the selected background, never the hover one.
        mouseMove(host, 300, 110)
        compare(findChild(row, "ServerRowMarkB").item, null)
        image = grabImage(host)
        verify(near(image.pixel(2, 86), "#1F2025", 0))
        // Not selected: the hover background only under the pointer.
        row = show({ id: 2, name: "B" }, false, false)
        mouseMove(host, 300, 10)
        verify(near(grabImage(host).pixel(2, 86), "#141517", 0))
        mouseMove(host, 300, 110)
        verify(findChild(row, "ServerRowMarkB").item !== null)
        verify(near(grabImage(host).pixel(2, 86), "#212326", 0))
        // The heading above a body is never covered.
        regionsFixture.set_rows([{ id: 3, name: "C", header: "H" }])
        regionsFixture.set_selected_id(3)
        waitForRendering(host)
        verify(near(grabImage(host).pixel(2, 81 + 5), "#141517", 0))
    }

    function test_dot_data() {
        return [
            { tag: "selected", locked: false, alpha: 1 },
            { tag: "selected and locked", locked: true, alpha: 0.35 },
        ]
    }

    function test_dot(data) {
        var row = show({ id: 1, name: "A" }, true, data.locked)
        var dot = findChild(row, "ServerRowDot").item
        compare(dot.opacity, data.alpha)
        var image = grabImage(host)
        var want = Regions.blend("#FAED5D", "#1F2025", data.alpha)
        verify(Regions.distance(image.pixel(40, 115), want) <= 3, image.pixel(40, 115))
        // The background itself is never dimmed.
        verify(near(image.pixel(2, 86), "#1F2025", 0))
    }

    function test_badge_right_edge_stays_put_data() {
        return [
            { tag: "plain", selected: false, locked: false, gap: 23 },
            { tag: "selected", selected: true, locked: false, gap: 23 },
            { tag: "locked", selected: false, locked: true, gap: 59 },
            { tag: "selected and locked", selected: true, locked: true, gap: 59 },
        ]
    }

    function test_badge_right_edge_stays_put(data) {
        var row = show({ id: 1, name: "A", youtube_ad_free: true }, data.selected, data.locked)
        var body = findChild(row, "ServerRowBody")
        var badge = findChild(row, "ServerRowAdFreeBadge").item
        compare(badge.mapToItem(body, badge.width, 0).x, 412 - data.gap)
        compare(badge.y, 25.5)
        compare(badge.height, 18)
        compare(badge.opacity, data.locked ? 0.45 : 1)
        compare(badge.width, badge.service_width + 4 + badge.adfree_width)
        // Nothing yellow right of the edge; the ad-free text's yellow left of it.
        var image = grabImage(host)
        var edge = 32 + 412 - data.gap
        var yellow = 0
        for (var x = edge - 60; x < 476; ++x) {
            for (var y = 81 + 26; y < 81 + 43; ++y) {
                if (Regions.distance(image.pixel(x, y), Regions.blend("#FAED5D", data.selected ? "#1F2025" : "#141517",
                                                                      data.locked ? 0.45 : 1)) < 40) {
                    verify(x < edge, "yellow at " + x)
                    ++yellow
                }
            }
        }
        verify(yellow > 5)
    }

    TextMetrics { id: serviceMetrics; text: "YouTube"; font.weight: 600 }

    // "YouTube" is 11.5 pixels high: wider than at 11, narrower than at 12.
    function test_badge_service_text_at_its_fractional_size() {
        var row = show({ id: 1, name: "A", youtube_ad_free: true }, false, false)
        var badge = findChild(row, "ServerRowAdFreeBadge").item
        serviceMetrics.font.family = Qt.application.font.family
        serviceMetrics.font.pixelSize = 11
        var at11 = serviceMetrics.advanceWidth
        serviceMetrics.font.pixelSize = 12
        var at12 = serviceMetrics.advanceWidth
        verify(badge.service_width > Math.ceil(at11) && badge.service_width < Math.ceil(at12),
               at11 + " < " + badge.service_width + " < " + at12)
        fuzzyCompare(badge.service_width, Math.ceil(at12 * 11.5 / 12), 1)
    }

    function test_padlock_data() {
        return [ { tag: "plain", selected: false }, { tag: "selected", selected: true } ]
    }

    function test_padlock(data) {
        var row = show({ id: 1, name: "A" }, data.selected, true)
        var padlock = findChild(row, "ServerRowPadlock").item
        compare(padlock.x, 412 - 38)
        compare(padlock.y, 23.5)
        compare(padlock.width, 16)
        compare(padlock.height, 22)
        compare(padlock.opacity, 1)
        var image = grabImage(host)
        var hits = 0
        for (var x = 32 + 412 - 45; x < 476; ++x) {
            for (var y = 81; y < 150; ++y) {
                if (near(image.pixel(x, y), "#555861", 6)) {
                    verify(x >= 32 + 412 - 38 && x < 32 + 412 - 22, "padlock ink at " + x)
                    ++hits
                }
            }
        }
        verify(hits > 20)
    }

    function test_dimming_of_a_locked_row() {
        var row = show({ id: 1, name: "A", flag_w: 39, flag_h: 39, flag_colors: ["#FF0000"] }, false, true)
        compare(findChild(row, "ServerRowFlagHolder").opacity, 0.35)
        compare(findChild(row, "ServerRowTexts").opacity, 0.45)
        var image = grabImage(host)
        var want = Regions.blend("#FF0000", "#141517", 0.35)
        verify(Regions.distance(image.pixel(51, 115), want) <= 3, image.pixel(51, 115))
        row = show({ id: 1, name: "A", flag_text: "\u{1F30D}", globe: true }, false, true)
        compare(findChild(row, "ServerRowGlobe").item.opacity, 0.35)
    }

    function test_exactly_one_flag_slot_data() {
        return [
            { tag: "image", picture: true, globe: false, shown: "ServerRowFlag" },
            { tag: "image beats the globe", picture: true, globe: true, shown: "ServerRowFlag" },
            { tag: "letters", picture: false, globe: false, shown: "ServerRowFlagText" },
            { tag: "globe", picture: false, globe: true, shown: "ServerRowGlobe" },
        ]
    }

    function test_exactly_one_flag_slot(data) {
        var record = { id: 1, name: "A", flag_text: data.globe ? "\u{1F30D}" : "DE", globe: data.globe }
        if (data.picture) {
            record.flag_w = 20
            record.flag_h = 20
            record.flag_colors = ["#0000FF"]
        }
        var row = show(record, false, false)
        var names = ["ServerRowFlag", "ServerRowFlagText", "ServerRowGlobe"]
        for (var i = 0; i < names.length; ++i)
            compare(findChild(row, names[i]).item !== null, names[i] === data.shown, names[i])
        if (data.shown === "ServerRowFlagText")
            compare(findChild(row, "ServerRowFlagText").item.text, "DE")
    }

    function test_wide_flag_covers_the_disc_and_stays_inside_the_circle() {
        show({ id: 1, name: "A", flag_w: 80, flag_h: 40, flag_colors: ["#0000FF", "#00FF00"] }, false, false)
        var image = grabImage(host)
        // Disc at x 32..71, y 96..135, centre (51.5, 115.5).
        verify(near(image.pixel(36, 115), "#0000FF", 8), image.pixel(36, 115))
        verify(near(image.pixel(67, 115), "#00FF00", 8), image.pixel(67, 115))
        // The picture reaches the top of the disc: it covers, not fits.
        verify(near(image.pixel(45, 99), "#0000FF", 8), image.pixel(45, 99))
        // Corners of the disc's box lie outside the circle: the row's own background.
        var background = image.pixel(2, 97)
        var corners = [[33, 97], [70, 97], [33, 134], [70, 134], [31, 115], [72, 115]]
        for (var i = 0; i < corners.length; ++i)
            verify(Qt.colorEqual(image.pixel(corners[i][0], corners[i][1]), background),
                   corners[i] + " " + image.pixel(corners[i][0], corners[i][1]))
    }

    function test_markup_in_a_name_is_shown_as_text() {
        var row = show({ id: 1, name: "<b>x</b>", city: "<i>y</i>" }, false, false)
        var name = findChild(row, "ServerRowName")
        compare(name.text, "<b>x</b>")
        verify(name.implicitWidth > 45, name.implicitWidth)
        verify(findChild(row, "ServerRowCity").implicitWidth > 30)
    }
}
