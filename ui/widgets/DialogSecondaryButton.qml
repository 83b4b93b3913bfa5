import QtQuick

// The other choice of a dialog: dark.
DialogButton {
    normal_color: "#252627"
    hover_color: "#33352F"
    pressed_color: "#1B1C1A"
    text_color: "#FAED5D"
}
