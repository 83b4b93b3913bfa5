import QtQuick
import QtQuick.Layouts
import RavuConnect

// One payment-country card: icon, name and chevron; the accent border marks
// the selected one.
Rectangle {
    id: card

    property string text
    property bool selected: false
    default property alias icon: iconSlot.data

    signal clicked()

    height: 60
    radius: 11
    border.width: 2
    border.color: selected ? "#FAED5D" : "#33363D"
    color: touch.pressed ? "#4A4D54" : touch.containsMouse ? "#3D4046" : "#232429"

    RowLayout {
        x: 20
        width: card.width - 40
        height: 60
        spacing: 11

        Item {
            id: iconSlot
            Layout.preferredWidth: 26
            Layout.fillHeight: true
        }
        TextPair {
            Layout.fillWidth: true
            height: 60
            text: card.text
            exposed: true
            font_size: 14
            color: "#B9C2CB"
        }
        Item {
            Layout.preferredWidth: 8
            Layout.fillHeight: true
            ChevronRightIcon { y: 23; width: 8; height: 14; color: "#FAED5D" }
        }
    }

    MouseArea {
        id: touch
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: card.clicked()
    }
}
