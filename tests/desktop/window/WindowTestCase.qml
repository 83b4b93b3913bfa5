import QtQuick
import QtTest
import Ravu.Globals
import RavuConnect

// A test case over a fresh main window per test function, with the globals
// back at their first values and the callback record empty.
TestCase {
    id: testCase

    property var window: null

    readonly property var branchNames: [
        "WelcomeScreen", "RegistrationSuccessScreen", "BillingCountryScreen", "DashboardScreen",
        "RegionsScreen", "SettingsScreen", "RoutingScreen", "UpdateBanner", "Toast",
        "SaveNumberDialog", "LogoutConfirmDialog", "RuleDeleteDialog", "SupportPanel",
        "DeleteAccountDialog", "LanguageDialog", "UpdateInstallDialog", "NavRegionsTab", "NavSettingsTab",
    ]

    Component { id: mainWindowComponent; MainWindow {} }

    function init() {
        recorder.reset()
        window = createTemporaryObject(mainWindowComponent, testCase)
        verify(window)
        window.visible = true
        waitForRendering(window.contentItem)
    }

    function cleanup() {
        if (window)
            window.visible = false
        window = null
    }

    // Every object under the window, depth first in child order.
    function descendants(item) {
        var all = []
        var children = item.children
        for (var i = 0; i < children.length; ++i) {
            all.push(children[i])
            all = all.concat(descendants(children[i]))
        }
        return all
    }

    function findAll(name) {
        return descendants(window.contentItem).filter(o => o.objectName === name)
    }

    function find(name) {
        var found = findAll(name)
        return found.length === 1 ? found[0] : null
    }

    // The branches that exist now, in drawing order.
    function existingBranches() {
        return descendants(window.contentItem).map(o => o.objectName).filter(n => branchNames.indexOf(n) >= 0)
    }

    function grab() {
        return grabImage(window.contentItem)
    }

    function expectPixel(image, x, y, colour, what) {
        var actual = image.pixel(x, y)
        var expected = Qt.color(colour)
        var ok = Math.abs(actual.r - expected.r) * 255 <= 12 && Math.abs(actual.g - expected.g) * 255 <= 12
                 && Math.abs(actual.b - expected.b) * 255 <= 12
        verify(ok, (what || "") + " (" + x + "," + y + "): " + actual + ", expected " + colour)
    }

    function scenePos(item) {
        return item.mapToItem(window.contentItem, 0, 0)
    }
}
