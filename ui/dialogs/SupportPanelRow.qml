import QtQuick
import QtQuick.Shapes
import RavuConnect

// One choice of the support panel: icon, one-line label and chevron in the
// row's colour. Pressed wins over hover.
PixelBox {
    id: root

    property string text
    property color tint: "#FAED5D"
    // The icon goes into the 32 x 52 holder; it places itself there.
    default property alias icon: holder.data

    signal clicked()

    width: 315
    height: 52
    radius: 9
    border_width: 1
    border_color: "#33363D"
    color: touch.pressed ? "#3D4046" : touch.containsMouse ? "#27292D" : "#232429"

    Item {
        id: holder
        x: 15
        width: 32
        height: 52
    }
    StaticText {
        objectName: "label"
        x: 51
        width: 219.2
        height: 52
        text: root.text
        textFormat: Text.PlainText
        verticalAlignment: Text.AlignVCenter
        horizontalAlignment: Text.AlignLeft
        wrapMode: Text.NoWrap
        elide: Text.ElideRight
        color: root.tint
        font.pixelSize: 14
        font.weight: 500
    }
    ChevronRightIcon {
        x: 286.2
        y: 19.15
        width: 7.8
        height: 13.7
        color: root.tint
        line_cap: ShapePath.FlatCap
    }
    MouseArea {
        id: touch
        objectName: "touch"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
