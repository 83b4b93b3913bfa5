import QtQuick
import QtTest
import Ravu.Globals
import "../../window"

// The settings page and its dialogs inside the real main window: where the
// page sits, its outlines on the device grid there, and each layer opened
// from it over the content area.
WindowTestCase {
    name: "SettingsInWindow"

    function showSettings(language) {
        recorder.set_language(language)
        recorder.set_logged_in(true)
        UiState.screen = "workspace"
        recorder.set_page("settings")
        waitForRendering(window.contentItem)
        var page = find("SettingsScreen")
        verify(page)
        return page
    }

    function child(root, name) {
        var all = descendants(root).filter(o => o.objectName === name)
        return all.length > 0 ? all[0] : null
    }

    function test_page_and_layers_data() {
        return [ { tag: "ru", language: 0 }, { tag: "en", language: 1 } ]
    }

    function test_page_and_layers(data) {
        var page = showSettings(data.language)
        var suffix = data.language ? "en" : "ru"
        grab().save(screenshotDir + "/window-settings-" + suffix + ".png")
        // The outline starts on a whole device pixel wherever the page sits.
        var outline = child(page, "websiteOutline")
        var at = outline.mapToItem(null, 0, 0)
        fuzzyCompare(at.x * UiState.ui_scale, Math.round(at.x * UiState.ui_scale), 1e-6)
        fuzzyCompare(at.y * UiState.ui_scale, Math.round(at.y * UiState.ui_scale), 1e-6)

        var logout = child(page, "logoutArea")
        mouseClick(logout, 45, 20)
        verify(find("LogoutConfirmDialog"))
        grab().save(screenshotDir + "/window-logout-" + suffix + ".png")
        mouseClick(window.contentItem, 60, 400)
        verify(!find("LogoutConfirmDialog"))

        mouseClick(child(page, "supportPill"), 38, 20)
        verify(find("SupportPanel"))
        mouseClick(child(find("SupportPanel"), "deleteRow"), 100, 26)
        verify(!find("SupportPanel"))
        verify(find("DeleteAccountDialog"))
        keyClick(Qt.Key_Escape)
        verify(!find("DeleteAccountDialog"))
        verify(!find("SupportPanel"))

        mouseClick(child(page, "languagePill"), 38, 20)
        var sheet = child(find("LanguageDialog"), "sheet")
        animationClock.advance(200)
        compare(sheet.mapToItem(window.contentItem, 0, 0).y, 45 + 596)
        grab().save(screenshotDir + "/window-language-" + suffix + ".png")
        mouseClick(child(find("LanguageDialog"), "englishRow"), 200, 26)
        verify(!find("LanguageDialog"))
        compare(recorder.calls().filter(c => c.startsWith("set_language")), ["set_language(1)"])

        recorder.set_update_available(true)
        UiState.update_install_open = true
        waitForRendering(window.contentItem)
        keyClick(Qt.Key_Escape)
        verify(find("UpdateInstallDialog"))
        recorder.set_update_available(false)
        verify(find("UpdateInstallDialog"))
        grab().save(screenshotDir + "/window-update-" + suffix + ".png")
    }
}
