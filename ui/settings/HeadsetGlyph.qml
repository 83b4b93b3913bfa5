import QtQuick
import RavuConnect

// Support glyph: a headset with a microphone arm, drawn as an outline.
RoundedBox {
    property color color: "#A6ACB3"

    viewbox_x: 0.75
    viewbox_y: 0.75
    viewbox_width: 14.38
    viewbox_height: 17
    stroke: color
    stroke_width: 1.5
    commands: "M0.75,10.1661V7.8776C0.75,3.9545 3.9545,0.75 7.9423,0.75C11.9301,0.75 15.1346,3.9545 15.1346,7.8776V10.1661M15.1346,8.5962V10.8199C15.1346,14.6783 11.9301,17.75 7.9423,17.75V16.4423H9.9039M3.3654,13.1731V7.9423C1.9283,7.9423 0.75,9.1206 0.75,10.5577C0.75,11.9948 1.9283,13.1731 3.3654,13.1731ZM12.5195,7.9424V13.1732C13.9566,13.1732 15.1349,11.9949 15.1349,10.5578C15.1349,9.1207 13.9566,7.9424 12.5195,7.9424Z"
}
