import QtQuick
import QtTest
import Ravu.Globals

WindowTestCase {
    name: "NavBar"

    readonly property color yellow: "#FAED5D"
    readonly property color grey: "#555861"
    readonly property var tabNames: ["NavHomeTab", "NavRegionsTab", "NavSettingsTab"]

    function bar() { return find("NavBar") }

    // The tabs that exist, with their tops in the panel.
    function tabTops() {
        return tabNames.map(find).filter(t => t !== null).map(t => t.mapToItem(bar(), 0, 0).y)
    }

    // The centre of a tab in window coordinates.
    function tabCentre(name) {
        return find(name).mapToItem(window.contentItem, 69, 20)
    }

    function test_tabs_stack_in_the_middle() {
        var panel = bar()
        compare([panel.mapToItem(window.contentItem, 0, 0).x, panel.mapToItem(window.contentItem, 0, 0).y,
                 panel.width, panel.height], [32, 67, 138, 801])
        compare(tabTops(), [380.5])
        fixture.set_logged_in(true)
        compare(tabTops(), [298.5, 380.5, 462.5])
        for (var i = 0; i < tabNames.length; ++i) {
            var tab = find(tabNames[i])
            compare([tab.mapToItem(panel, 0, 0).x, tab.width, tab.height], [0, 138, 40], tabNames[i])
        }
        fixture.set_logged_in(false)
        compare(tabTops(), [380.5])
        compare(find("NavRegionsTab"), null)
        compare(find("NavSettingsTab"), null)
    }

    // Rows: the page and the tab under the pointer; the colours of home,
    // regions and settings.
    function test_colours_follow_page_and_pointer_data() {
        var Y = "#FAED5D", G = "#555861"
        return [
            { tag: "dashboard", page: "dashboard", hover: "", colours: [Y, G, G] },
            { tag: "regions", page: "regions", hover: "", colours: [G, Y, G] },
            { tag: "settings", page: "settings", hover: "", colours: [G, G, Y] },
            { tag: "routing lights settings", page: "routing", hover: "", colours: [G, G, Y] },
            { tag: "billing lights none", page: "billing", hover: "", colours: [G, G, G] },
            { tag: "empty page", page: "", hover: "", colours: [G, G, G] },
            { tag: "hover regions on dashboard", page: "dashboard", hover: "NavRegionsTab", colours: [Y, Y, G] },
            { tag: "hover active home", page: "dashboard", hover: "NavHomeTab", colours: [Y, G, G] },
            { tag: "hover settings on billing", page: "billing", hover: "NavSettingsTab", colours: [G, G, Y] },
            { tag: "hover home on routing", page: "routing", hover: "NavHomeTab", colours: [Y, G, Y] },
        ]
    }

    function test_colours_follow_page_and_pointer(data) {
        fixture.set_logged_in(true)
        fixture.set_page(data.page)
        if (data.hover) {
            var at = tabCentre(data.hover)
            mouseMove(window.contentItem, at.x, at.y)
        }
        for (var i = 0; i < tabNames.length; ++i)
            verify(Qt.colorEqual(find(tabNames[i]).tab_color, data.colours[i]),
                   tabNames[i] + ": " + find(tabNames[i]).tab_color + ", expected " + data.colours[i])
    }

    // The icon and the label take the tab's colour on screen.
    function test_hover_paints_icon_and_returns() {
        fixture.set_page("regions")
        var home = find("NavHomeTab")
        // A point inside the house, above its door.
        var probe = home.mapToItem(window.contentItem, 30, 17)
        expectPixel(grab(), probe.x, probe.y, grey, "home icon, away")
        var at = tabCentre("NavHomeTab")
        mouseMove(window.contentItem, at.x, at.y)
        expectPixel(grab(), probe.x, probe.y, yellow, "home icon, pointer over the tab")
        // The gaps between tabs belong to no tab.
        mouseMove(window.contentItem, at.x, at.y + 40)
        expectPixel(grab(), probe.x, probe.y, grey, "home icon, pointer in the gap below")
    }

    function test_click_asks_for_the_page_data() {
        return [
            { tag: "home", tab: "NavHomeTab", call: "show_page(dashboard)" },
            { tag: "regions", tab: "NavRegionsTab", call: "show_page(regions)" },
            { tag: "settings", tab: "NavSettingsTab", call: "show_page(settings)" },
        ]
    }

    // Also on the current page; the bar itself changes no page.
    function test_click_asks_for_the_page(data) {
        fixture.set_logged_in(true)
        fixture.set_page(data.tab === "NavHomeTab" ? "dashboard" : "routing")
        var at = tabCentre(data.tab)
        mouseClick(window.contentItem, at.x, at.y)
        compare(fixture.calls(), [data.call])
        compare(UiState.page, data.tab === "NavHomeTab" ? "dashboard" : "routing")
    }

    function test_labels_follow_the_language() {
        fixture.set_logged_in(true)
        var labels = tabNames.map(n => findAll("NavTabLabel").filter(l => isInside(l, find(n)))[0])
        var icons = tabNames.map(n => findAll("NavTabIcon").filter(l => isInside(l, find(n)))[0])
        compare(labels.map(l => l.text), ["Главная", "Регионы", "Настройки"])
        var iconPlaces = icons.map(i => i.mapToItem(window.contentItem, 0, 0))
        var russianWidths = labels.map(l => l.width)
        fixture.set_language(1)
        compare(labels.map(l => l.text), ["Home", "Regions", "Settings"])
        for (var i = 0; i < labels.length; ++i) {
            verify(labels[i].width !== russianWidths[i], labels[i].text + " measured again")
            compare(labels[i].width, labels[i].implicitWidth)
            compare(labels[i].mapToItem(find(tabNames[i]), 0, 0).x, 50)
            var place = icons[i].mapToItem(window.contentItem, 0, 0)
            compare([place.x, place.y], [iconPlaces[i].x, iconPlaces[i].y], tabNames[i] + " icon stays")
            verify(icons[i].item, tabNames[i] + " icon still there")
        }
        // Without the text handler the labels are empty; the tabs stay.
        fixture.remove_tr()
        compare(labels.map(l => l.text), ["", "", ""])
        compare(labels.map(l => l.width), [0, 0, 0])
        compare(tabTops(), [298.5, 380.5, 462.5])
    }

    function isInside(item, ancestor) {
        for (var p = item; p; p = p.parent)
            if (p === ancestor)
                return true
        return false
    }
}
