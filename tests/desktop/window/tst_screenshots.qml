import QtQuick
import QtTest
import Ravu.Globals

// The two shells saved beside the test program, for a person to look at.
WindowTestCase {
    name: "Screenshots"

    function test_welcome() {
        var image = grab()
        compare([image.width, image.height], [646, 889])
        image.save(screenshotDir + "/shell-welcome.png")
    }

    function test_workspace() {
        fixture.set_logged_in(true)
        UiState.screen = "workspace"
        fixture.set_update_available(true)
        fixture.show_toast("Номер аккаунта скопирован", false)
        animationClock.advance(200)
        var image = grab()
        image.save(screenshotDir + "/shell-workspace.png")
    }
}
