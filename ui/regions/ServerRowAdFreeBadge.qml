import QtQuick
import Ravu.Globals
import "../widgets/geometry.js" as Geometry

// "YouTube ad-free" at the right end of the content; its right edge stays put
// whatever the language makes of the second text.
Item {
    id: badge

    property real content_width: 0
    property bool locked: false

    readonly property real service_size: 11.5
    readonly property real service_scale: Geometry.font_scale(service_size)
    readonly property real service_width: Math.ceil(service.implicitWidth * service_scale)
    readonly property real adfree_width: Math.ceil(adfree.implicitWidth)

    x: content_width - width - (locked ? 59 : 23)
    y: 25.5
    width: service_width + 4 + adfree_width
    height: 18
    opacity: locked ? 0.45 : 1

    Text {
        id: service
        objectName: "ServerRowBadgeService"
        x: 0
        y: 0
        width: badge.service_width / badge.service_scale
        height: 18 / badge.service_scale
        transform: Scale { xScale: badge.service_scale; yScale: badge.service_scale }
        text: "YouTube"
        textFormat: Text.PlainText
        color: "#BFC6CE"
        font.pixelSize: Geometry.font_pixels(badge.service_size)
        font.weight: 600
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Text {
        id: adfree
        objectName: "ServerRowBadgeAdFree"
        x: badge.service_width + 4
        y: 0
        width: badge.adfree_width
        height: 18
        text: Tr.tr(UiText.language, "yt_adfree")
        textFormat: Text.PlainText
        color: "#FAED5D"
        font.pixelSize: 10
        font.weight: 600
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
