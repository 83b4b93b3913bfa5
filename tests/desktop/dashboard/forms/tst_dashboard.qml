import QtQuick
import QtQuick.Layouts
import QtTest
import Ravu.Globals
import RavuConnect
import "../../widgets/Ink.js" as Ink

// The dashboard page against the real UI globals: block layout, title and
// city placement, captions, the brand-mark colour and its animation, the
// five branches, dimming, clicks and screenshots.
TestCase {
    id: testCase
    name: "Dashboard"
    width: 412
    height: 844
    visible: true
    when: windowShown

    Component { id: pageComponent; DashboardScreen {} }

    function init() {
        Fixture.reset()
        mouseMove(testCase, 5, 5)
    }

    function make() {
        return createTemporaryObject(pageComponent, testCase)
    }

    function child(page, name) {
        return findChild(page, name)
    }

    // A dropped branch is deleted once the event loop runs.
    function gone(page, name) {
        tryVerify(function () { return child(page, name) === null }, 1000, name)
    }

    function scene_y(item) {
        return item.mapToItem(testCase, 0, 0).y
    }

    function test_blocks_and_size_needs() {
        var page = make()
        compare(page.width, 412)
        compare(page.height, 844)
        compare(scene_y(child(page, "brandBlock")), 118.5)
        compare(scene_y(child(page, "upperGap")), 418.5)
        compare(scene_y(child(page, "regionCard")), 538.5)
        compare(scene_y(child(page, "lowerGap")), 685.5)
        compare(page.Layout.minimumHeight, 607)
        compare(page.Layout.preferredHeight, 607)
        var mark = child(page, "brandMark")
        compare(mark.mapToItem(page, 0, 0).x, 126)
        compare(mark.mapToItem(page, 0, 0).y, 138.5)
        var button = child(page, "connectButton")
        compare(button.mapToItem(child(page, "regionCard"), 0, 0), Qt.point(22, 80))
        compare(button.width, 367)
    }

    function test_title_and_city_placement_data() {
        return [
            { tag: "no region", select: false, city: "", title_y: 10.75, text: "Выберите регион" },
            { tag: "with a city", select: true, city: "Берлин", title_y: 2.65, text: "Германия" },
            { tag: "empty city", select: true, city: "", title_y: 2.65, text: "Германия" },
            { tag: "cleared", select: true, clear: true, city: "Берлин", title_y: 10.75, text: "Выберите регион" },
        ]
    }

    function test_title_and_city_placement(data) {
        if (data.select)
            Fixture.select_region("Германия", data.city, "DE", false, false)
        var page = make()
        if (data.clear) {
            // The second line goes away under a page that already showed it.
            Fixture.clear_region()
            gone(page, "DashboardLabel")
            verify(waitForItemPolished(child(page, "textColumn")))
        }
        var row = child(page, "regionRow")
        var title = child(page, "regionTitle")
        fuzzyCompare(title.mapToItem(row, 0, 0).y, data.title_y, 0.001)
        compare(title.text, data.text)
        var label = child(page, "DashboardLabel")
        if (!data.select || data.clear) {
            compare(label, null)
            return
        }
        verify(label !== null)
        fuzzyCompare(label.mapToItem(row, 0, 0).y, 20.15, 0.001)
        compare(label.mapToItem(row, 0, 0).x, 53)
        compare(label.text, data.city)
        compare(label.width, 314)
    }

    function test_caption_data() {
        return [
            { tag: "needs subscription", subscription: 0, state: "disconnected", ru: "Оформить подписку", en: "Buy subscription" },
            { tag: "connecting", subscription: 1, state: "connecting", ru: "Подключение...", en: "Connecting..." },
            { tag: "connected", subscription: 1, state: "connected", ru: "Отключиться", en: "Disconnect" },
            { tag: "connected without subscription", subscription: 0, state: "connected", ru: "Отключиться", en: "Disconnect" },
            { tag: "disconnecting", subscription: 1, state: "disconnecting", ru: "Отключение...", en: "Disconnecting..." },
            { tag: "disconnected", subscription: -1, state: "disconnected", ru: "Подключиться", en: "Connect" },
            { tag: "empty", subscription: 1, state: "", ru: "Подключиться", en: "Connect" },
            { tag: "other case", subscription: 1, state: "Connected", ru: "Подключиться", en: "Connect" },
        ]
    }

    // Re-translated on a language switch without a new page.
    function test_caption(data) {
        Fixture.set_subscription(data.subscription)
        Fixture.set_connection(data.state)
        var page = make()
        var button = child(page, "connectButton")
        var title = child(page, "regionTitle")
        compare(button.label, data.ru)
        compare(button.connection_state, data.state)
        compare(title.text, "Выберите регион")
        Fixture.set_language(1)
        compare(button.label, data.en)
        compare(title.text, "Select region")
        compare(child(page, "connectButton"), button)
    }

    function brand_pixel(page) {
        // A point well inside the mark's ribbon.
        var image = grabImage(page)
        return image.pixel(126 + 80, 118.5 + 20 + 100)
    }

    function find_ink(page) {
        var image = grabImage(page)
        for (var y = 139; y < 418; ++y)
            for (var x = 126; x < 286; ++x) {
                var c = image.pixel(x, y)
                if (Ink.distance(c, Qt.color("#000000")) > 40)
                    return Qt.point(x, y)
            }
        return null
    }

    function test_brand_mark_colour_follows_tunnel_up_data() {
        return [
            { tag: "disconnected", state: "disconnected", colour: "#555861" },
            { tag: "connecting", state: "connecting", colour: "#555861" },
            { tag: "connected", state: "connected", colour: "#FAED5D" },
            { tag: "disconnecting", state: "disconnecting", colour: "#FAED5D" },
            { tag: "empty", state: "", colour: "#555861" },
        ]
    }

    function test_brand_mark_colour_follows_tunnel_up(data) {
        Fixture.set_connection(data.state)
        var page = make()
        verify(Qt.colorEqual(child(page, "brandMark").color, data.colour))
    }

    // 180 ms from the colour shown, eased with cubic-bezier(0, 0, 0.58, 1):
    // well past the linear half-way mark at 90 ms.
    function test_brand_mark_animates_from_the_colour_shown() {
        var page = make()
        var mark = child(page, "brandMark")
        Fixture.set_connection("connected")
        animationClock.advance(90)
        var half = mark.color
        // The curve's value at half time is about 0.69 of the way.
        var grey = Qt.color("#555861"), yellow = Qt.color("#FAED5D")
        var progress = (half.r - grey.r) / (yellow.r - grey.r)
        verify(progress > 0.6 && progress < 0.78, "progress " + progress)
        verify(Math.abs((half.g - grey.g) / (yellow.g - grey.g) - progress) < 0.03)
        // Back to grey from where it is now, not from yellow.
        Fixture.set_connection("disconnected")
        animationClock.advance(1)
        verify(Math.abs(mark.color.r - half.r) < 0.03, "restarted from " + mark.color)
        animationClock.advance(200)
        verify(Qt.colorEqual(mark.color, "#555861"))
        Fixture.set_connection("disconnecting")
        animationClock.advance(200)
        verify(Qt.colorEqual(mark.color, "#FAED5D"))
        // The shown pixels are the animated colour.
        var p = brand_pixel(page)
        verify(Ink.distance(p, yellow) <= 3, "pixel " + p)
    }

    function test_branches_data() {
        var rows = []
        var subs = [-1, 0, 1]
        for (var s = 0; s < subs.length; ++s) {
            rows.push({ tag: "none " + subs[s], selected: false, has_flag: false, globe: false, sub: subs[s],
                        names: ["DashboardGlobe"] })
            var padlock = subs[s] === 0 ? ["DashboardPadlock"] : []
            rows.push({ tag: "text " + subs[s], selected: true, has_flag: false, globe: false, sub: subs[s],
                        names: ["DashboardText", "DashboardLabel"].concat(padlock) })
            rows.push({ tag: "flag " + subs[s], selected: true, has_flag: true, globe: false, sub: subs[s],
                        names: ["DashboardFlag", "DashboardLabel"].concat(padlock) })
            rows.push({ tag: "globe " + subs[s], selected: true, has_flag: false, globe: true, sub: subs[s],
                        names: ["DashboardGlobe", "DashboardLabel"].concat(padlock) })
            rows.push({ tag: "flag and globe " + subs[s], selected: true, has_flag: true, globe: true, sub: subs[s],
                        names: ["DashboardFlag", "DashboardGlobe", "DashboardLabel"].concat(padlock) })
        }
        return rows
    }

    function test_branches(data) {
        Fixture.set_subscription(data.sub)
        if (data.selected)
            Fixture.select_region("Германия", "Берлин", data.globe ? "🌐" : "DE", data.has_flag, data.globe)
        var page = make()
        var all = ["DashboardFlag", "DashboardText", "DashboardGlobe", "DashboardLabel", "DashboardPadlock"]
        for (var i = 0; i < all.length; ++i) {
            var present = child(page, all[i]) !== null
            compare(present, data.names.indexOf(all[i]) >= 0, all[i])
        }
        compare(page.show_flag, data.selected && data.has_flag)
        compare(page.show_globe, !data.selected || data.globe)
        var dimmed = data.sub === 0
        compare(child(page, "flagHolder").opacity, dimmed ? 0.35 : 1)
        compare(child(page, "textHolder").opacity, dimmed ? 0.45 : 1)
        compare(child(page, "flagHolder").layer.enabled, dimmed)
        var globe = child(page, "DashboardGlobe")
        if (globe) {
            compare(globe.opacity, dimmed ? 0.35 : 1)
            compare(globe.mapToItem(child(page, "regionRow"), 0, 0), Qt.point(9.5, 9.5))
            compare(globe.width, 20)
        }
        var padlock = child(page, "DashboardPadlock")
        if (padlock) {
            compare(padlock.mapToItem(child(page, "regionCard"), 0, 0), Qt.point(368, 30.5))
            compare(padlock.width, 16)
            compare(padlock.height, 22)
            compare(padlock.opacity, 1)
        }
        var text = child(page, "DashboardText")
        if (text) {
            compare(text.text, "DE")
            compare(page.flag_text, "DE")
        }
    }

    // A branch whose condition stays true keeps its object; a flipped one
    // is dropped or made anew.
    function test_branches_keep_their_objects() {
        Fixture.select_region("Германия", "Берлин", "DE", false, false)
        Fixture.set_subscription(0)
        var page = make()
        var label = child(page, "DashboardLabel")
        var text = child(page, "DashboardText")
        var padlock = child(page, "DashboardPadlock")
        Fixture.select_region("Польша", "Варшава", "PL", false, false)
        compare(child(page, "DashboardLabel"), label)
        compare(child(page, "DashboardText"), text)
        compare(child(page, "DashboardPadlock"), padlock)
        compare(label.text, "Варшава")
        compare(text.text, "PL")
        compare(child(page, "regionTitle").text, "Польша")
        // The flag picture arrives: the text goes, the picture comes.
        Fixture.select_region("Польша", "Варшава", "PL", true, false)
        gone(page, "DashboardText")
        verify(child(page, "DashboardFlag") !== null)
        compare(child(page, "DashboardLabel"), label)
        Fixture.set_subscription(1)
        gone(page, "DashboardPadlock")
        Fixture.clear_region()
        gone(page, "DashboardFlag")
        gone(page, "DashboardLabel")
        verify(child(page, "DashboardGlobe") !== null)
    }

    function test_flag_picture_fills_the_disc() {
        Fixture.select_region("Германия", "Берлин", "DE", true, false)
        var page = make()
        var card = child(page, "regionCard")
        var image = grabImage(page)
        var left = 22, top = 538.5 + 22
        // Cover: the red top and the blue bottom both reach the disc.
        verify(Ink.distance(image.pixel(left + 19, top + 8), Qt.color("#D52B1E")) <= 6)
        verify(Ink.distance(image.pixel(left + 19, top + 31), Qt.color("#0039A6")) <= 6)
        // Outside the circle, at the box's corner, the card shows.
        verify(Ink.distance(image.pixel(left + 1, top + 1), Qt.color("#232429")) <= 6)
        // Dimmed as one layer: the grey disc does not show through.
        Fixture.set_subscription(0)
        waitForRendering(page)
        image = grabImage(page)
        var c = image.pixel(left + 19, top + 8)
        var expected = Qt.rgba(0.35 * 0xD5 / 255 + 0.65 * 0x23 / 255, 0.35 * 0x2B / 255 + 0.65 * 0x24 / 255,
                               0.35 * 0x1E / 255 + 0.65 * 0x29 / 255, 1)
        verify(Ink.distance(c, expected) <= 6, "dimmed flag " + c)
    }

    function test_long_city_is_clipped_not_elided() {
        var city = "Санкт-Петербург, Ленинградская область, Северо-Западный округ"
        Fixture.select_region("Россия", city, "RU", false, false)
        var page = make()
        var label = child(page, "DashboardLabel")
        compare(label.overflow, TextPair.Clip)
        var image = grabImage(page)
        // Ink right up to the holder's right edge, none past it.
        var row = 538.5 + 22 + 20
        var right = 22 + 53 + 314
        var inkNearEdge = false
        for (var y = 0; y < 16; ++y)
            for (var x = right - 6; x < right; ++x)
                if (Ink.distance(image.pixel(x, row + y), Qt.color("#232429")) > 30)
                    inkNearEdge = true
        verify(inkNearEdge)
        for (y = 0; y < 16; ++y)
            for (x = right + 1; x < right + 12; ++x)
                verify(Ink.distance(image.pixel(x, row + y), Qt.color("#232429")) <= 6)
    }

    function test_clicks() {
        Fixture.select_region("Германия", "Берлин", "DE", false, false)
        var page = make()
        mouseClick(page, 126 + 80, 118.5 + 150)  // brand mark
        mouseClick(page, 121 + 2, 118.5 + 15 + 2)  // the touch area's corner
        mouseClick(child(page, "regionRow"), 200, 20)
        mouseClick(child(page, "regionRow"), 19, 19)  // over the disc and globe area
        mouseClick(child(page, "connectButton"), 100, 25)
        var names = Fixture.records.map(function (r) { return r.name })
        compare(names, ["toggle_connection", "toggle_connection", "show_page", "show_page", "toggle_connection"])
        compare(Fixture.records[2].args, ["regions"])
        // Outside every target: nothing.
        mouseClick(page, 20, 20)
        mouseClick(child(page, "regionCard"), 395, 70)
        compare(Fixture.records.length, 5)
    }

    function test_screenshots_data() {
        return [
            { tag: "disconnected", state: "disconnected", sub: 1, file: "dashboard-disconnected.png" },
            { tag: "connecting", state: "connecting", sub: 1, file: "dashboard-connecting.png" },
            { tag: "connected", state: "connected", sub: 1, file: "dashboard-connected.png" },
            { tag: "disconnecting", state: "disconnecting", sub: 1, file: "dashboard-disconnecting.png" },
            { tag: "no subscription", state: "disconnected", sub: 0, file: "dashboard-no-subscription.png" },
        ]
    }

    function test_screenshots(data) {
        Fixture.set_subscription(data.sub)
        Fixture.set_connection(data.state)
        Fixture.select_region("Германия", "Берлин", "DE", true, false)
        var backdrop = createTemporaryQmlObject("import QtQuick; Rectangle { width: 412; height: 844; color: '#141517' }",
                                                testCase)
        var page = createTemporaryObject(pageComponent, backdrop)
        waitForRendering(page)
        grabImage(backdrop).save(artefactDir + "/" + data.file)
    }
}
