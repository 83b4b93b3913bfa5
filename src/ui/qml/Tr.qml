pragma Singleton
import QtQml
import Ravu.Globals.Text

// Text lookup for the forms. The revision argument makes every binding that
// calls these depend on the installed handler, so texts evaluated before the
// handlers existed are evaluated again.
QtObject {
    function tr(language, key) {
        return UiText.tr_text(language, key, UiText.tr_revision)
    }
    function tr_lines(language, key) {
        return UiText.tr_lines(language, key, UiText.tr_lines_revision)
    }
}
