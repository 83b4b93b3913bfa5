import QtQuick

// The body part of the confirm dialogs: the dialog's own `body_lines`, centred
// in a block 12 below the part's top. The part exists only while there is at
// least one line; bind `body_lines` to the dialog's list itself, so that a new
// list (another language) replaces the rows at once.
Loader {
    id: root

    required property var body_lines

    active: body_lines !== undefined && body_lines !== null && body_lines.length > 0
    visible: active

    sourceComponent: Item {
        width: 315
        height: block.height + 12

        TextLines {
            id: block
            y: 12
            width: 315
            lines: root.body_lines
            horizontal_alignment: Text.AlignHCenter
            color: "#787B84"
            font_size: 14
            font_weight: 500
            line_height: 18
        }
    }
}
