import QtQuick
import Ravu.Globals
import RavuConnect

// The language sheet: Russian and English, each under its own name, with a
// check mark on the current one. A row hands its index to the logic first
// and then closes the sheet. The sheet rises from below when made.
Item {
    id: root
    objectName: "LanguageDialog"

    property real slide_offset: 248

    width: 646
    height: 844

    function choose(index) {
        UiState.set_language(index)
        UiState.language_open = false
    }

    // Rises once, from just below the area to rest on its bottom edge.
    NumberAnimation on slide_offset {
        running: true
        from: 248
        to: 0
        duration: 180
        easing.type: Easing.Bezier
        easing.bezierCurve: [0, 0, 0.58, 1, 1, 1]
    }

    // Nothing is dimmed: the backdrop only catches clicks outside the sheet.
    MouseArea {
        objectName: "backdropArea"
        width: 646
        height: 844
        hoverEnabled: true
        onClicked: UiState.language_open = false
        onWheel: function (wheel) { wheel.accepted = true }
    }

    Item {
        id: sheet
        objectName: "sheet"
        x: 181
        y: root.height - 248 + root.slide_offset
        width: 453
        height: 248

        // Rounded top corners, square bottom ones.
        Rectangle {
            width: 453
            height: 248
            radius: 20
            color: "#232429"
        }
        Rectangle {
            y: 124
            width: 453
            height: 124
            color: "#232429"
        }
        MouseArea {
            width: 453
            height: 248
            hoverEnabled: true
            onWheel: function (wheel) { wheel.accepted = true }
        }
        Rectangle {
            objectName: "grabHandle"
            x: 207.5
            y: 16
            width: 38
            height: 4
            radius: 2
            color: "#4E4E4E"
        }

        LanguageOption {
            objectName: "russianRow"
            x: 17
            y: 42
            caption: Tr.tr(UiText.language, "lang_russian")
            current: UiText.language === 0
            onActivated: root.choose(0)
        }
        LanguageOption {
            objectName: "englishRow"
            x: 17
            y: 116
            caption: Tr.tr(UiText.language, "lang_english")
            current: UiText.language === 1
            onActivated: root.choose(1)
        }

        Rectangle {
            objectName: "cancelButton"
            x: 19
            y: 183
            width: 415
            height: 52
            radius: 14
            color: cancelArea.containsMouse ? "#45443A" : "#39382E"

            FittedLabel {
                objectName: "cancelLabel"
                x: (415 - width) / 2
                y: (52 - height) / 2
                text: Tr.tr(UiText.language, "cancel")
                color: "#FAED5D"
                font.pixelSize: 15
                font.weight: 600
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            MouseArea {
                id: cancelArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: UiState.language_open = false
            }
        }
    }
}
