import QtQuick

// The confirming choice of a dialog: yellow.
DialogButton {
    normal_color: "#FAED5D"
    hover_color: "#D9CD4D"
    pressed_color: "#C9BF45"
    text_color: "#141517"
}
