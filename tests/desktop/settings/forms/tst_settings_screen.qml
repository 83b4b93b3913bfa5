import QtQuick
import QtTest
import Ravu.Globals
import RavuConnect
import "Find.js" as Find

// The settings page: band tops, the right-aligned log-out group, the
// hairline outlines on the device-pixel grid, what each control does, and
// data texts drawn as plain text.
TestCase {
    id: testCase
    name: "SettingsScreen"
    width: 646
    height: 889
    visible: true
    when: windowShown

    Component { id: pageComponent; SettingsScreen {} }

    function init() {
        Recorder.reset()
        mouseMove(testCase, 640, 880)
    }

    function make(x, y) {
        return createTemporaryObject(pageComponent, testCase, { x: x === undefined ? 0 : x, y: y === undefined ? 45 : y })
    }

    function item(page, name) {
        var found = Find.find(page, name)
        verify(found, name)
        return found
    }

    function clickCentre(page, name) {
        var it = item(page, name)
        mouseClick(it, it.width / 2, it.height / 2)
    }

    function test_band_tops() {
        var page = make()
        var tops = { headerBand: 0, accountBand: 81, subscriptionBand: 175.5, routingCard: 329,
                     websiteRow: 697, pillRow: 765 }
        for (var name in tops)
            compare(item(page, name).y, tops[name], name)
        compare(item(page, "accountBand").height, 80.5)
        // gaps: 161.5 .. 175.5 and 315 .. 329; filler 420 .. 697
        compare(item(page, "subscriptionBand").y + item(page, "subscriptionBand").height, 315)
        compare(item(page, "routingCard").y + item(page, "routingCard").height, 420)
        var pills = item(page, "pillRow")
        compare(page.height - (pills.y + pills.height), 40)
        var middle = item(page, "channelPill")
        compare(middle.width, 234)
        compare(middle.x, 89)
        var glyph = Find.find(middle, "channelGlyph")
        compare(glyph.x + glyph.width / 2, middle.width / 2)
        compare(item(page, "supportPill").x, 335)
    }

    function test_logout_group_right_edge_data() {
        return [ { tag: "ru", language: 0, text: "Выход" }, { tag: "en", language: 1, text: "Exit" } ]
    }

    function test_logout_group_right_edge(data) {
        Recorder.set_language(data.language)
        var page = make()
        var group = item(page, "logoutGroup")
        compare(item(page, "logoutText").text, data.text)
        compare(group.x + group.width, 412)
        compare(group.width, 22 + Math.ceil(item(page, "logoutText").implicitWidth))
        var area = item(page, "logoutArea")
        compare([area.x, area.y, area.width, area.height], [322, 21, 90, 40])
        compare(item(page, "title").text, data.language === 0 ? "Настройки" : "Settings")
        waitForRendering(page)
        grabImage(page).save(artefactDir + (data.language === 0 ? "/settings-ru.png" : "/settings-en.png"))
    }

    // The window's content scaled as the program scales it when the work
    // area changes after the start; back to 1 after each case.
    function set_content_scale(scale) {
        var content = testCase.Window.window.contentItem
        content.transformOrigin = Item.TopLeft
        content.scale = scale
        Recorder.set_ui_scale(scale)
    }

    function cleanup() {
        set_content_scale(1)
    }

    // The outline as drawn: its face's device position and size.
    function face_of(outline) {
        var face = item(outline, "pixelFace")
        var at = face.mapToItem(null, 0, 0)
        return { x: at.x, y: at.y, width: face.width, height: face.height, border: face.border.width,
                 scale: face.scale }
    }

    function test_hairline_data() {
        return [
            { tag: "scale 1", scale: 1, hairline: 2 },
            { tag: "scale 2", scale: 2, hairline: 3 },
            { tag: "scale 1.25", scale: 1.25, hairline: 2 },
            { tag: "scale 0.6", scale: 0.6, hairline: 1 },
            { tag: "scale 1.0646", scale: 1.0646, hairline: 2 },
        ]
    }

    function test_hairline(data) {
        set_content_scale(data.scale)
        var page = make(0, 45)
        var outline = item(page, "websiteOutline")
        waitForRendering(page)
        var face = face_of(outline)
        // Whole device pixels from the device pixel nearest to the row's origin.
        var top = (45 + 697) * data.scale
        fuzzyCompare(face.y, Math.round(top), 1e-6)
        fuzzyCompare(face.x, 0, 1e-6)
        compare(face.width, Math.round(412 * data.scale))
        compare(face.height, Math.round((45 + 697 + 58) * data.scale) - Math.round(top))
        compare(face.border, data.hairline)
        fuzzyCompare(face.scale * data.scale, 1, 1e-9)
    }

    // The drawn outline has one border width on all four sides, also at a
    // fractional scale, for the website row and the pills.
    function test_outline_borders_are_even_data() {
        return [
            { tag: "website row", name: "websiteOutline", from: "websiteRow" },
            { tag: "language pill", name: "", from: "languagePill" },
        ]
    }

    function test_outline_borders_are_even(data) {
        set_content_scale(1.0646)
        // At the top of the window, so that the pills stay inside it.
        var page = make(0, 0)
        var container = item(page, data.from)
        var outline = data.name ? item(page, data.name) : container.children[0]
        waitForRendering(page)
        var face = face_of(outline)
        var image = grabImage(testCase)
        var border = Qt.color("#33363D")
        function run(x, y, dx, dy) {
            var n = 0
            while (Qt.colorEqual(image.pixel(x, y), border)) {
                ++n
                x += dx
                y += dy
            }
            return n
        }
        var midX = Math.round(face.x + face.width / 2), midY = Math.round(face.y + face.height / 2)
        var sides = [run(face.x, midY, 1, 0), run(face.x + face.width - 1, midY, -1, 0),
                     run(midX, face.y, 0, 1), run(midX, face.y + face.height - 1, 0, -1)]
        compare(sides, [2, 2, 2, 2])
        verify(Qt.colorEqual(image.pixel(midX, face.y + 2), "#232429"), "fill " + image.pixel(midX, face.y + 2))
    }

    function test_fractional_origin_shifts_the_outline() {
        var page = make(10.4, 45)
        var outline = item(page, "websiteOutline")
        tryVerify(function () { return Math.abs(face_of(outline).x - 10) < 1e-6 }, 1000)
        page.x = 10.6
        tryVerify(function () { return Math.abs(face_of(outline).x - 11) < 1e-6 }, 1000)
        compare(face_of(outline).width, Math.round(10.6 + 412) - 11)
    }

    function test_controls_data() {
        return [
            { tag: "number box", control: "numberArea", name: "copy_account_number", args: [] },
            { tag: "subscription card", control: "subscriptionArea", name: "open_link", args: ["subscription"] },
            { tag: "website row", control: "websiteArea", name: "open_link", args: ["subscription"] },
            { tag: "routing card", control: "routingArea", name: "open_routing_page", args: [] },
            { tag: "channel pill", control: "channelPill", name: "open_link", args: [BuildLinks.channel_url] },
            { tag: "log-out area", control: "logoutArea", flag: "logout_confirm_open" },
            { tag: "language pill", control: "languagePill", flag: "language_open" },
            { tag: "support pill", control: "supportPill", flag: "support_open" },
        ]
    }

    function test_controls(data) {
        var page = make()
        var flags = ["logout_confirm_open", "language_open", "support_open", "delete_account_open",
                     "update_install_open", "save_number_open", "rule_delete_open"]
        clickCentre(page, data.control)
        if (data.name) {
            compare(Recorder.records.length, 1)
            compare(Recorder.records[0].name, data.name)
            compare(Recorder.records[0].args, data.args)
        } else {
            compare(Recorder.records.length, 0)
        }
        for (var i = 0; i < flags.length; ++i)
            compare(UiState[flags[i]], flags[i] === data.flag, flags[i])
        // A second click raises nothing further and lowers nothing.
        clickCentre(page, data.control)
        if (data.flag)
            compare(UiState[data.flag], true)
    }

    function test_no_control_lowers_a_flag() {
        var page = make()
        Recorder.raise_all_flags()
        var controls = ["numberArea", "subscriptionArea", "websiteArea", "routingArea", "channelPill",
                        "logoutArea", "languagePill", "supportPill"]
        for (var i = 0; i < controls.length; ++i)
            clickCentre(page, controls[i])
        var flags = ["logout_confirm_open", "language_open", "support_open", "delete_account_open",
                     "update_install_open", "save_number_open", "rule_delete_open"]
        for (var j = 0; j < flags.length; ++j)
            compare(UiState[flags[j]], true, flags[j])
    }

    function test_language_switch_on_a_live_page() {
        var page = make()
        compare(item(page, "title").text, "Настройки")
        compare(item(page, "logoutText").text, "Выход")
        Recorder.set_language(1)
        compare(item(page, "title").text, "Settings")
        compare(item(page, "logoutText").text, "Exit")
        var group = item(page, "logoutGroup")
        compare(group.x + group.width, 412)
    }

    function test_detail_line_and_hover() {
        Recorder.set_texts("1234 5678 9012 3456", "Продлится ", "5 марта", "Во всех местах · 3 правила")
        var page = make()
        var status = item(page, "statusText")
        var date = item(page, "dateText")
        compare(date.x, status.width)
        compare(item(page, "modeText").text, "Во всех местах · 3 правила")
        var box = item(page, "numberBox")
        compare(box.color, Qt.color("#232429"))
        mouseMove(box, 100, 20)
        compare(box.color, Qt.color("#27292D"))
        var card = item(page, "subscriptionCard")
        mouseMove(card, 100, 20)
        compare(card.border_color, Qt.color("#D9CD4D"))
        compare(box.color, Qt.color("#232429"))
    }

    function test_data_texts_are_plain() {
        var markup = "<b>1</b>&amp;"
        Recorder.set_texts(markup, markup, markup, markup)
        var page = make()
        var names = ["numberText", "statusText", "dateText"]
        for (var i = 0; i < names.length; ++i) {
            var t = item(page, names[i])
            compare(t.textFormat, Text.PlainText, names[i])
            compare(t.text, markup)
        }
        compare(item(page, "modeText").text, markup)
        // Drawn literally: the plain text is wider than the markup's "1&".
        var plain = Qt.createQmlObject('import QtQuick; Text { font.pixelSize: 15; font.weight: 500; textFormat: Text.PlainText; text: "<b>1</b>&amp;" }', testCase)
        var rich = Qt.createQmlObject('import QtQuick; Text { font.pixelSize: 15; font.weight: 500; textFormat: Text.RichText; text: "<b>1</b>&amp;" }', testCase)
        compare(Math.ceil(item(page, "numberText").implicitWidth), Math.ceil(plain.implicitWidth))
        verify(plain.implicitWidth > rich.implicitWidth * 2)
        plain.destroy()
        rich.destroy()
    }
}
