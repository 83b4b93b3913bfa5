import QtQuick

// One icon of the module by name, on a tile, for the gallery.
Rectangle {
    id: cell
    property string name
    property int size: 24

    width: size + 16
    height: size + 16
    color: "#252627"
    radius: 6

    Loader {
        x: 8
        y: 8
        width: cell.size
        height: cell.size
        source: cell.name === "" ? "" : "qrc:/qt/qml/RavuConnect/icons/" + cell.name + ".qml"
        onLoaded: {
            if (cell.name !== "ChevronLeftIcon")
                item.color = "#D9DCE3"
        }
    }
}
