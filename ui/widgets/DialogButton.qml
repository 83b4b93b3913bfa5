import QtQuick

// The shape shared by the two dialog buttons; each sets its own colours.
// Pressed wins over hover.
Item {
    id: root

    property string text
    property color normal_color
    property color hover_color
    property color pressed_color
    property color text_color

    signal clicked()

    height: 44

    PixelBox {
        width: root.width
        height: 44
        radius: 14
        color: touch.pressed ? root.pressed_color
                             : touch.containsMouse ? root.hover_color : root.normal_color
    }

    FittedLabel {
        x: (root.width - width) / 2
        y: (44 - height) / 2
        text: root.text
        color: root.text_color
        font.pixelSize: 14
        font.weight: 500
    }

    MouseArea {
        id: touch
        width: root.width
        height: 44
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
