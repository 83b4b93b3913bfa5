import QtQuick
import Ravu.Globals
import RavuConnect

// "Cancel" at its natural size; accent, a shade darker under the pointer.
Item {
    id: root
    objectName: "CancelLink"

    signal clicked()

    width: label.width
    height: label.height

    FittedLabel {
        id: label
        text: Tr.tr(UiText.language, "cancel")
        color: touch.containsMouse ? "#D9CD4D" : "#FAED5D"
        font.pixelSize: 15
    }

    MouseArea {
        id: touch
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
