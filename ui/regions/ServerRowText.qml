import QtQuick
import RavuConnect

// The group heading above a row.
TextPair {
    color: "#B9C2CB"
    font_size: 14
    font_weight: 500
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
