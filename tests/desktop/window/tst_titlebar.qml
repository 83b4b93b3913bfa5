import QtQuick
import QtTest
import Ravu.Globals

WindowTestCase {
    name: "TitleBar"

    function test_left_drag_records_start_and_moves() {
        var root = window.contentItem
        mousePress(root, 100, 20, Qt.LeftButton)
        mouseMove(root, 150, 30, -1, Qt.LeftButton)
        mouseRelease(root, 150, 30, Qt.LeftButton)
        compare(fixture.calls(), ["window_drag_start()", "window_drag_move(150,30,100,20)"])
    }

    function test_other_presses_record_nothing_data() {
        return [
            { tag: "right button", button: Qt.RightButton, x: 100, y: 20 },
            { tag: "middle button", button: Qt.MiddleButton, x: 100, y: 20 },
            { tag: "left on minimise", button: Qt.LeftButton, x: 540, y: 20 },
            { tag: "left on close", button: Qt.LeftButton, x: 600, y: 20 },
        ]
    }

    // A press on a control that is released elsewhere is no click either.
    function test_other_presses_record_nothing(data) {
        var root = window.contentItem
        mousePress(root, data.x, data.y, data.button)
        mouseMove(root, 300, 35, -1, data.button)
        mouseRelease(root, 300, 35, data.button)
        compare(fixture.calls(), [])
    }

    function test_move_without_press_records_nothing() {
        var root = window.contentItem
        mouseMove(root, 100, 20)
        mouseMove(root, 150, 30)
        mouseMove(root, 400, 10)
        compare(fixture.calls(), [])
    }

    // Minimise icon: a line through (546, 22); close icon: a cross through (609, 22).
    function test_controls_light_up_over_their_whole_area_data() {
        return [
            { tag: "minimise", probe: [546, 22], corners: [[524, 1], [568, 44]], callback: "minimize_window()" },
            { tag: "close", probe: [609, 22], corners: [[587, 1], [631, 44]], callback: "close_window()" },
        ]
    }

    function test_controls_light_up_over_their_whole_area(data) {
        var root = window.contentItem
        expectPixel(grab(), data.probe[0], data.probe[1], "#B9C2CB", "away")
        for (var i = 0; i < data.corners.length; ++i) {
            mouseMove(root, data.corners[i][0], data.corners[i][1])
            expectPixel(grab(), data.probe[0], data.probe[1], "#FFFFFF", "pointer at " + data.corners[i])
        }
        mouseMove(root, 300, 20)
        expectPixel(grab(), data.probe[0], data.probe[1], "#B9C2CB", "left again")
        compare(fixture.calls(), [])
        mouseClick(root, data.corners[0][0], data.corners[0][1])
        compare(fixture.calls(), [data.callback])
    }

    // Alt+F4 and the window manager's close ask the logic, which decides.
    function test_window_manager_close_goes_to_close_window() {
        window.close()
        compare(fixture.calls(), ["close_window()"])
        verify(window.visible)
    }
}
