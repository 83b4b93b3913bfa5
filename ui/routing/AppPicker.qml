import QtQuick
import Ravu.Globals
import RavuConnect

// The installed applications offered for new rules: a spinner while the
// scan runs, else the rows in a clipped scroll area with a thumb of its own.
Item {
    id: root
    objectName: "AppPicker"
    height: 216

    Loader {
        active: UiState.apps_scanning
        sourceComponent: Item {
            objectName: "AppPickerSpinner"
            Spinner {
                x: (root.width - 30) / 2
                y: 72
                width: 30
                height: 30
                color: "#FAED5D"
                Accessible.role: Accessible.Graphic
            }
        }
    }

    Loader {
        active: !UiState.apps_scanning
        sourceComponent: Item {
            objectName: "AppPickerList"
            x: 20
            y: 12
            width: root.width - 38
            height: 200

            Flickable {
                id: area
                objectName: "pickerArea"
                width: root.width - 38
                height: 200
                clip: true
                contentWidth: width
                contentHeight: rows.implicitHeight
                boundsBehavior: Flickable.StopAtBounds
                flickableDirection: Flickable.VerticalFlick

                Column {
                    id: rows
                    x: 1
                    width: root.width - 40
                    spacing: 2

                    Repeater {
                        model: UiState.app_choices
                        delegate: AppRow {
                            width: root.width - 40
                            onClicked: UiState.toggle_app_choice(index)
                        }
                    }
                }
            }

            ScrollThumb {
                objectName: "AppPickerFrame"
                area: area
                track_start: 13
                track_extent: 184
                thumb_width: 6
                grab_width: 14
            }
        }
    }
}
