import QtQuick

// The region list; its form arrives with the region list.
Item {
    objectName: "RegionsScreen"
}
