import QtQuick

// Confirms installing an update; its form arrives with the dialogs.
Item {
    objectName: "UpdateInstallDialog"
}
