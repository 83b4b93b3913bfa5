import QtQuick
import RavuConnect

// One application of the picker: icon or letter, name over path, check box.
// A click anywhere on the row toggles it.
Item {
    id: root

    required property int index
    required property var item

    signal clicked()

    readonly property real text_width: width - 81
    readonly property real path_height: Math.max(Math.ceil(path.implicitHeight), 16.5)

    height: 21 + 1 + path_height + 12

    Item {
        y: 6
        width: 30
        height: root.height - 12

        Rectangle {
            objectName: "iconBox"
            y: (root.height - 12 - 30) / 2
            width: 30
            height: 30
            radius: 6
            color: "#4E5057"
            clip: false

            Loader {
                active: root.item.has_icon
                anchors.fill: parent
                sourceComponent: RoundImage {
                    objectName: "AppRowIcon"
                    width: 30
                    height: 30
                    radius: 6
                    fill_mode: RoundImage.Contain
                    image: root.item.icon
                    Accessible.role: Accessible.Graphic
                }
            }

            Loader {
                active: !root.item.has_icon
                anchors.fill: parent
                sourceComponent: Item {
                    Text {
                        objectName: "AppRowLetter"
                        width: Math.ceil(implicitWidth)
                        height: Math.ceil(implicitHeight)
                        x: (30 - width) / 2
                        y: (30 - height) / 2
                        text: root.item.letter
                        textFormat: Text.PlainText
                        color: "#FFFFFF"
                        font.pixelSize: 14
                        font.weight: 600
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }
        }
    }

    Item {
        x: 40
        y: 6
        width: root.text_width
        height: root.height - 12

        TextPair {
            objectName: "nameLine"
            y: 0
            width: root.text_width
            height: 21
            text: root.item.name
            color: "#FFFFFF"
            font_size: 14
            font_weight: 500
            overflow: TextPair.Elide
            Accessible.role: Accessible.StaticText
            Accessible.name: root.item.name
        }

        Text {
            id: path
            objectName: "pathLine"
            y: 22
            width: root.text_width
            height: root.path_height
            text: root.item.exe_path
            textFormat: Text.PlainText
            color: "#8B8B9E"
            font.pixelSize: 11
            wrapMode: Text.WrapAnywhere
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    Item {
        x: root.width - 31
        y: 6
        width: 22
        height: root.height - 12

        Rectangle {
            objectName: "checkBox"
            y: (root.height - 12 - 22) / 2
            width: 22
            height: 22
            radius: 5
            color: root.item.chosen ? "#FAED5D" : "#4E5057"

            Loader {
                active: root.item.chosen
                sourceComponent: CheckIcon {
                    objectName: "AppRowCheck"
                    x: 4.5
                    y: 6
                    width: 13
                    height: 10
                    color: "#232429"
                }
            }
        }
    }

    MouseArea {
        objectName: "rowArea"
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
