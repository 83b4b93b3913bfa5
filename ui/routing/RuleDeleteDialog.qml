import QtQuick

// Confirms removing a routing rule; its form arrives with the routing screen.
Item {
    objectName: "RuleDeleteDialog"
}
