import QtQuick

// Confirms logging out; its form arrives with the dialogs.
Item {
    objectName: "LogoutConfirmDialog"
}
