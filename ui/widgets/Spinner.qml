import QtQuick
import QtQuick.Shapes

// Busy indicator: a three-quarter arc turning clockwise once per 800 ms about
// the centre of its box, from 0 again each time it is created.
Item {
    id: root

    property color color: "#FAED5D"
    property real angle

    implicitWidth: 32
    implicitHeight: width

    NumberAnimation on angle {
        from: 0
        to: 360
        duration: 800
        easing.type: Easing.Linear
        loops: Animation.Infinite
        running: true
    }

    Item {
        id: turn
        width: root.width
        height: root.height
        transform: Rotation {
            origin.x: root.width / 2
            origin.y: root.height / 2
            angle: root.angle
        }

        // Дуга задана белой в поле 32×32 и перекрашивается при показе, чтобы одна
        // картинка годилась и на тёмном фоне, и на жёлтых кнопках; она начинается
        // сверху и идёт по часовой стрелке.
        Shape {
            width: 32
            height: 32
            antialiasing: true
            transform: Scale {
                xScale: root.width / 32
                yScale: root.height / 32
            }
            ShapePath {
                fillColor: "transparent"
                strokeColor: root.color
                strokeWidth: 2.6
                capStyle: ShapePath.RoundCap
                PathSvg { path: "M16 3 A 13 13 0 1 1 3 16" }
            }
        }
    }
}
