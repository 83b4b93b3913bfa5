import QtQuick
import RavuConnect

// The wide button of the onboarding screens: 56 high, radius 16, a label at
// its natural size in the middle. Primary: the accent under a dark label;
// secondary: the accent at a low alpha under an accent label. Pressed goes
// before hovered. A spinner 40 from the right edge shows while `busy`.
Item {
    id: root

    property string text
    property bool primary: true
    property bool busy: false
    // Off: default cursor and clicks ignored.
    property bool clickable: true
    // Off: the rest fill whatever the pointer does.
    property bool shaded: true

    signal clicked()

    readonly property alias hovered: touch.containsMouse
    readonly property alias pressed: touch.pressed

    height: 56

    PixelBox {
        objectName: "OnboardingButtonFill"
        width: root.width
        height: 56
        radius: 16
        color: {
            const live = root.shaded
            if (root.primary)
                return live && touch.pressed ? "#C9BF45" : live && touch.containsMouse ? "#D9CD4D" : "#FAED5D"
            const alpha = live && touch.pressed ? 0.31 : live && touch.containsMouse ? 0.25 : 0.18
            return Qt.rgba(0xFA / 255, 0xED / 255, 0x5D / 255, alpha)
        }
    }

    FittedLabel {
        objectName: "OnboardingButtonLabel"
        x: (root.width - width) / 2
        y: (56 - height) / 2
        text: root.text
        color: root.primary ? "#141517" : "#FAED5D"
        font.pixelSize: 16
        font.weight: 400
    }

    Loader {
        active: root.busy
        x: root.width - 40
        y: 18
        width: 20
        height: 20
        sourceComponent: Spinner { objectName: "AuthPanelSpinner"; width: 20; height: 20; color: "#141517" }
    }

    MouseArea {
        id: touch
        width: root.width
        height: 56
        hoverEnabled: true
        cursorShape: root.clickable ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: if (root.clickable) root.clicked()
    }
}
