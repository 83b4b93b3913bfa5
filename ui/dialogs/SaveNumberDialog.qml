import QtQuick

// Asks whether the new number was saved; its form arrives with the dialogs.
Item {
    objectName: "SaveNumberDialog"
}
