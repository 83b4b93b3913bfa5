import QtQuick

// One row of a TextLines block: its entry, centred vertically in the row; a
// screen reader finds each row's text.
Item {
    id: root

    required property string line
    required property int index
    property color color: "#D9DCE3"
    property real font_size: 14
    property int font_weight: 400
    property int horizontal_alignment: Text.AlignLeft

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight

    StaticText {
        id: label
        width: root.width
        height: implicitHeight
        y: (root.height - height) / 2
        text: root.line
        textFormat: Text.PlainText
        color: root.color
        font.pixelSize: root.font_size
        font.weight: root.font_weight
        horizontalAlignment: root.horizontal_alignment
        verticalAlignment: Text.AlignVCenter
    }
}
