import QtQuick
import RavuConnect

// Waste bin: a lid with rounded ends above a rounded body.
RoundedBox {
    property color color: "transparent"

    viewbox_x: 0.8
    viewbox_y: 0
    viewbox_width: 10.41
    viewbox_height: 12
    fill: color
    commands: "M1.845,0 L10.155,0 C10.732,0 11.2,0.468 11.2,1.045 C11.2,1.622 10.732,2.09 10.155,2.09 L1.845,2.09 C1.268,2.09 0.8,1.622 0.8,1.045 C0.8,0.468 1.268,0 1.845,0 Z M2.78,2.87 L9.22,2.87 C9.938,2.87 10.52,3.452 10.52,4.17 L10.52,10.7 C10.52,11.418 9.938,12 9.22,12 L2.78,12 C2.062,12 1.48,11.418 1.48,10.7 L1.48,4.17 C1.48,3.452 2.062,2.87 2.78,2.87 Z"
}
