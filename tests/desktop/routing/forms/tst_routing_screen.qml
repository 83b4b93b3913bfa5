import QtQuick
import QtTest
import Ravu.Globals
import RavuConnect
import "../../settings/forms/Find.js" as Find

// The routing page: branches and geometry, thumbs, the entry field, the
// buttons, rule rows, the picker rows, the sentence and screenshots.
TestCase {
    id: testCase
    name: "RoutingScreen"
    width: 412
    height: 844
    visible: true
    when: windowShown

    Component { id: screenComponent; RoutingScreen {} }

    property var page: null

    function init() {
        Recorder.reset()
        page = createTemporaryObject(screenComponent, testCase)
        verify(page)
        mouseMove(testCase, 1, 843)
    }

    function find(name) { return Find.find(page, name) }
    // Positioners place their items when the next frame is prepared, and a
    // loaded machine can take longer than any fixed wait: poll until no item
    // of the page waits for its polish and no loader is still loading.
    function settled(item) {
        if (isPolishScheduled(item) || item.status === Loader.Loading)
            return false
        for (var i = 0; i < item.children.length; ++i)
            if (!settled(item.children[i]))
                return false
        return true
    }
    function settle() {
        wait(0)
        tryVerify(function () { return settled(page) }, 5000, "the page settles")
    }
    // A branch exists when its form is loaded; a thumb when its loader holds one.
    function exists(name) {
        var item = find(name)
        if (!item)
            return false
        return item.item === undefined ? item.visible : item.item !== null
    }
    function area() { return find("scrollArea") }
    function cell_y(name) { return find(name).mapToItem(area().contentItem, 0, 0).y }
    function records(name) {
        return Recorder.records.filter(function (r) { return name === undefined || r.name === name })
    }
    function rules(n, prefix) {
        var rows = []
        for (var i = 0; i < n; ++i)
            rows.push({ key: "/k/" + i, label: (prefix || "rule ") + i })
        return rows
    }
    function choices(n) {
        var rows = []
        for (var i = 0; i < n; ++i)
            rows.push({ name: "App " + i, exe_path: "/usr/bin/app" + i })
        return rows
    }
    function save(name) {
        waitForRendering(page)
        var image = grabImage(page)
        image.save(artefactDir + "/" + name)
        return image
    }

    readonly property var all_branches: ["RoutingDivider", "AppPicker", "RoutingPresetButton", "RoutingBlank",
                                         "RoutingAddActions", "RoutingHint", "AppRuleList", "SiteRuleList"]

    function test_branch_table_data() {
        return [
            { tag: "closed apps", open: false, tab: "apps", preset: true, card: 46,
              present: ["RoutingHint", "AppRuleList"] },
            { tag: "closed sites", open: false, tab: "sites", preset: false, card: 46,
              present: ["RoutingHint", "SiteRuleList"] },
            { tag: "closed other", open: false, tab: "", preset: true, card: 46, present: ["RoutingHint"] },
            { tag: "open apps", open: true, tab: "apps", preset: true, card: 370,
              present: ["RoutingDivider", "AppPicker", "RoutingAddActions"] },
            { tag: "open sites preset", open: true, tab: "sites", preset: true, card: 249,
              present: ["RoutingDivider", "RoutingPresetButton", "RoutingAddActions"] },
            { tag: "open sites no preset", open: true, tab: "sites", preset: false, card: 176,
              present: ["RoutingDivider", "RoutingBlank", "RoutingAddActions"] },
            { tag: "open other", open: true, tab: "", preset: true, card: 154,
              present: ["RoutingDivider", "RoutingAddActions"] },
        ]
    }

    function test_branch_table(data) {
        Recorder.set_rules(true, rules(1))
        Recorder.set_rules(false, rules(3))
        Recorder.set_tab(data.tab)
        Recorder.set_preset(data.preset)
        Recorder.set_panel(data.open)
        settle()
        for (var i = 0; i < all_branches.length; ++i)
            compare(exists(all_branches[i]), data.present.indexOf(all_branches[i]) >= 0, all_branches[i])
        compare(find("addCard").height, data.card)
        var tops = { header: 29.6, subtitle: 81.6, modeRow: 116.1, sentenceRow: 193.1, tabsSection: 227.6, addCard: 284.6 }
        for (var name in tops)
            fuzzyCompare(cell_y(name), tops[name], 0.01, name)
        var bottom = 284.6 + data.card
        if (!data.open) {
            var hint = find("RoutingHint")
            fuzzyCompare(cell_y("RoutingHint"), bottom + 12, 0.01)
            compare(hint.height, Math.ceil(hint.height))
            bottom += 12 + hint.height
            var list = data.tab === "apps" ? "AppRuleList" : data.tab === "sites" ? "SiteRuleList" : ""
            if (list !== "") {
                fuzzyCompare(cell_y(list), bottom + 12, 0.01)
                compare(find(list).height, data.tab === "apps" ? 46 : 150)
                bottom += 12 + find(list).height
            }
        }
        fuzzyCompare(page.content_height, bottom + 24, 0.01)
        if (data.open && data.tab === "sites") {
            var cell = data.preset ? "RoutingPresetButton" : "RoutingBlank"
            fuzzyCompare(cell_y(cell), 284.6 + 48, 0.01)
            fuzzyCompare(cell_y("RoutingAddActions"), 284.6 + 48 + (data.preset ? 95 : 22), 0.01)
        }
    }

    function test_rule_list_heights() {
        var counts = [[0, 0], [1, 46], [3, 150]]
        for (var i = 0; i < counts.length; ++i) {
            Recorder.set_rules(false, rules(counts[i][0]))
            settle()
            compare(find("SiteRuleList").height, counts[i][1], "rows " + counts[i][0])
        }
    }

    function test_page_thumb() {
        // Closed on "sites": every rule row adds 52 to the content.
        Recorder.set_rules(false, [])
        settle()
        var base = page.content_height
        var n = Math.floor((850 - base) / 52) + 1  // the first list that overflows
        Recorder.set_rules(false, rules(n - 1))
        settle()
        var extra = 844 - page.content_height
        verify(extra >= 0)
        verify(!exists("RoutingFrame"))
        Recorder.set_rules(false, rules(n))
        settle()
        verify(page.content_overflows)
        verify(exists("RoutingFrame"))
        var thumb = find("RoutingFrame").item
        fuzzyCompare(thumb.height, 844 / page.content_height * 651, 0.01)
        fuzzyCompare(thumb.y, 193, 0.01)
        compare(thumb.x, 412)
        compare(thumb.width, 4)
        // Dragging far past the end clamps the content; the thumb stays on its track.
        mousePress(thumb, 2, 5)
        mouseMove(thumb, 2, 2000)
        mouseRelease(thumb, 2, 2000)
        fuzzyCompare(area().contentY, page.content_height - 844, 0.01)
        fuzzyCompare(thumb.y + thumb.height, 844, 0.01)
        mousePress(thumb, 2, 5)
        mouseMove(thumb, 2, -3000)
        mouseRelease(thumb, 2, -3000)
        compare(area().contentY, 0)
        fuzzyCompare(thumb.y, 193, 0.01)
        // A very long list never gives a thumb below 24.
        Recorder.set_rules(false, rules(600))
        settle()
        compare(find("RoutingFrame").item.height, 24)
        // Overshoot by flicking never moves the content past its ends.
        compare(area().boundsBehavior, Flickable.StopAtBounds)
    }

    function test_page_thumb_exact_edge() {
        // A page exactly as tall as its content has no thumb; one pixel less has one.
        Recorder.set_rules(false, rules(2))
        settle()
        var c = page.content_height
        page.height = c
        settle()
        verify(!exists("RoutingFrame"))
        page.height = c - 1
        settle()
        verify(exists("RoutingFrame"))
        var thumb = find("RoutingFrame").item
        fuzzyCompare(thumb.height, (c - 1) / c * (c - 1 - 193), 0.01)
        fuzzyCompare(thumb.y, 193, 0.01)
    }

    function test_picker_thumb_data() {
        return [{ tag: "3 rows", rows: 3, height: 155.5, thumb: false },
                { tag: "4 rows", rows: 4, height: 208, thumb: true }]
    }

    function test_picker_thumb(data) {
        Recorder.set_tab("apps")
        Recorder.set_choices(choices(data.rows))
        Recorder.set_panel(true)
        settle()
        var picker_area = find("pickerArea")
        verify(picker_area)
        fuzzyCompare(picker_area.contentHeight, data.height, 0.01)
        var frame = find("AppPickerFrame")
        compare(frame.item !== null, data.thumb)
        if (!data.thumb)
            return
        var thumb = frame.item
        fuzzyCompare(thumb.height, 184 * 200 / 208, 0.05)
        compare(thumb.x, 412 - 38 - 6)
        compare(thumb.y, 13)
        mousePress(thumb, 3, 2)
        mouseMove(thumb, 3, 500)
        mouseRelease(thumb, 3, 500)
        fuzzyCompare(picker_area.contentY, 8, 0.01)
        fuzzyCompare(thumb.y, 197 - thumb.height, 0.01)
        compare(picker_area.boundsBehavior, Flickable.StopAtBounds)
        verify(picker_area.clip)
    }

    function test_picker_spinner_and_rows() {
        Recorder.set_tab("apps")
        Recorder.set_scanning(true)
        Recorder.set_panel(true)
        settle()
        verify(find("AppPickerSpinner"))
        verify(!find("AppPickerList"))
        Recorder.set_choices([{ name: "<b>X</b>", exe_path: "/opt/x", icon: "red" },
                              { name: "zeta", exe_path: "/usr/bin/" + "long".repeat(30) }])
        Recorder.set_scanning(false)
        settle()
        verify(!find("AppPickerSpinner"))
        verify(find("AppPickerList"))
        var first = find("nameLine")
        compare(first.text, "<b>X</b>")
        verify(find("AppRowIcon"))
        var letter = find("AppRowLetter")
        compare(letter.text, "Z")
        // The long path wraps and makes the second row taller than 50.5.
        var rows = find("pickerArea").contentItem.children[0].children
        fuzzyCompare(rows[0].height, 50.5, 0.01)
        verify(rows[1].height > 50.5)
        // A click toggles through the callback; a flip of the record keeps the row.
        var row0 = rows[0]
        mouseClick(find("rowArea"))
        settle()
        compare(records("toggle_app_choice").length, 1)
        compare(records("toggle_app_choice")[0].args[0], 0)
        verify(!find("AppRowCheck"))
        Recorder.flip_choice(0)
        settle()
        verify(find("AppRowCheck"))
        compare(find("pickerArea").contentItem.children[0].children[0], row0)
    }

    function test_entry_field() {
        var entry = find("entryField")
        var touch = find("entryArea")
        verify(!entry.enabled)
        compare(find("placeholder").text, "Введите сайт или сервис")
        // Closed: one call opens, and the field takes the focus in the same click.
        mouseClick(touch, 200, 20)
        settle()
        compare(records("set_add_panel_open").length, 1)
        compare(records("set_add_panel_open")[0].args[0], true)
        verify(entry.activeFocus)
        mouseClick(touch, 200, 20)
        settle()
        compare(records("set_add_panel_open").length, 1)
        verify(entry.activeFocus)
        // Typing writes the global first, then calls back once with it.
        keyClick(Qt.Key_A)
        settle()
        compare(UiState.routing_search, "a")
        compare(records("set_routing_search").length, 1)
        compare(records("set_routing_search")[0].args, ["a", "a"])
        compare(find("placeholder").text, "")
        // A write by the logic shows and calls nothing.
        Recorder.set_search("   ")
        settle()
        compare(entry.text, "   ")
        compare(records("set_routing_search").length, 1)
        compare(find("placeholder").text, "")
        Recorder.set_search("")
        Recorder.set_tab("apps")
        settle()
        compare(find("placeholder").text, "Введите название приложения")
        // Enter on an empty field still asks to add.
        keyClick(Qt.Key_Return)
        settle()
        compare(records("add_rule").length, 1)
        // The accessible set-value path is the edit path.
        page.set_entry_text("x.org")
        compare(UiState.routing_search, "x.org")
        compare(records("set_routing_search").length, 2)
        compare(records("set_routing_search")[1].args, ["x.org", "x.org"])
    }

    function test_routing_buttons() {
        Recorder.set_panel(true)
        settle()
        var add = find("addButton")
        verify(add.enabled)
        compare(add.button_enabled, false)
        mouseMove(add, 20, 20)
        compare(add.color, "#a8a04c")
        mousePress(add, 20, 20)
        compare(add.color, "#a8a04c")
        compare(Find.find(add, "label").color, "#43401e")
        mouseRelease(add, 20, 20)
        compare(records("add_rule").length, 0)
        // Enabled under a resting pointer: the hover colour at once.
        Recorder.set_can_add(true)
        settle()
        compare(add.color, "#d9cd4d")
        mouseClick(add, 20, 20)
        settle()
        compare(records("add_rule").length, 1)
        mouseClick(find("cancelButton"), 20, 20)
        settle()
        compare(records("set_add_panel_open")[0].args[0], false)
        // The preset button is always enabled.
        Recorder.set_panel(true)
        settle()
        var preset = find("presetAddButton")
        compare(preset.button_enabled, true)
        compare(preset.height, 32)
        mouseClick(preset, 10, 10)
        settle()
        compare(records("add_service_rule").length, 1)
    }

    function test_rule_rows_pass_their_keys() {
        Recorder.set_rules(false, [{ key: "youtube", label: "YouTube" }, { key: "a.org", label: "Same" },
                                   { key: "b.org", label: "Same" }, { key: "x", label: "<b>X</b>" }])
        settle()
        var list = find("SiteRuleList")
        var column = { children: Array.prototype.filter.call(list.children[0].children, function (c) { return c.objectName === "ruleRow" }) }
        compare(column.children[1].y, 52)
        compare(column.children[1].width, 412)
        compare(Find.find(column.children[3], "label").text, "<b>X</b>")
        compare(Find.find(column.children[3], "label").textFormat, Text.PlainText)
        for (var i = 0; i < 3; ++i)
            mouseClick(Find.find(column.children[i], "removeArea"))
            settle()
        var asked = records("ask_remove_site").map(function (r) { return r.args[0] })
        compare(asked, ["youtube", "a.org", "b.org"])
        Recorder.set_tab("apps")
        Recorder.set_rules(true, [{ key: "/usr/bin/fire", label: "Fire" }])
        settle()
        mouseClick(Find.find(find("AppRuleList"), "removeArea"))
        settle()
        compare(records("ask_remove_app")[0].args[0], "/usr/bin/fire")
    }

    function test_sentence_and_modes_data() {
        return [
            { tag: "everywhere en", mode: "everywhere", lang: 1, verb: "will not ", everywhere: true, selected: false },
            { tag: "selected en", mode: "selected", lang: 1, verb: "will ", everywhere: false, selected: true },
            { tag: "other en", mode: "", lang: 1, verb: "will ", everywhere: false, selected: false },
            { tag: "everywhere ru", mode: "everywhere", lang: 0, verb: "НЕ будет ", everywhere: true, selected: false },
        ]
    }

    function test_sentence_and_modes(data) {
        Recorder.set_language(data.lang)
        Recorder.set_mode(data.mode)
        settle()
        var row = find("sentenceRow")
        var x = 0
        for (var i = 0; i < 3; ++i) {
            var part = row.children[i]
            compare(part.x, x)
            // Each part is its natural width, trailing space included.
            verify(part.width === Math.ceil(part.width) && Math.abs(part.width - part.implicitWidth) < 1, part.text)
            x += part.width
        }
        compare(row.children[1].text, data.verb)
        verify(row.children[0].text.endsWith(" "))
        compare(row.children[1].color, "#faed5d")
        compare(find("everywhereCard").active, data.everywhere)
        compare(find("selectedCard").active, data.selected)
        mouseClick(find("selectedCard"))
        settle()
        compare(records("set_routing_mode")[0].args[0], "selected")
    }

    function test_tabs_and_back() {
        compare(find("sitesTab").label_color, "#b9c2cb")
        compare(find("appsTab").label_color, "#7c8087")
        compare(Find.find(find("sitesTab"), "label").color, "#b9c2cb")
        compare(Find.find(find("sitesTab"), "underline").opacity, 1)
        compare(Find.find(find("appsTab"), "underline").opacity, 0)
        mouseClick(find("appsTab"))
        settle()
        mouseClick(find("sitesTab"))
        settle()
        mouseClick(find("backArea"))
        settle()
        compare(records().map(function (r) { return r.name + ":" + r.args.join(",") }),
                ["switch_routing_tab:apps", "switch_routing_tab:sites", "open_settings_page:"])
    }

    function test_screenshots() {
        Recorder.set_rules(false, [{ key: "youtube", label: "YouTube" }, { key: "example.org", label: "example.org" },
                                   { key: "preset:all_ru", label: "Все российские сайты" }])
        save("routing-closed.png")
        Recorder.set_tab("apps")
        Recorder.set_choices([{ name: "Firefox", exe_path: "/usr/lib/firefox/firefox", icon: "orange", chosen: true },
                              { name: "<b>X</b>", exe_path: "/opt/x/bin/x" },
                              { name: "telegram", exe_path: "/opt/telegram/Telegram", icon: "#2AABEE" },
                              { name: "Terminal", exe_path: "/usr/bin/gnome-terminal" }])
        Recorder.set_can_add(true)
        Recorder.set_panel(true)
        settle()
        save("routing-open-apps.png")
        Recorder.set_panel(false)
        Recorder.set_tab("sites")
        Recorder.set_search("example.org")
        Recorder.set_panel(true)
        settle()
        save("routing-open-sites.png")
    }
}
