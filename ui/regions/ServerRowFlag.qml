import QtQuick
import RavuConnect

// The region's flag picture, covering the disc and cut to its circle.
RoundImage {
    x: 0
    y: 0
    width: 39
    height: 39
    fill_mode: RoundImage.Cover
    radius: 19.5
    Accessible.role: Accessible.Graphic
}
