import QtQuick
import RavuConnect

// Closed padlock: a rounded body and an arched shackle whose opening reaches into it.
RoundedBox {
    property color color: "transparent"

    viewbox_x: 0
    viewbox_y: 0
    viewbox_width: 14
    viewbox_height: 19
    fill: color
    commands: "M0,8.87 C0,7.765 0.895,6.87 2,6.87 L2.63,6.87 L2.63,4.4 C2.63,1.97 4.6,0 7.03,0 C9.46,0 11.43,1.97 11.43,4.4 L11.43,6.87 L12,6.87 C13.105,6.87 14,7.765 14,8.87 L14,17 C14,18.105 13.105,19 12,19 L2,19 C0.895,19 0,18.105 0,17 Z M4.38,8.61 L4.38,4.4 C4.38,2.936 5.566,1.75 7.03,1.75 C8.494,1.75 9.68,2.936 9.68,4.4 L9.68,8.61 Z"
}
