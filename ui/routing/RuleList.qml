import QtQuick

// A stack of rule rows, 46 high with gaps of 6; the list calls `remove`
// with the key of the row whose cross was clicked.
Item {
    id: root

    property var model
    property real content_width: width

    signal remove(string key)

    height: column.implicitHeight

    Column {
        id: column
        width: root.width
        spacing: 6

        Repeater {
            model: root.model
            delegate: RuleRowBody {
                objectName: "ruleRow"
                required property int index
                required property var item
                width: root.content_width
                text: item.label
                onRemove_clicked: root.remove(item.key)
            }
        }
    }
}
