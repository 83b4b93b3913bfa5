import QtQuick

// The flag letters (or emoji) of a region without a flag picture.
Text {
    x: 0
    y: 0
    width: 39
    height: 39
    textFormat: Text.PlainText
    color: "#FFFFFF"
    font.pixelSize: 18
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    wrapMode: Text.NoWrap
    clip: true
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
