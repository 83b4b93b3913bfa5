import QtQuick
import RavuConnect

// The hairline outline of the website row and the pills: a border of whole
// device pixels near 1.5 logical pixels, on the device-pixel grid from the
// container's box (the container sets the size).
PixelBox {
    property bool hovered: false

    color: hovered ? "#27292D" : "#232429"
    border_color: "#33363D"
    border_width: 1.5
}
