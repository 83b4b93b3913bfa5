import QtQuick

// A one-line label exactly as large as its text, each measured extent rounded
// up to a whole logical pixel (its minimum and preferred sizes are the same
// measurement, so the larger of the two is that value). A screen reader
// finds it.
StaticText {
    textFormat: Text.PlainText
    wrapMode: Text.NoWrap
    width: Math.ceil(implicitWidth)
    height: Math.ceil(implicitHeight)
}
