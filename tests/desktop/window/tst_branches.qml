import QtQuick
import QtTest
import Ravu.Globals

WindowTestCase {
    name: "Branches"

    readonly property var dialogFlags: ["save_number_open", "logout_confirm_open", "rule_delete_open", "support_open",
                                        "delete_account_open", "language_open", "update_install_open"]
    readonly property var dialogNames: ["SaveNumberDialog", "LogoutConfirmDialog", "RuleDeleteDialog", "SupportPanel",
                                        "DeleteAccountDialog", "LanguageDialog", "UpdateInstallDialog"]
    readonly property var screenBranch: ({
        "welcome": ["WelcomeScreen"], "login": [], "signup": [], "billing": ["BillingCountryScreen"],
        "register-success": ["RegistrationSuccessScreen"], "workspace": null,
    })
    readonly property var pageBranch: ({
        "dashboard": "DashboardScreen", "regions": "RegionsScreen", "settings": "SettingsScreen",
        "routing": "RoutingScreen",
    })

    function apply(state) {
        fixture.set_logged_in(!!state.logged_in)
        fixture.set_page(state.page || "dashboard")
        UiState.screen = state.screen
        var open = state.open || []
        for (var i = 0; i < dialogFlags.length; ++i)
            UiState[dialogFlags[i]] = open.indexOf(dialogFlags[i]) >= 0
        fixture.set_update_available(!!state.update)
        if (state.toast)
            fixture.show_toast("Готово", false)
    }

    // Every screen over every page, then the overlays; each row lists the
    // branches that exist, in drawing order (a later one above an earlier).
    function test_branches_follow_the_state_data() {
        var rows = []
        for (var screen in screenBranch) {
            for (var page in pageBranch) {
                var expected = screenBranch[screen] === null ? [pageBranch[page]] : screenBranch[screen]
                rows.push({ tag: screen + " / " + page, state: { screen: screen, page: page }, expected: expected })
            }
        }
        rows.push({ tag: "workspace / bogus", state: { screen: "workspace", page: "bogus" }, expected: [] })
        rows.push({ tag: "unknown screen", state: { screen: "Workspace" }, expected: [] })
        rows.push({ tag: "logged in tabs", state: { screen: "workspace", logged_in: true },
                    expected: ["NavRegionsTab", "NavSettingsTab", "DashboardScreen"] })
        for (page in pageBranch) {
            rows.push({ tag: "banner / " + page, state: { screen: "workspace", page: page, update: true },
                        expected: page === "dashboard" ? ["DashboardScreen", "UpdateBanner"] : [pageBranch[page]] })
        }
        rows.push({ tag: "banner off the workspace", state: { screen: "welcome", update: true },
                    expected: ["WelcomeScreen"] })
        rows.push({ tag: "toast", state: { screen: "login", toast: true }, expected: ["Toast"] })
        for (var d = 0; d < dialogFlags.length; ++d) {
            rows.push({ tag: dialogFlags[d], state: { screen: "login", open: [dialogFlags[d]] },
                        expected: [dialogNames[d]] })
        }
        rows.push({ tag: "two dialogs", state: { screen: "workspace", open: ["update_install_open", "save_number_open"] },
                    expected: ["DashboardScreen", "SaveNumberDialog", "UpdateInstallDialog"] })
        rows.push({ tag: "everything", state: { screen: "workspace", logged_in: true, update: true, toast: true,
                                                open: dialogFlags },
                    expected: ["NavRegionsTab", "NavSettingsTab", "DashboardScreen", "UpdateBanner", "Toast"]
                              .concat(dialogNames) })
        return rows
    }

    function test_branches_follow_the_state(data) {
        apply(data.state)
        compare(existingBranches(), data.expected)
    }

    function test_branch_geometry() {
        apply({ screen: "workspace", page: "regions", open: ["support_open"] })
        var regions = find("RegionsScreen")
        var at = scenePos(regions)
        compare([at.x, at.y, regions.width, regions.height], [170, 45, 476, 844])
        var support = find("SupportPanel")
        at = scenePos(support)
        compare([at.x, at.y, support.width, support.height], [0, 45, 646, 844])
        fixture.set_page("settings")
        var settings = find("SettingsScreen")
        at = scenePos(settings)
        compare([at.x, at.y, settings.width, settings.height], [202, 45, 412, 844])
    }

    // Leaving a page drops it; coming back builds a new one.
    function test_return_builds_a_new_instance() {
        apply({ screen: "workspace", page: "regions" })
        var first = find("RegionsScreen")
        // A mark that a fresh instance would not have.
        first.opacity = 0.5
        fixture.set_page("dashboard")
        compare(existingBranches(), ["DashboardScreen"])
        fixture.set_page("regions")
        var second = find("RegionsScreen")
        verify(second)
        verify(second !== first)
        compare(second.opacity, 1)
        // A destroyed object reads as having no properties.
        tryVerify(() => first.objectName === undefined, 1000, "the first instance is destroyed")
    }

    // Writes that change no condition keep every branch object.
    function test_same_state_keeps_every_object() {
        apply({ screen: "workspace", logged_in: true, update: true, toast: true, open: ["language_open"] })
        var before = descendants(window.contentItem).filter(o => branchNames.indexOf(o.objectName) >= 0)
        UiState.screen = "workspace"
        UiState.language_open = true
        fixture.set_page("dashboard")
        fixture.set_logged_in(true)
        fixture.show_toast("Ещё раз", true)
        fixture.set_language(1)
        wait(0)
        var after = descendants(window.contentItem).filter(o => branchNames.indexOf(o.objectName) >= 0)
        compare(after.length, before.length)
        for (var i = 0; i < before.length; ++i)
            verify(after[i] === before[i], before[i].objectName + " kept")
    }

    // The support panel's delete row closes it and opens the next dialog at once.
    function test_one_handler_swaps_two_dialogs() {
        apply({ screen: "workspace", page: "settings", open: ["support_open"] })
        compare(existingBranches(), ["SettingsScreen", "SupportPanel"])
        UiState.support_open = false
        UiState.delete_account_open = true
        compare(existingBranches(), ["SettingsScreen", "DeleteAccountDialog"])
    }

    function test_language_sheet_slides_in_once() {
        apply({ screen: "workspace", page: "settings" })
        UiState.language_open = true
        var dialog = find("LanguageDialog")
        compare(dialog.slide_offset, 248)
        animationClock.advance(90)
        verify(dialog.slide_offset > 0 && dialog.slide_offset < 248, "half way: " + dialog.slide_offset)
        animationClock.advance(110)
        compare(dialog.slide_offset, 0)
        // Other changes leave the sheet where it is.
        fixture.set_language(1)
        fixture.show_toast("Язык", false)
        UiState.language_open = true
        animationClock.advance(50)
        verify(find("LanguageDialog") === dialog)
        compare(dialog.slide_offset, 0)
        // Opened again, it slides in again.
        UiState.language_open = false
        UiState.language_open = true
        compare(find("LanguageDialog").slide_offset, 248)
    }
}
