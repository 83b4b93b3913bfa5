import QtQuick
import QtQuick.Layouts
import "geometry.js" as Geometry

// One-line label in a box of fixed height, the text centred vertically.
Item {
    id: root

    enum Overflow { Clip, Elide }

    property string text
    property color color: "#D9DCE3"
    property real font_size: 14
    property int font_weight: 400
    property int horizontal_alignment: Text.AlignLeft
    property int overflow: TextPair.Clip
    // On: a screen reader finds the text. Off by default, for the screens
    // that expose the pair as a whole.
    property bool exposed: false

    // The label is laid out at a whole size and drawn scaled by this.
    readonly property real text_scale: Geometry.font_scale(font_size)

    height: 21
    implicitWidth: Math.ceil(label.implicitWidth * text_scale)
    implicitHeight: Math.ceil(label.implicitHeight * text_scale)

    Layout.minimumWidth: overflow === TextPair.Elide
                         ? Math.ceil(Geometry.smaller(label.implicitWidth, ellipsis.advanceWidth) * text_scale)
                         : implicitWidth
    Layout.maximumWidth: Infinity
    Layout.minimumHeight: height
    Layout.maximumHeight: height
    Layout.fillWidth: false
    Layout.fillHeight: false

    StaticText {
        id: label
        Accessible.ignored: !root.exposed
        width: root.width / root.text_scale
        height: root.height / root.text_scale
        transform: Scale { xScale: root.text_scale; yScale: root.text_scale }
        text: root.text
        // Labels show backend data and user input: never guess rich text.
        textFormat: Text.PlainText
        color: root.color
        font.pixelSize: Geometry.font_pixels(root.font_size)
        font.weight: root.font_weight
        font.italic: false
        font.letterSpacing: 0
        style: Text.Normal
        horizontalAlignment: root.horizontal_alignment
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.NoWrap
        elide: root.overflow === TextPair.Elide ? Text.ElideRight : Text.ElideNone
        clip: root.overflow === TextPair.Clip
    }

    TextMetrics {
        id: ellipsis
        font: label.font
        text: "\u2026"
    }
}
