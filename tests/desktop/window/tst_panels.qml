import QtQuick
import QtTest
import Ravu.Globals
import RavuConnect

WindowTestCase {
    id: panelsCase
    name: "SignInPanels"

    Component { id: ownWindowComponent; MainWindow {} }

    function panels(mode) {
        return findAll("AuthPanel").filter(p => p.mode === mode)
    }

    function panel(mode) {
        var found = panels(mode)
        compare(found.length, 1, "one " + mode + " panel")
        return found[0]
    }

    // Each panel is made when its screen is first shown; this shows both.
    function makeBoth() {
        UiState.screen = "signup"
        UiState.screen = "login"
        UiState.screen = "welcome"
    }

    function test_panels_are_made_when_first_shown() {
        compare(findAll("AuthPanel").length, 0)
        compare(window.account_number_input, "")
        compare(window.invite_code_input, "")
        UiState.screen = "workspace"
        UiState.screen = "billing"
        compare(findAll("AuthPanel").length, 0)

        UiState.screen = "login"
        verify(panel("login").visible)
        compare(panels("signup").length, 0)
        compare(window.invite_code_input, "")
        UiState.screen = "welcome"
        compare(panels("login").length, 1, "kept when hidden")
        verify(!panel("login").visible)

        UiState.screen = "signup"
        verify(panel("signup").visible)
        verify(!panel("login").visible)
    }

    // What was typed stays in the same panel across a round through the
    // welcome screen.
    function test_typed_text_stays_across_screens() {
        UiState.screen = "login"
        var login = panel("login")
        var field = descendants(login).filter(o => o.objectName === "AuthField")[0]
        mouseClick(field)
        verify(field.activeFocus)
        keyClick("4")
        keyClick("2")
        compare(window.account_number_input, "42")
        UiState.screen = "welcome"
        compare(existingBranches(), ["WelcomeScreen"])
        UiState.screen = "login"
        verify(panel("login") === login)
        compare(login.form.input_text, "42")
        compare(window.account_number_input, "42")
    }

    // A window opened on the login screen has the panel before its first
    // frame, and nothing of the other.
    function test_starting_on_login_shows_the_panel_at_once() {
        window.visible = false
        UiState.screen = "login"
        var own = createTemporaryObject(ownWindowComponent, panelsCase)
        verify(own)
        var made = descendants(own.contentItem).filter(o => o.objectName === "AuthPanel")
        compare(made.map(p => [p.mode, p.visible]), [["login", true]])
        compare(descendants(own.contentItem).filter(o => o.objectName === "WelcomeScreen").length, 0)
        own.visible = true
        waitForRendering(own.contentItem)
        var image = grabImage(own.contentItem)
        var button = descendants(made[0]).filter(o => o.objectName === "AuthSubmit")[0]
        var at = button.mapToItem(own.contentItem, 30, 28)
        expectPixel(image, at.x, at.y, "#FAED5D", "submit button")
        own.visible = false
    }

    function test_only_the_exact_screen_shows_its_panel_data() {
        return [
            { tag: "login", screen: "login", login: true, signup: false },
            { tag: "signup", screen: "signup", login: false, signup: true },
            { tag: "welcome", screen: "welcome", login: false, signup: false },
            { tag: "empty", screen: "", login: false, signup: false },
            { tag: "upper case", screen: "LOGIN", login: false, signup: false },
            { tag: "workspace", screen: "workspace", login: false, signup: false },
        ]
    }

    function test_only_the_exact_screen_shows_its_panel(data) {
        makeBoth()
        UiState.screen = data.screen
        compare(panel("login").visible, data.login)
        compare(panel("signup").visible, data.signup)
    }

    function test_panels_give_their_keys() {
        makeBoth()
        var login = panel("login")
        compare([login.title_key, login.subtitle_key, login.submit_key, login.placeholder_key],
                ["login_title", "login_subtitle", "login_submit", "account_id_ph"])
        var signup = panel("signup")
        compare([signup.title_key, signup.subtitle_key, signup.submit_key, signup.placeholder_key],
                ["signup_title", "signup_subtitle", "signup_submit", "invite_code_ph"])
        compare([login.x, login.y, login.width, login.height], [0, 0, 412, 844])
        compare([signup.x, signup.y, signup.width, signup.height], [0, 0, 412, 844])
    }

    // Hiding a panel keeps it and what was typed into it.
    function test_panel_survives_hide_and_show() {
        makeBoth()
        UiState.screen = "login"
        var login = panel("login")
        var signup = panel("signup")
        login.form.input_text = "1234 5678 9012 3456"
        signup.form.input_text = "INVITE"
        compare(window.account_number_input, "1234 5678 9012 3456")
        compare(window.invite_code_input, "INVITE")
        UiState.screen = "welcome"
        UiState.screen = "signup"
        UiState.screen = "workspace"
        UiState.screen = "login"
        wait(0)
        verify(panel("login") === login)
        verify(panel("signup") === signup)
        compare(login.form.input_text, "1234 5678 9012 3456")
        compare(window.account_number_input, "1234 5678 9012 3456")
        compare(window.invite_code_input, "INVITE")
    }

    function test_login_back_writes_welcome_without_a_callback() {
        UiState.screen = "login"
        panel("login").back()
        compare(UiState.screen, "welcome")
        compare(recorder.calls(), [])
    }

    // The logic decides where sign-up's back leads.
    function test_signup_back_asks_the_logic() {
        UiState.screen = "signup"
        panel("signup").back()
        compare(recorder.calls(), ["show_screen(signup-cancel)"])
        compare(UiState.screen, "signup")
    }

    function test_submit_asks_the_logic() {
        makeBoth()
        panel("login").submit()
        panel("signup").submit()
        compare(recorder.calls(), ["login()", "register_with_invite()"])
    }
}
