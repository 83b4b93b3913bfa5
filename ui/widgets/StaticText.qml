import QtQuick

// A text that a screen reader finds: the text role, named by what it shows.
// Every text the forms expose is one of these.
Text {
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
