import QtQuick
import RavuConnect

// The support panel's headset, filled: a band over the top ending in two
// rounded ear pieces, each with a slot cut out of its inner face.
RoundedBox {
    property color color: "#FAED5D"

    viewbox_x: 0
    viewbox_y: 0
    viewbox_width: 17.5
    viewbox_height: 20.41
    fill: color
    commands: "M0,8.75A8.75,8.75 0 0 1 17.5,8.75V17.91A2.5,2.5 0 0 1 15,20.41H14A2,2 0 0 1 12,18.41V12A2,2 0 0 1 14,10H15.75V8.75A7,7 0 0 0 1.75,8.75V10H3.5A2,2 0 0 1 5.5,12V18.41A2,2 0 0 1 3.5,20.41H2.5A2.5,2.5 0 0 1 0,17.91Z"
              + "M4.25,12.25V18.16A0.5,0.5 0 0 1 3.25,18.16V12.25A0.5,0.5 0 0 1 4.25,12.25Z"
              + "M14.25,12.25V18.16A0.5,0.5 0 0 1 13.25,18.16V12.25A0.5,0.5 0 0 1 14.25,12.25Z"
}
