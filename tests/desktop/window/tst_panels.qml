import QtQuick
import QtTest
import Ravu.Globals

WindowTestCase {
    name: "SignInPanels"

    function panel(mode) {
        var found = findAll("AuthPanel").filter(p => p.mode === mode)
        compare(found.length, 1, "one " + mode + " panel")
        return found[0]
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
        UiState.screen = data.screen
        compare(panel("login").visible, data.login)
        compare(panel("signup").visible, data.signup)
    }

    function test_panels_give_their_keys() {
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
        compare(fixture.calls(), [])
    }

    // The logic decides where sign-up's back leads.
    function test_signup_back_asks_the_logic() {
        UiState.screen = "signup"
        panel("signup").back()
        compare(fixture.calls(), ["show_screen(signup-cancel)"])
        compare(UiState.screen, "signup")
    }

    function test_submit_asks_the_logic() {
        panel("login").submit()
        panel("signup").submit()
        compare(fixture.calls(), ["login()", "register_with_invite()"])
    }
}
