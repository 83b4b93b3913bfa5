import QtQuick

// The support panel; its form arrives with the dialogs.
Item {
    objectName: "SupportPanel"
}
