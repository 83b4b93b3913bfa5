import QtQuick
import QtQml.Models
import QtQuick.Layouts

// A block of one-line rows, one per entry of `lines`, stacked at a fixed
// line height. Rows are kept in a list model so that a new list updates the
// existing rows in place and only adds or drops the difference.
Item {
    id: root

    property var lines: []
    property color color: "#D9DCE3"
    property real font_size: 14
    property int font_weight: 400
    property int horizontal_alignment: Text.AlignLeft
    property real line_height: 21

    readonly property int count: lines ? lines.length : 0

    height: count * line_height
    implicitWidth: widestLine()
    implicitHeight: height
    Layout.minimumWidth: implicitWidth
    Layout.minimumHeight: height
    Layout.maximumHeight: height

    function widestLine() {
        var widest = 0
        for (var i = 0; i < rows.count; ++i) {
            var row = rows.itemAt(i)
            if (row && row.implicitWidth > widest)
                widest = row.implicitWidth
        }
        return widest
    }

    function syncRows() {
        var n = lines ? lines.length : 0
        for (var i = 0; i < n; ++i) {
            var entry = String(lines[i])
            if (i < entries.count) {
                if (entries.get(i).line !== entry)
                    entries.setProperty(i, "line", entry)
            } else {
                entries.append({ line: entry })
            }
        }
        if (entries.count > n)
            entries.remove(n, entries.count - n)
    }

    onLinesChanged: syncRows()
    Component.onCompleted: syncRows()

    ListModel { id: entries }

    // Rows stacked without spacing: row i starts at i line heights.
    Repeater {
        id: rows
        model: entries
        delegate: TextLine {
            y: index * root.line_height
            width: root.width
            height: root.line_height
            color: root.color
            font_size: root.font_size
            font_weight: root.font_weight
            horizontal_alignment: root.horizontal_alignment
        }
    }
}
