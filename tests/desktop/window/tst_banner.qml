import QtQuick
import QtTest
import Ravu.Globals

WindowTestCase {
    name: "UpdateBanner"

    TextMetrics { id: metrics; font.family: "Inter"; font.pixelSize: 14; font.weight: 500 }

    function showBanner() {
        fixture.set_logged_in(true)
        UiState.screen = "workspace"
        fixture.set_update_available(true)
        var banner = find("UpdateBanner")
        verify(banner)
        return banner
    }

    // The label's width as measured in its own font.
    function labelWidth(text) {
        metrics.text = text
        return Math.ceil(metrics.advanceWidth)
    }

    function test_banner_sits_at_the_right_edge_data() {
        return [
            { tag: "Russian", language: 0, text: "Доступно обновление" },
            { tag: "English", language: 1, text: "Update available" },
        ]
    }

    function test_banner_sits_at_the_right_edge(data) {
        var banner = showBanner()
        fixture.set_language(data.language)
        compare(find("UpdateBannerLabel").text, data.text)
        var width = labelWidth(data.text) + 64
        var at = banner.mapToItem(find("WindowBody"), 0, 0)
        compare([at.x, at.y, banner.width, banner.height], [646 - width, 68, width, 52])
    }

    function test_language_change_moves_the_left_edge_only() {
        var banner = showBanner()
        var russian = banner.x
        fixture.set_language(1)
        verify(banner.x > russian, "shorter English label: " + banner.x + " after " + russian)
        compare(banner.x + banner.width, 646)
    }

    // Disc, label and margin all open the install dialog, without a callback.
    function test_click_anywhere_opens_the_dialog_data() {
        return [
            { tag: "disc", x: 27, y: 26 },
            { tag: "label", x: 60, y: 26 },
            { tag: "left margin", x: 4, y: 4 },
            { tag: "right margin", x: -4, y: 48 },
        ]
    }

    function test_click_anywhere_opens_the_dialog(data) {
        var banner = showBanner()
        var x = data.x < 0 ? banner.width + data.x : data.x
        var at = banner.mapToItem(window.contentItem, x, data.y)
        mouseClick(window.contentItem, at.x, at.y)
        verify(UiState.update_install_open)
        compare(fixture.calls(), [])
        verify(find("UpdateInstallDialog"))
    }

    function test_banner_only_on_the_dashboard() {
        showBanner()
        var pages = ["regions", "settings", "routing"]
        for (var i = 0; i < pages.length; ++i) {
            fixture.set_page(pages[i])
            compare(find("UpdateBanner"), null, pages[i])
        }
        fixture.set_page("dashboard")
        verify(find("UpdateBanner"))
    }

    function test_no_update_drops_the_banner_not_the_dialog() {
        showBanner()
        UiState.update_install_open = true
        fixture.set_update_available(false)
        compare(existingBranches(), ["NavRegionsTab", "NavSettingsTab", "DashboardScreen", "UpdateInstallDialog"])
        verify(UiState.update_install_open)
    }

    function test_banner_pixels() {
        fixture.set_logged_in(true)
        UiState.screen = "workspace"
        expectPixel(grab(), 640, 118, "#1B1C21", "without the banner")
        fixture.set_update_available(true)
        var image = grab()
        expectPixel(image, 640, 118, "#1F2025", "banner")
        expectPixel(image, 645, 113, "#1F2025", "square top-right corner")
        expectPixel(image, 645, 164, "#1F2025", "square bottom-right corner")
        var left = find("UpdateBanner").mapToItem(window.contentItem, 0, 0)
        expectPixel(image, left.x, 113, "#1B1C21", "rounded top-left corner")
        expectPixel(image, left.x, 164, "#1B1C21", "rounded bottom-left corner")
        expectPixel(image, left.x + 6, 113, "#1F2025", "top edge past the corner")
        // The disc's tint over the banner, away from the arrow.
        var disc = find("UpdateBanner").mapToItem(window.contentItem, 16 + 4, 15 + 11)
        expectPixel(image, disc.x, disc.y, Qt.tint("#1F2025", Qt.rgba(0xFA / 255, 0xED / 255, 0x5C / 255, 0.15)),
                    "disc")
    }
}
