import QtQuick
import RavuConnect

// The regions page on the window's dark background, at the main window's
// place for it (the loader puts its root at x -32 of the 412 container).
Rectangle {
    property alias page: page
    width: 476
    height: 844
    color: "#141517"

    RegionsScreen { id: page }
}
