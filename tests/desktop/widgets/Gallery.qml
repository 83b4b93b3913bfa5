import QtQuick
import RavuConnect

// Every shared widget and icon on one dark form, for a person to look at.
Rectangle {
    id: gallery
    width: 646
    height: 700
    color: "#141517"

    readonly property var iconNames: ["ChevronLeftIcon", "ChevronRightIcon", "GlobeIcon", "PadlockIcon",
        "CheckIcon", "CrossIcon", "TrashIcon", "ArrowUpIcon", "GlobeTabIcon", "CopyIcon", "InfoIcon",
        "GearIcon", "BrandMark"]

    Column {
        x: 16
        y: 16
        spacing: 14

        TextPair { width: 300; text: "TextPair: default label"; }
        TextPair { width: 160; text: "Clipped label that is far too long"; color: "#FAED5D" }
        TextPair {
            width: 160; text: "Elided label that is far too long"; overflow: TextPair.Elide
            font_weight: 600
        }
        TextPair { width: 300; text: "<b>plain</b> & centred"; horizontal_alignment: Text.AlignHCenter
                   font_size: 16; font_weight: 500 }
        TextLines {
            width: 300
            lines: ["TextLines: first row", "second row, a little longer", "third"]
            color: "#787B84"
        }

        Row {
            spacing: 16
            Rectangle {
                width: 44; height: 44; radius: 14; color: "#FAED5D"
                Spinner { x: 12; y: 12; width: 20; height: 20; color: "#141517" }
            }
            Spinner { width: 30; height: 30 }
            DialogPrimaryButton { width: 200; text: "Да" }
            DialogSecondaryButton { width: 200; text: "Нет" }
        }

        // the icons at the size the forms mostly use, then larger
        Row {
            spacing: 12
            Repeater {
                model: gallery.iconNames.slice(0, 12)
                delegate: IconCell { required property string modelData; name: modelData }
            }
        }
        Grid {
            columns: 6
            spacing: 12
            Repeater {
                model: gallery.iconNames.slice(0, 12)
                delegate: IconCell { required property string modelData; name: modelData; size: 48 }
            }
        }

        Row {
            spacing: 16
            Item {
                width: 40; height: 40
                RoundedBox {
                    width: 40; height: 40
                    viewbox_x: 3; viewbox_y: 3; viewbox_width: 34; viewbox_height: 34
                    stroke: "#FAED5D"; stroke_width: 2.5; line_cap: 1 /* round */
                    commands: "M20,3L20,3A17,17 0,0 1,37 20L37,20A17,17 0,0 1,20 37L20,37A17,17 0,0 1,3 20L3,20A17,17 0,0 1,20 3z"
                }
                RoundedBox {
                    width: 40; height: 40
                    viewbox_x: 3; viewbox_y: 3; viewbox_width: 34; viewbox_height: 34
                    stroke: "#FAED5D"; stroke_width: 2.5; line_cap: 1
                    commands: "M12.5,20.5 L17.5,25.5 L27.5,14.5"
                }
            }
            Item {
                width: 48; height: 48
                RoundedBox {
                    width: 48; height: 48
                    viewbox_width: 48; viewbox_height: 48
                    fill: "#3D4046"
                    commands: "M8,0 H40 Q48,0 48,8 V40 Q48,48 40,48 H8 Q0,48 0,40 V8 Q0,0 8,0 Z"
                }
                RoundedBox {
                    width: 48; height: 48
                    viewbox_width: 48; viewbox_height: 48
                    stroke: "#B9C2CB"; stroke_width: 1.5
                    commands: "M16.75,17 H32.25 Q34,17 34,18.75 V29.25 Q34,31 32.25,31 H16.75 Q15,31 15,29.25 V18.75 Q15,17 16.75,17 Z M15,22.25 H34"
                }
            }
            Item {
                width: 24; height: 24
                RoundedBox {
                    width: 24; height: 24
                    viewbox_x: 0.75; viewbox_y: 0.75; viewbox_width: 10.5; viewbox_height: 10.5
                    stroke: "#D9DCE3"; stroke_width: 1
                    commands: "M8.390625,4.5703125 A3.8203125,3.8203125 0 1 1 0.75,4.5703125 A3.8203125,3.8203125 0 1 1 8.390625,4.5703125 Z"
                }
                RoundedBox {
                    width: 24; height: 24
                    viewbox_x: 0.75; viewbox_y: 0.75; viewbox_width: 10.5; viewbox_height: 10.5
                    stroke: "#D9DCE3"; stroke_width: 1
                    commands: "M 11.25 11.25 L 7.1953125 7.1953125"
                }
            }
            Item {
                width: 35; height: 26
                RoundedBox {
                    width: 35; height: 26
                    viewbox_width: 17.5; viewbox_height: 13.06
                    fill: "#FAED5D"; stroke: "#FAED5D"; stroke_width: 1.5; line_cap: 1
                    commands: "M2.75,0.75 H14.75 A2,2 0 0 1 16.75,2.75 V10.3056 A2,2 0 0 1 14.75,12.3056 H2.75 A2,2 0 0 1 0.75,10.3056 V2.75 A2,2 0 0 1 2.75,0.75 Z"
                }
                RoundedBox {
                    width: 35; height: 26
                    viewbox_width: 17.5; viewbox_height: 13.06
                    stroke: "#191919"; stroke_width: 1.5; line_cap: 1
                    commands: "M14.1613 3.65L9.72375 6.56279C9.14875 6.94248 8.3425 6.94248 7.7675 6.56279L3.33 3.65"
                }
            }
            BrandMark { width: 60; height: 90; color: "#FAED5D" }
            BrandMark { width: 90; height: 60; color: "#3D4046" }

            Item {
                id: scrollDemo
                width: 120; height: 90
                clip: true
                Flickable {
                    id: demoArea
                    width: 120; height: 90
                    contentHeight: 270
                    contentY: 60
                    Column {
                        Repeater {
                            model: 9
                            delegate: TextPair { required property int index; width: 110; height: 30
                                                 text: "row " + (index + 1) }
                        }
                    }
                }
                ScrollThumb { area: demoArea }
            }
        }

        Rectangle {
            width: 339; height: body.height + 24; radius: 14; color: "#1E1F21"
            ConfirmDialogBody {
                id: body
                x: 12
                body_lines: ["ConfirmDialogBody: the dialog's lines,", "centred, 18 apart"]
            }
        }
    }
}
