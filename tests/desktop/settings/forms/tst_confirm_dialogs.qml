import QtQuick
import QtTest
import Ravu.Globals
import RavuConnect

// The confirmation frame and its three instances of the settings: card
// geometry, the order of flag and logic, backdrop and card clicks, language
// switches in place, and a screenshot of each dialog in each language.
TestCase {
    id: testCase
    name: "ConfirmDialogs"
    width: 646
    height: 844
    visible: true
    when: windowShown

    Component { id: logoutComponent; LogoutConfirmDialog {} }
    Component { id: deleteComponent; DeleteAccountDialog {} }
    Component { id: updateComponent; UpdateInstallDialog {} }
    Component {
        id: bareComponent
        ConfirmDialog {
            title: "Заголовок"
            confirm_text: "Да"
            cancel_text: "Отмена"
        }
    }

    // What lies under a dialog: it must see no hover and no wheel.
    Component {
        id: pageComponent
        Item {
            width: 646
            height: 844
            property int wheels: 0
            property alias hovered: under.containsMouse
            MouseArea {
                id: under
                anchors.fill: parent
                hoverEnabled: true
                onWheel: function (wheel) { parent.wheels += 1 }
            }
        }
    }

    readonly property var dialogs: ({
        logout: { component: logoutComponent, flag: "logout_confirm_open", logic: "logout",
                  height: 345, y: 249.5, lines: 2, name: "logout" },
        delete_account: { component: deleteComponent, flag: "delete_account_open", logic: "delete_account",
                          height: 327, y: 258.5, lines: 1, name: "delete-account" },
        update: { component: updateComponent, flag: "update_install_open", logic: "install_update",
                  height: 345, y: 249.5, lines: 2, name: "update-install" },
    })

    function init() {
        Recorder.reset()
        mouseMove(testCase, 5, 5)
    }

    function open(kind) {
        var d = dialogs[kind]
        UiState[d.flag] = true
        return createTemporaryObject(d.component, testCase)
    }

    function find(item, name) {
        if (item.objectName === name)
            return item
        for (var i = 0; i < item.children.length; ++i) {
            var found = find(item.children[i], name)
            if (found)
                return found
        }
        return null
    }

    function centreOf(dialog, name) {
        var item = find(dialog, name)
        verify(item, name)
        return item.mapToItem(testCase, item.width / 2, item.height / 2)
    }

    function test_card_geometry_data() {
        return [
            { tag: "no body", kind: "", height: 297, y: 273.5 },
            { tag: "log-out", kind: "logout", height: 345, y: 249.5 },
            { tag: "delete account", kind: "delete_account", height: 327, y: 258.5 },
            { tag: "update", kind: "update", height: 345, y: 249.5 },
        ]
    }

    function test_card_geometry(data) {
        for (var language = 0; language < 2; ++language) {
            Recorder.set_language(language)
            var dialog = data.kind === "" ? createTemporaryObject(bareComponent, testCase) : open(data.kind)
            var card = find(dialog, "card")
            compare(card.height, data.height, "card height, language " + language)
            compare(card.y, data.y, "card y")
            compare(card.x, 144)
            compare(card.width, 358)
            // The confirm button sits 22 below the last row: title or body.
            var confirm = find(dialog, "confirmButton")
            var cancel = find(dialog, "cancelButton")
            var last = data.kind === "" ? find(dialog, "titleRow") : find(dialog, "body")
            var lastBottom = last.mapToItem(card, 0, data.kind === "" ? 23 : last.item.height).y
            compare(confirm.mapToItem(card, 0, 0).y - lastBottom, 22)
            compare(cancel.mapToItem(card, 0, 0).y - confirm.mapToItem(card, 0, 0).y, 54)
            compare(card.height - cancel.mapToItem(card, 0, 44).y, 32)
            if (data.kind !== "")
                compare(dialog.body_lines.length, dialogs[data.kind].lines)
            dialog.destroy()
        }
    }

    // A screen reader finds the title, the body's lines and the two button
    // labels; the badge, its icon, the backdrop and the card expose nothing.
    function test_screen_reader_data() {
        return [
            { tag: "no body", kind: "", texts: ["Заголовок", "Да", "Отмена"] },
            { tag: "logout", kind: "logout",
              texts: ["Are you sure you want to exit?", "Save your account number", "before logging out", "Yes", "Cancel"] },
            { tag: "delete account", kind: "delete_account",
              texts: ["Delete this account?", "The data will be erased permanently", "Delete account", "Cancel"] },
            { tag: "update", kind: "update",
              texts: ["Update the app?", "The app will close", "and start the installer", "Yes", "No"] },
        ]
    }

    function test_screen_reader(data) {
        Recorder.set_language(1)
        var dialog = data.kind === "" ? createTemporaryObject(bareComponent, testCase) : open(data.kind)
        compare(accessibleTree.nodes(dialog), data.texts.map(text => ["StaticText", text]))
    }

    function test_confirm_lowers_the_flag_before_the_logic_data() {
        return [ { tag: "logout", kind: "logout" }, { tag: "delete account", kind: "delete_account" },
                 { tag: "update", kind: "update" } ]
    }

    function test_confirm_lowers_the_flag_before_the_logic(data) {
        var d = dialogs[data.kind]
        var dialog = open(data.kind)
        var at = centreOf(dialog, "confirmButton")
        mouseClick(testCase, at.x, at.y)
        compare(Recorder.records.length, 1)
        compare(Recorder.records[0].name, d.logic)
        compare(Recorder.records[0].flags[d.flag], false, "flag inside the handler")
        compare(UiState[d.flag], false)
    }

    function test_cancel_and_backdrop_call_no_logic_data() {
        return [
            { tag: "logout, cancel", kind: "logout", where: "cancel" },
            { tag: "logout, backdrop", kind: "logout", where: "backdrop" },
            { tag: "delete, cancel", kind: "delete_account", where: "cancel" },
            { tag: "delete, backdrop", kind: "delete_account", where: "backdrop" },
            { tag: "update, no", kind: "update", where: "cancel" },
            { tag: "update, backdrop", kind: "update", where: "backdrop" },
        ]
    }

    function test_cancel_and_backdrop_call_no_logic(data) {
        var d = dialogs[data.kind]
        var dialog = open(data.kind)
        if (data.where === "cancel") {
            var at = centreOf(dialog, "cancelButton")
            mouseClick(testCase, at.x, at.y)
        } else {
            mouseClick(testCase, 40, 40)
        }
        compare(UiState[d.flag], false)
        compare(Recorder.records.length, 0)
    }

    function test_card_click_outside_buttons_does_nothing() {
        var dialog = open("logout")
        var card = find(dialog, "card")
        // On the title, on the badge, and in the card's bottom margin.
        mouseClick(card, 179, 34 + 88 + 10)
        mouseClick(card, 179, 60)
        mouseClick(card, 179, card.height - 10)
        compare(UiState.logout_confirm_open, true)
        compare(Recorder.records.length, 0)
    }

    function test_backdrop_takes_hover_and_wheel() {
        var page = createTemporaryObject(pageComponent, testCase)
        var dialog = open("logout")
        mouseMove(testCase, 30, 30)
        mouseWheel(testCase, 30, 30, 0, -120)
        mouseMove(testCase, 200, 400)
        mouseWheel(testCase, 200, 400, 0, -120)
        compare(page.hovered, false)
        compare(page.wheels, 0)
    }

    function test_escape_does_nothing_in_the_frame() {
        var dialog = open("update")
        keyClick(Qt.Key_Escape)
        compare(UiState.update_install_open, true)
        // The banner goes away behind it: the dialog stays.
        Recorder.set_update_available(true)
        Recorder.set_update_available(false)
        compare(UiState.update_install_open, true)
        compare(Recorder.records.length, 0)
    }

    function test_language_switch_retranslates_in_place_data() {
        return [
            { tag: "logout", kind: "logout", ru: "Вы уверены, что хотите выйти?", en: "Are you sure you want to exit?",
              en_body: ["Save your account number", "before logging out"], en_confirm: "Yes", en_cancel: "Cancel" },
            { tag: "delete account", kind: "delete_account", ru: "Удалить аккаунт?", en: "Delete this account?",
              en_body: ["The data will be erased permanently"], en_confirm: "Delete account", en_cancel: "Cancel" },
            { tag: "update", kind: "update", ru: "Обновить приложение?", en: "Update the app?",
              en_body: ["The app will close", "and start the installer"], en_confirm: "Yes", en_cancel: "No" },
        ]
    }

    function test_language_switch_retranslates_in_place(data) {
        var dialog = open(data.kind)
        var card = find(dialog, "card")
        var height = card.height
        compare(dialog.title, data.ru)
        grabImage(dialog).save(artefactDir + "/dialog-" + dialogs[data.kind].name + "-ru.png")
        Recorder.set_language(1)
        compare(dialog.title, data.en)
        compare(find(dialog, "titleRow").text, data.en)
        compare(dialog.body_lines, data.en_body)
        compare(find(dialog, "confirmButton").text, data.en_confirm)
        compare(find(dialog, "cancelButton").text, data.en_cancel)
        compare(card.height, height)
        compare(UiState[dialogs[data.kind].flag], true)
        waitForRendering(dialog)
        grabImage(dialog).save(artefactDir + "/dialog-" + dialogs[data.kind].name + "-en.png")
    }
}
