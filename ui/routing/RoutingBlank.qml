import QtQuick

// Keeps the preset row's place while the preset is among the rules.
Item {
    objectName: "RoutingBlank"
    height: 22
}
