import QtQuick
import Ravu.Globals
import RavuConnect

// Announces a newer release at the window's right edge; a click anywhere on
// it opens the install dialog. Its width follows the translated label.
Item {
    id: banner
    objectName: "UpdateBanner"

    x: 646 - width
    y: 68
    width: label.implicitWidth + 64
    height: 52

    // Rounded on the left only: the right corners run 6 px past the window's
    // edge, where nothing is drawn.
    Rectangle {
        width: banner.width + 6
        height: banner.height
        color: "#1F2025"
        radius: 6
    }

    Rectangle {
        x: 16
        y: 15
        width: 22
        height: 22
        radius: 11
        color: Qt.rgba(0xFA / 255, 0xED / 255, 0x5C / 255, 0.15)

        ArrowUpIcon {
            x: 6
            y: 5.5
            width: 10
            height: 11
            color: "#FAED5C"
        }
    }

    TextPair {
        id: label
        objectName: "UpdateBannerLabel"
        x: 48
        y: (banner.height - height) / 2
        width: implicitWidth
        text: Tr.tr(UiText.language, "update_available")
        color: "#BFC7CF"
        font_size: 14
        font_weight: 500
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: UiState.update_install_open = true
    }
}
