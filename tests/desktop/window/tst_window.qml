import QtQuick
import QtTest
import Ravu.Globals

WindowTestCase {
    name: "Window"

    function test_fixed_frameless_window() {
        compare(window.width, 646)
        compare(window.height, 889)
        compare(window.minimumWidth, 646)
        compare(window.maximumWidth, 646)
        compare(window.minimumHeight, 889)
        compare(window.maximumHeight, 889)
        verify(window.flags & Qt.FramelessWindowHint)
        compare(window.title, "Ravu Connect")
    }

    function test_colours() {
        var image = grab()
        expectPixel(image, 185, 500, "#1B1C21", "background")
        expectPixel(image, 300, 20, "#1F2025", "title bar")
        expectPixel(image, 100, 150, "#1F2025", "navigation interior")
        expectPixel(image, 33, 400, "#232429", "navigation border")
    }

    function test_welcome_screen_first() {
        compare(existingBranches(), ["WelcomeScreen"])
    }

    // The navigation's home label and the shown screen's texts; the hidden
    // sign-in panels are not read.
    function test_screen_reader_reads_the_shown_screen() {
        var read = texts => texts.map(text => ["StaticText", text])
        var welcome = read(["Главная", "Добро пожаловать", "в Ravu", "Лучшие скорости, низкие задержки, низкие цены",
                            "Я новый пользователь", "Ввести 16-значный номер"])
        compare(accessibleTree.nodes(window.contentItem), welcome)
        UiState.screen = "login"
        compare(accessibleTree.nodes(window.contentItem),
                read(["Главная", "Отмена", "Введите ваш номер", "Номер можно получить только после регистрации"])
                .concat([["EditableText", ""]], read(["Номер аккаунта", "Войти"])))
        // Once made, a hidden panel is still not read.
        UiState.screen = "welcome"
        compare(accessibleTree.nodes(window.contentItem), welcome)
    }
}
