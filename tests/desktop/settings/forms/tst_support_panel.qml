import QtQuick
import QtTest
import Ravu.Globals
import RavuConnect
import "Find.js" as Find

TestCase {
    id: testCase
    name: "SupportPanel"
    width: 646
    height: 844
    visible: true
    when: windowShown

    Component { id: panelComponent; SupportPanel {} }
    Component { id: deleteComponent; DeleteAccountDialog {} }

    function init() {
        Recorder.reset()
        mouseMove(testCase, 5, 5)
    }

    function open() {
        UiState.support_open = true
        return createTemporaryObject(panelComponent, testCase)
    }

    function item(root, name) {
        var found = Find.find(root, name)
        verify(found, name)
        return found
    }

    function clickRow(panel, name) {
        var row = item(panel, name)
        mouseClick(row, 100, 26)
    }

    function test_card_geometry() {
        for (var language = 0; language < 2; ++language) {
            Recorder.set_language(language)
            var panel = open()
            var card = item(panel, "card")
            compare(card.height, 464)
            compare(card.y, 190)
            compare(card.x, 144)
            waitForRendering(panel)
            grabImage(panel).save(artefactDir + "/support-panel-" + (language ? "en" : "ru") + ".png")
            panel.destroy()
        }
    }

    // The title's lines, the three row labels and the cancel label; the
    // badge, the icons, the chevrons, the backdrop and the card expose
    // nothing.
    function test_screen_reader_data() { return [{ tag: "ru", language: 0 }, { tag: "en", language: 1 }] }
    function test_screen_reader(data) {
        Recorder.set_language(data.language)
        var panel = open()
        var texts = Tr.tr_lines(data.language, "support_title")
                .concat([BuildLinks.support_messenger_handle, BuildLinks.support_mail,
                         Tr.tr(data.language, "delete_account"), Tr.tr(data.language, "cancel")])
        compare(texts.length, 6)
        compare(accessibleTree.nodes(panel), texts.map(text => ["StaticText", text]))
    }

    // The badge holds the filled headset, not the settings page's outline:
    // the bottom of its left ear piece is solid, where the outline has no ink.
    function test_badge_headset_is_filled() {
        var panel = open()
        var icon = item(panel, "headsetIcon")
        verify(Qt.colorEqual(icon.fill, "#FAED5D"))
        compare(icon.stroke_width, 0)
        waitForRendering(panel)
        var image = grabImage(panel)
        var ear = icon.mapToItem(panel, 1.7, 21.1)
        verify(Qt.colorEqual(image.pixel(Math.floor(ear.x), Math.floor(ear.y)), "#FAED5D"),
               "ear piece: " + image.pixel(Math.floor(ear.x), Math.floor(ear.y)))
        var band = icon.mapToItem(panel, 9.75, 0.8)
        verify(Qt.colorEqual(image.pixel(Math.floor(band.x), Math.floor(band.y)), "#FAED5D"), "band")
        var middle = icon.mapToItem(panel, 9.75, 12)
        verify(Qt.colorEqual(image.pixel(Math.floor(middle.x), Math.floor(middle.y)), "#27292D"), "inside the band")
    }

    function test_rows_lower_the_flag_first_data() {
        return [
            { tag: "messenger", row: "messengerRow", args: [BuildLinks.support_messenger_url] },
            { tag: "mail", row: "mailRow", args: ["mailto:" + BuildLinks.support_mail] },
        ]
    }

    function test_rows_lower_the_flag_first(data) {
        var panel = open()
        clickRow(panel, data.row)
        compare(Recorder.records.length, 1)
        compare(Recorder.records[0].name, "open_link")
        compare(Recorder.records[0].args, data.args)
        compare(Recorder.records[0].flags.support_open, false)
        compare(UiState.support_open, false)
    }

    function test_delete_row_swaps_panel_for_confirmation() {
        var panel = open()
        var changes = []
        var watch = function () { changes.push([UiState.support_open, UiState.delete_account_open]) }
        UiState.support_openChanged.connect(watch)
        UiState.delete_account_openChanged.connect(watch)
        clickRow(panel, "deleteRow")
        UiState.support_openChanged.disconnect(watch)
        UiState.delete_account_openChanged.disconnect(watch)
        compare(UiState.support_open, false)
        compare(UiState.delete_account_open, true)
        // Never both up, never a moment with neither raised again.
        compare(changes, [[false, false], [false, true]])
        compare(Recorder.records.length, 0)
        // Cancelling the confirmation does not bring the panel back.
        var dialog = createTemporaryObject(deleteComponent, testCase)
        mouseClick(testCase, 30, 30)
        compare(UiState.delete_account_open, false)
        compare(UiState.support_open, false)
    }

    function test_backdrop_cancel_and_card() {
        var panel = open()
        var card = item(panel, "card")
        mouseClick(card, 179, 100)
        compare(UiState.support_open, true)
        mouseClick(testCase, 30, 30)
        compare(UiState.support_open, false)
        UiState.support_open = true
        var cancel = item(panel, "cancelButton")
        mouseClick(cancel, 150, 22)
        compare(UiState.support_open, false)
        compare(Recorder.records.length, 0)
    }

    function test_pressed_row_wins_over_hover() {
        var panel = open()
        var row = item(panel, "mailRow")
        compare(row.color, Qt.color("#232429"))
        mouseMove(row, 100, 26)
        compare(row.color, Qt.color("#27292D"))
        mousePress(row, 100, 26)
        compare(row.color, Qt.color("#3D4046"))
        mouseRelease(row, 100, 80)
    }

    function test_long_label_elided() {
        var panel = open()
        var label = item(item(panel, "mailRow"), "label")
        compare(label.width, 219.2)
        compare(label.elide, Text.ElideRight)
        compare(label.textFormat, Text.PlainText)
        item(panel, "mailRow").text = "a-very-long-support-address-for-testing@ravu-connect.invalid"
        verify(label.truncated)
    }

    function test_title_of_other_line_count_stays_centred_data() {
        return [
            { tag: "one line", lines: ["Поддержка"], height: 441 },
            { tag: "three lines", lines: ["Поддержка", "поможет вам", "с любыми вопросами"], height: 487 },
        ]
    }

    function test_title_of_other_line_count_stays_centred(data) {
        Recorder.replace_lines("support_title", data.lines)
        var panel = open()
        var card = item(panel, "card")
        compare(item(panel, "title").count, data.lines.length)
        compare(card.height, data.height)
        compare(card.y, (844 - data.height) / 2)
        // The rows and the cancel button follow the title.
        var cancel = item(panel, "cancelButton")
        compare(card.height - cancel.mapToItem(card, 0, 44).y, 32)
    }
}
