import QtQuick
import RavuConnect

// House of the home tab.
RoundedBox {
    property color color: "transparent"

    viewbox_x: 0
    viewbox_y: 0
    viewbox_width: 19
    viewbox_height: 19.68
    fill: color
    commands: "M9.3858,0L0,11.5298L1.1364,11.5064L1.1998,19.6808L7.6113,19.6808L7.6113,12.2043L11.5113,12.2043L11.5113,19.6027L17.9266,19.5558L17.8631,11.3815L18.9994,11.358L9.3858,0Z"
}
