import QtQuick
import QtTest
import Ravu.Globals
import "../widgets/Ink.js" as Ink

WindowTestCase {
    name: "Toast"

    Component {
        id: recordingAreaComponent
        MouseArea {
            property int clicks: 0
            anchors.fill: parent
            onClicked: ++clicks
        }
    }

    TextMetrics { id: metrics }

    function toastText() { return find("ToastText") }

    function test_reveal_runs_once_at_creation() {
        fixture.show_toast("Скопировано", false)
        var toast = find("Toast")
        compare([toast.x, toast.y, toast.width, toast.height, toast.opacity], [202, 4, 412, 65, 0])
        animationClock.advance(90)
        verify(toast.y > 4 && toast.y < 14, "moving: " + toast.y)
        animationClock.advance(110)
        compare([toast.y, toast.opacity, toast.reveal], [14, 1, 1])
        // A second notice changes the toast in place.
        fixture.show_toast("Правило добавлено", true)
        animationClock.advance(20)
        verify(find("Toast") === toast)
        compare([toast.y, toast.opacity, toast.reveal], [14, 1, 1])
        compare(toastText().text, "Правило добавлено")
        // Gone at once when hidden; shown again, it reveals again.
        fixture.hide_toast()
        compare(find("Toast"), null)
        fixture.show_toast("Снова", false)
        compare(find("Toast").reveal, 0)
    }

    function test_icon_follows_the_kind() {
        fixture.show_toast("Ошибка сети", true)
        verify(find("ToastCross"))
        compare(find("ToastCheck"), null)
        var toast = find("Toast")
        fixture.show_toast("Готово", false)
        verify(find("Toast") === toast)
        verify(find("ToastCheck"))
        compare(find("ToastCross"), null)
        var check = find("ToastCheck")
        var iconBox = check.parent.parent
        var at = check.mapToItem(iconBox, 0, 0)
        compare([at.x, at.y, check.width, check.height], [6.5, 9.5, 24, 18])
        compare([iconBox.width, iconBox.height], [37, 37])
    }

    // Long text wraps in its 330 px and stays centred in the 65 px card.
    function test_long_text_wraps_centred() {
        fixture.show_toast("Не удалось подключиться к серверу: проверьте подключение к интернету и попробуйте ещё раз", true)
        animationClock.advance(200)
        var text = toastText()
        verify(text.lineCount >= 2, "lines: " + text.lineCount)
        var image = grab()
        var card = Qt.color("#26272C")
        // Only the text region of the card: x 67..397 of the toast, y 59..124 of the window.
        var region = { left: 202 + 67, right: 202 + 397, top: 45 + 14 + 3, bottom: 45 + 14 + 62 }
        var box = null
        for (var y = region.top; y < region.bottom; ++y)
            for (var x = region.left; x < region.right; ++x)
                if (Ink.distance(image.pixel(x, y), card) > 40) {
                    box = box || { left: x, right: x, top: y, bottom: y }
                    box.left = Math.min(box.left, x); box.right = Math.max(box.right, x)
                    box.top = Math.min(box.top, y); box.bottom = Math.max(box.bottom, y)
                }
        verify(box, "text drawn in the card")
        verify(box.right - 269 <= 330, "within 330 px: " + (box.right - 269))
        var above = box.top - (45 + 14), below = (45 + 14 + 65) - box.bottom
        verify(Math.abs(above - below) <= 4, "centred: " + above + " above, " + below + " below")
    }

    function test_empty_text_shows_card_and_icon() {
        fixture.show_toast("", true)
        animationClock.advance(200)
        var image = grab()
        // Window coordinates of the toast: x 202, y 59.
        expectPixel(image, 202 + 200, 59 + 32, "#26272C", "card")
        expectPixel(image, 202 + 1, 59 + 32, "#33363D", "border")
        expectPixel(image, 202 + 18, 59 + 18, "#1B1C1E", "icon box")
        expectPixel(image, 202 + 15 + 18, 59 + 14 + 18, "#FAED5D", "cross")
    }

    // The toast never takes the pointer.
    function test_click_reaches_what_lies_below() {
        var area = createTemporaryObject(recordingAreaComponent, find("ContentColumn"))
        fixture.show_toast("Скопировано", false)
        animationClock.advance(200)
        mouseClick(window.contentItem, 202 + 200, 59 + 30)
        compare(area.clicks, 1)
    }

    // Backend texts and typed sites are never read as markup.
    function test_text_is_plain() {
        var raw = "<b>bold</b> <img src=\"file:///etc/passwd\"> &amp;"
        fixture.show_toast(raw, false)
        var text = toastText()
        compare(text.textFormat, Text.PlainText)
        metrics.font = text.font
        metrics.text = raw
        compare(text.text, raw)
        compare(text.lineCount, 1)
        verify(Math.abs(text.contentWidth - metrics.advanceWidth) < 1,
               "drawn as written: " + text.contentWidth + " vs " + metrics.advanceWidth)
    }
}
