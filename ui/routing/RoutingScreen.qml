import QtQuick

// The routing page; its form arrives with the routing screen.
Item {
    objectName: "RoutingScreen"
}
