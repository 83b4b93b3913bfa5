import QtQuick
import QtTest
import RavuConnect

TestCase {
    id: testCase
    name: "ScrollThumb"
    width: 500
    height: 900
    visible: true
    when: windowShown

    // A scrolling screen as the forms build it: the scroll area over the whole
    // box, the thumb after it in the same root box.
    Component {
        id: screenComponent
        Rectangle {
            id: screen
            property real content: 844
            property alias area: area
            property alias thumb: thumb
            width: 412
            height: 844
            color: "#141517"
            Flickable {
                id: area
                width: screen.width
                height: screen.height
                contentHeight: screen.content
                boundsBehavior: Flickable.StopAtBounds
                Item { width: 1; height: screen.content }
            }
            ScrollThumb { id: thumb; area: area }
        }
    }

    // A thumb whose track is not the full visible height, as the routing page
    // and the application picker place theirs.
    Component {
        id: trackComponent
        Rectangle {
            id: holder
            property real content: 844
            property alias area: area
            property alias thumb: thumb
            property real track_start: 0
            property real track_extent: 0
            property real thumb_width: 4
            property real grab_width: 12
            color: "#141517"
            Flickable {
                id: area
                width: holder.width
                height: holder.height
                contentHeight: holder.content
                boundsBehavior: Flickable.StopAtBounds
                Item { width: 1; height: holder.content }
            }
            ScrollThumb {
                id: thumb
                area: area
                track_start: holder.track_start
                track_extent: holder.track_extent
                thumb_width: holder.thumb_width
                grab_width: holder.grab_width
            }
        }
    }

    function test_track_parameters_data() {
        return [
            // routing page: area W + 4 wide, track from 193 to the bottom
            { tag: "routing", w: 416, h: 844, start: 193, extent: 651, width: 4, grab: 12,
              c: 1688, s: 422, length: 325.5, track: 325.5, y: 355.75, x: 412, drag: 10, to: 422 + 10 * 844 / 325.5 },
            // application picker: 200 high, a track of 184 from 13, a thumb 6 wide
            { tag: "application picker", w: 374, h: 200, start: 13, extent: 184, width: 6, grab: 14,
              c: 208, s: 4, length: 184 * 200 / 208, track: 184 - 184 * 200 / 208, y: 13 + (184 - 184 * 200 / 208) / 2,
              x: 368, drag: 1, to: 4 + 8 / (184 - 184 * 200 / 208) },
        ]
    }

    function test_track_parameters(data) {
        var host = createTemporaryObject(trackComponent, testCase, {
            width: data.w, height: data.h, content: data.c, track_start: data.start,
            track_extent: data.extent, thumb_width: data.width, grab_width: data.grab })
        host.area.contentY = data.s
        var b = host.thumb.item
        verify(b !== null)
        fuzzyCompare(host.thumb.thumb_length, data.length, 0.001)
        fuzzyCompare(host.thumb.track_length, data.track, 0.001)
        compare(b.x, data.x)
        compare(b.width, data.width)
        fuzzyCompare(b.y, data.y, 0.001)
        fuzzyCompare(b.height, data.length, 0.001)
        // the grab area reaches 4 beyond the thumb on both sides
        var grab = b.children[0]
        compare(grab.x, -4)
        compare(grab.width, data.grab)
        var grabY = b.y + b.height / 2
        mousePress(host, data.x + data.width + 3, grabY)
        mouseMove(host, data.x + data.width + 3, grabY + data.drag, -1, Qt.LeftButton)
        mouseRelease(host, data.x + data.width + 3, grabY + data.drag)
        fuzzyCompare(host.area.contentY, data.to, 0.001)
        // at the end of the scroll range the thumb ends at the track's end
        host.area.contentY = data.c - data.h
        fuzzyCompare(b.y + b.height, data.start + data.extent, 0.001)
    }

    function screen(w, c, s) {
        var host = createTemporaryObject(screenComponent, testCase, { width: w, content: c })
        if (s !== undefined)
            host.area.contentY = s
        return host
    }

    // Thumb rectangle, or null while there is none.
    function bar(host) {
        return host.thumb.item
    }

    function test_geometry_data() {
        return [
            { tag: "twice as tall", c: 1688, s: 422, length: 422, range: 844, track: 422, y: 211 },
            { tag: "a little taller", c: 1000, s: 78, length: 712.336, range: 156, track: 131.664, y: 65.832 },
            { tag: "very tall: the length stops at 24", c: 100000, s: 49578, length: 24, range: 99156, track: 820, y: 410 },
            { tag: "one pixel taller", c: 845, s: 0.5, length: 843.001, range: 1, track: 0.9988, y: 0.4994 },
            { tag: "at the top", c: 1688, s: 0, length: 422, range: 844, track: 422, y: 0 },
            { tag: "at the bottom", c: 1688, s: 844, length: 422, range: 844, track: 422, y: 422 },
        ]
    }

    function test_geometry(data) {
        var host = screen(412, data.c, data.s)
        compare(host.area.contentY, data.s)
        fuzzyCompare(host.thumb.thumb_length, data.length, 0.001)
        fuzzyCompare(host.thumb.scroll_range, data.range, 0.001)
        fuzzyCompare(host.thumb.track_length, data.track, 0.001)
        fuzzyCompare(host.thumb.thumb_y, data.y, 0.001)
        var b = bar(host)
        verify(b !== null)
        compare(b.x, 412 - 4)
        compare(b.width, 4)
        fuzzyCompare(b.y, data.y, 0.001)
        fuzzyCompare(b.height, data.length, 0.001)
        verify(Qt.colorEqual(b.color, "#4E5057"))
        // the track is the full visible height: bottom at V at the end
        if (data.s === data.range)
            fuzzyCompare(b.y + b.height, 844, 0.001)
    }

    function test_values_are_single_precision() {
        var host = screen(412, 1000, 78)
        compare(host.thumb.thumb_length, Math.fround(844 / 1000 * 844))
        compare(host.thumb.track_length, Math.fround(844 - Math.fround(844 / 1000 * 844)))
    }

    function test_exists_only_while_content_is_taller_data() {
        return [
            { tag: "exactly as tall", c: 844, shown: false },
            { tag: "shorter", c: 300, shown: false },
            { tag: "empty", c: 0, shown: false },
            { tag: "one pixel taller", c: 845, shown: true },
        ]
    }

    function test_exists_only_while_content_is_taller(data) {
        var host = screen(412, data.c)
        compare(bar(host) !== null, data.shown)
    }

    function test_sits_at_the_right_edge_of_each_screen_data() {
        return [
            { tag: "registration success", w: 412 },
            { tag: "billing country", w: 412 },
            { tag: "regions", w: 476 },
        ]
    }

    function test_sits_at_the_right_edge_of_each_screen(data) {
        var host = screen(data.w, 1688, 422)
        compare(bar(host).x, data.w - 4)
        var image = grabImage(host)
        // the middle of the thumb at y 211 .. 633
        verify(Qt.colorEqual(image.pixel(data.w - 2, 422), "#4E5057"))
        verify(Qt.colorEqual(image.pixel(data.w - 6, 422), "#141517"))
        verify(Qt.colorEqual(image.pixel(data.w - 2, 150), "#141517"))
    }

    function test_appears_and_goes_with_the_content() {
        var host = screen(412, 500)
        compare(bar(host), null)
        host.content = 900
        verify(bar(host) !== null)
        host.content = 844
        compare(bar(host), null)
        host.content = 2000
        verify(bar(host) !== null)
    }

    // Pointer positions in the screen's coordinates; the grab area reaches
    // 4 beyond the thumb on either side.
    function drag(host, x, fromY, moves) {
        mousePress(host, x, fromY)
        for (var i = 0; i < moves.length; ++i)
            mouseMove(host, x, moves[i], -1, Qt.LeftButton)
    }

    function test_drag_data() {
        return [
            { tag: "10 down scrolls twice that", c: 1688, s: 422, by: [10], to: 442 },
            { tag: "thumb follows the pointer", c: 1688, s: 422, by: [10, 20, 30], to: 482 },
            { tag: "up", c: 1688, s: 422, by: [-10], to: 402 },
            { tag: "small range, to the bottom", c: 845, s: 0.5, by: [10], to: 1 },
            { tag: "small range, to the top", c: 845, s: 0.5, by: [-10], to: 0 },
            { tag: "up from the top stays at 0", c: 1688, s: 0, by: [-50], to: 0 },
            { tag: "beyond the bottom stops there", c: 1688, s: 800, by: [300], to: 844 },
            { tag: "long content", c: 100000, s: 49578, by: [41], to: 49578 + 41 * 99156 / 820 },
        ]
    }

    function test_drag(data) {
        var host = screen(412, data.c, data.s)
        var grabY = bar(host).y + bar(host).height / 2
        var moves = []
        for (var i = 0; i < data.by.length; ++i)
            moves.push(grabY + data.by[i])
        drag(host, 410, grabY, moves)
        fuzzyCompare(host.area.contentY, data.to, Math.max(0.001, data.to * 1e-6))
        mouseRelease(host, 410, moves[moves.length - 1])
        fuzzyCompare(host.area.contentY, data.to, Math.max(0.001, data.to * 1e-6))
    }

    function test_grab_area_reaches_beside_the_thumb_data() {
        return [
            { tag: "4 left of the thumb", x: 412 - 8, moves: true },
            { tag: "on the thumb", x: 412 - 2, moves: true },
            { tag: "5 left of the thumb", x: 412 - 9, moves: false },
        ]
    }

    function test_grab_area_reaches_beside_the_thumb(data) {
        var host = screen(412, 1688, 422)
        drag(host, data.x, 422, [432])
        mouseRelease(host, data.x, 432)
        compare(host.area.contentY !== 422, data.moves)
    }

    // Past an end the thumb waits: the content moves again only once the
    // pointer is back past the point where the thumb was grabbed.
    function test_resumes_only_past_the_grab_point() {
        var host = screen(412, 1688, 800)
        var grabY = bar(host).y + 10            // 10 below the thumb's top
        mousePress(host, 410, grabY)
        mouseMove(host, 410, grabY + 100, -1, Qt.LeftButton)
        compare(host.area.contentY, 844)
        var top = bar(host).y
        fuzzyCompare(top, 422, 0.001)
        // back up, but still below the grab point (top + 10): nothing moves
        mouseMove(host, 410, top + 40, -1, Qt.LeftButton)
        compare(host.area.contentY, 844)
        mouseMove(host, 410, top + 11, -1, Qt.LeftButton)
        compare(host.area.contentY, 844)
        // past it, the content follows again
        mouseMove(host, 410, top + 5, -1, Qt.LeftButton)
        fuzzyCompare(host.area.contentY, 844 - 10, 0.001)
        mouseRelease(host, 410, top + 5)
    }

    function test_thumb_follows_scrolling_from_elsewhere() {
        var host = screen(476, 1688, 0)
        host.area.contentY = 211
        fuzzyCompare(bar(host).y, 105.5, 0.001)
        // wheel over the content
        mouseWheel(host, 200, 400, 0, -120)
        animationClock.advance(3000)
        verify(host.area.contentY > 211, "the wheel scrolled down")
        fuzzyCompare(bar(host).y, host.area.contentY * 422 / 844, 0.001)
    }

    function test_position_is_not_clamped() {
        var host = screen(412, 1688, 0)
        host.area.contentY = -100
        fuzzyCompare(bar(host).y, -50, 0.001)
        host.area.contentY = 944
        fuzzyCompare(bar(host).y, 472, 0.001)
    }

    function test_content_shrinks_during_a_drag() {
        var host = screen(412, 1688, 422)
        mousePress(host, 410, 422)
        mouseMove(host, 410, 432, -1, Qt.LeftButton)
        fuzzyCompare(host.area.contentY, 442, 0.001)
        host.content = 600
        compare(bar(host), null)
        mouseMove(host, 410, 500, -1, Qt.LeftButton)
        mouseRelease(host, 410, 500)
        compare(bar(host), null)
    }
}
