import QtQuick
import QtTest
import RavuConnect
import "qrc:/qt/qml/RavuConnect/widgets/geometry.js" as Geometry

TestCase {
    id: testCase
    name: "SharedBindings"
    width: 400
    height: 400
    visible: true
    when: windowShown

    function test_larger_and_smaller_data() {
        return [
            { tag: "a larger", a: 38, b: 17, larger: 38, smaller: 17 },
            { tag: "b larger", a: 16.4, b: 17, larger: 17, smaller: 16.4 },
            { tag: "equal", a: 24, b: 24, larger: 24, smaller: 24 },
            { tag: "a not a number", a: NaN, b: 24, larger: 24, smaller: 24 },
            { tag: "b not a number", a: 7.1, b: NaN, larger: 7.1, smaller: 7.1 },
            { tag: "both not a number", a: NaN, b: NaN, larger: NaN, smaller: NaN },
            { tag: "infinity", a: Infinity, b: 2, larger: Infinity, smaller: 2 },
        ]
    }

    function test_larger_and_smaller(data) {
        var l = Geometry.larger(data.a, data.b), s = Geometry.smaller(data.a, data.b)
        if (isNaN(data.larger)) {
            verify(isNaN(l))
            verify(isNaN(s))
        } else {
            compare(l, data.larger)
            compare(s, data.smaller)
        }
    }

    Component { id: labelComponent; FittedLabel {} }

    // The two buttons that size their label to its text: WelcomeScreen's
    // (16, regular) and DashboardScreen's (14, medium), with their texts.
    function test_label_extent_data() {
        return [
            { tag: "welcome, ru", text: "У меня есть номер аккаунта", size: 16, weight: 400 },
            { tag: "welcome, en", text: "I have an account number", size: 16, weight: 400 },
            { tag: "connect", text: "Подключиться", size: 14, weight: 500 },
            { tag: "connecting", text: "Подключение…", size: 14, weight: 500 },
            { tag: "disconnect", text: "Disconnect", size: 14, weight: 500 },
            { tag: "buy", text: "Купить подписку", size: 14, weight: 500 },
            { tag: "narrow", text: "i", size: 14, weight: 500 },
            { tag: "empty", text: "", size: 14, weight: 500 },
        ]
    }

    function test_label_extent(data) {
        var label = createTemporaryObject(labelComponent, testCase, {
            text: data.text, "font.pixelSize": data.size, "font.weight": data.weight })
        compare(label.width, Math.ceil(label.implicitWidth))
        compare(label.height, Math.ceil(label.implicitHeight))
        verify(label.width >= label.implicitWidth && label.width - label.implicitWidth < 1)
        verify(label.height >= label.implicitHeight && label.height - label.implicitHeight < 1)
        compare(label.textFormat, Text.PlainText)
    }

    // Rounding is up, never to the nearest: at least one of these texts has a
    // fractional width below one half, which rounding to nearest would lose.
    function test_label_extent_rounds_up() {
        var texts = ["Connect", "Connecting", "Disconnecting", "Подключиться", "Отключиться", "x", "Купить"]
        var seen = 0
        for (var i = 0; i < texts.length; ++i) {
            var label = createTemporaryObject(labelComponent, testCase, {
                text: texts[i], "font.pixelSize": 14, "font.weight": 500 })
            var w = label.implicitWidth
            var frac = w - Math.floor(w)
            if (frac > 0 && frac < 0.5) {
                ++seen
                compare(label.width, Math.floor(w) + 1, texts[i])
            }
        }
        verify(seen > 0, "no text with a small fraction: the case is not exercised")
    }

    // One confirm dialog design: its body part holds the dialog's own lines.
    Component {
        id: dialogComponent
        Item {
            id: dialog
            property int language: 0
            property var body_lines: []
            property alias body: body
            width: 339
            height: 300
            ConfirmDialogBody { id: body; x: 12; y: 60; body_lines: dialog.body_lines }
        }
    }

    function block(dialog) {
        return dialog.body.item.children[0]
    }

    function test_body_part_data() {
        return [
            { tag: "log out", lines: ["Вы выйдете из аккаунта.", "Номер понадобится для входа."], shown: true },
            { tag: "rule delete: empty list", lines: [], shown: false },
            { tag: "delete account", lines: ["Аккаунт будет удалён", "без возможности", "восстановления."], shown: true },
            { tag: "update install", lines: ["Программа перезапустится."], shown: true },
        ]
    }

    function test_body_part(data) {
        var dialog = createTemporaryObject(dialogComponent, testCase, { body_lines: data.lines })
        compare(dialog.body.item !== null, data.shown)
        compare(dialog.body.visible, data.shown)
        if (!data.shown)
            return
        var part = dialog.body.item
        var b = block(dialog)
        compare(part.width, 315)
        compare(part.height, data.lines.length * 18 + 12)
        compare(b.y, 12)
        compare(b.width, 315)
        compare(b.height, data.lines.length * 18)
        compare(b.line_height, 18)
        compare(b.font_size, 14)
        compare(b.font_weight, 500)
        compare(b.horizontal_alignment, Text.AlignHCenter)
        verify(Qt.colorEqual(b.color, "#787B84"))
        verify(b.lines === dialog.body_lines, "the dialog's own list, not a copy")
        for (var i = 0; i < data.lines.length; ++i)
            compare(b.lines[i], data.lines[i])
    }

    Component {
        id: boundDialogComponent
        Item {
            id: dialog
            property int language: 0
            // as the log-out dialog binds it through the translation lookup
            property var body_lines: language === 1
                ? ["You will be logged out.", "Keep your account number:", "you need it to log in."]
                : ["Вы выйдете из аккаунта.", "Номер понадобится для входа."]
            property alias body: body
            ConfirmDialogBody { id: body; body_lines: dialog.body_lines }
        }
    }

    function test_language_switch_replaces_body_rows() {
        var dialog = createTemporaryObject(boundDialogComponent, testCase)
        var part = dialog.body.item
        compare(part.height, 2 * 18 + 12)
        dialog.language = 1
        compare(dialog.body.item, part, "the part stays; its rows change")
        compare(part.height, 3 * 18 + 12)
        compare(block(dialog).lines[0], "You will be logged out.")
        dialog.language = 0
        compare(part.height, 2 * 18 + 12)
    }

    function test_body_part_comes_and_goes_with_its_lines() {
        var dialog = createTemporaryObject(dialogComponent, testCase, { body_lines: [] })
        compare(dialog.body.item, null)
        dialog.body_lines = ["Одна строка"]
        verify(dialog.body.item !== null)
        compare(dialog.body.item.height, 30)
        dialog.body_lines = []
        compare(dialog.body.item, null)
    }
}
