import QtQuick
import Ravu.Globals
import RavuConnect

// The transient notice over the top of the content column. It fades in and
// moves down 10 px once, when it is made; later notices change it in place.
// It takes no pointer input: clicks reach what lies below.
Item {
    id: toast
    objectName: "Toast"

    property real reveal: 0

    x: 202
    y: 14 - 10 * (1 - reveal)
    width: 412
    height: 65
    opacity: reveal

    NumberAnimation {
        id: revealAnimation
        target: toast
        property: "reveal"
        from: 0
        to: 1
        duration: 180
        easing.type: Easing.Bezier
        easing.bezierCurve: [0, 0, 0.58, 1, 1, 1]
    }

    Component.onCompleted: revealAnimation.start()

    Rectangle {
        id: card
        anchors.fill: parent
        color: "#26272C"
        border.width: 3
        border.color: "#33363D"
        radius: 12

        Rectangle {
            x: 15
            y: 14
            width: 37
            height: 37
            color: "#1B1C1E"
            radius: 7

            Loader {
                active: !UiState.toast_long
                x: 6.5
                y: 9.5
                width: 24
                height: 18
                sourceComponent: CheckIcon { objectName: "ToastCheck"; color: "#FAED5D" }
            }

            Loader {
                active: UiState.toast_long
                x: 11
                y: 11
                width: 15
                height: 15
                sourceComponent: CrossIcon { objectName: "ToastCross"; color: "#FAED5D" }
            }
        }

        Text {
            objectName: "ToastText"
            x: 67
            width: 330
            height: 65
            text: UiState.toast_text
            // The text comes from the backend or from what the user typed.
            textFormat: Text.PlainText
            color: "#A6ACB3"
            font.pixelSize: 13
            verticalAlignment: Text.AlignVCenter
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.WordWrap
            Accessible.role: Accessible.StaticText
            Accessible.name: UiState.toast_text
        }
    }
}
